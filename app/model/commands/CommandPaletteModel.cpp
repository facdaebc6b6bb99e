/*
 * Lists the menu bar's commands for the palette and passes the chosen one to the host. Rows join
 * two members: m_ranked, replaced when the query changes, and m_keys, replaced when the
 * preferences change; either replacement ends in resultsChanged.
 */
#include "commands/CommandPaletteModel.h"

#include "settings/Preferences.h"

namespace quillet::app {

CommandPaletteModel::CommandPaletteModel(OverlayHost& host, FuzzyRank fuzzyRank,
                                         const Preferences& preferences, QObject* parent)
    : OverlayModel(host, parent), m_fuzzyRank(std::move(fuzzyRank)), m_preferences(preferences),
      m_ranked(allMenuCommands()), m_keys(menuShortcutsInForce(preferences.keyBindings())) {
    // The keys are cached, so they must be rebuilt before the signal, or the rows would be read
    // with the old shortcuts. The order stays, as ranking uses ids and titles only.
    connect(&preferences, &Preferences::valuesChanged, this, [this] {
        m_keys = menuShortcutsInForce(m_preferences.keyBindings());
        emit resultsChanged();
    });
}

OverlayRow CommandPaletteModel::row(int index) const {
    const MenuCommand& command = m_ranked.at(static_cast<std::size_t>(index));
    const auto key = m_keys.find(command);
    return {.text = menuTitle(command),
            .detail =
                key != m_keys.end() ? key->second.toString(QKeySequence::NativeText) : QString(),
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
