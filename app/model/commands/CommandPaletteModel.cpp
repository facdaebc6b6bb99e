#include "commands/CommandPaletteModel.h"

#include "settings/Preferences.h"

namespace quillet::app {

CommandPaletteModel::CommandPaletteModel(OverlayHost& host, FuzzyRank fuzzyRank,
                                         const Preferences& preferences, QObject* parent)
    : OverlayModel(host, parent), m_fuzzyRank(std::move(fuzzyRank)), m_preferences(preferences),
      m_ranked(allAppCommands().begin(), allAppCommands().end()) {
    connect(&preferences, &Preferences::valuesChanged, this, &CommandPaletteModel::resultsChanged);
}

OverlayRow CommandPaletteModel::row(int index) const {
    const AppCommandID command = m_ranked.at(static_cast<std::size_t>(index));
    const auto binding = keyBinding(command, m_preferences.keyBindings());
    return {.text = title(command),
            .detail = binding ? binding->nativeText() : QString(),
            .elide = Qt::ElideRight};
}

void CommandPaletteModel::refresh() {
    m_ranked = rankCommands(query(), m_fuzzyRank);
    emit resultsChanged();
}

void CommandPaletteModel::submit() {
    if (isSelectedRow()) {
        host().performCommand(m_ranked.at(static_cast<std::size_t>(selected())));
    }
}

} // namespace quillet::app
