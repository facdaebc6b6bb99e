/*
 * Feeds the command palette: rankCommands orders the commands for the query, row turns one entry
 * into a title and shortcut, and submit hands the chosen entry to the host. Both index the same
 * m_ranked, so a new order has to be announced with resultsChanged.
 */
#include "commands/CommandPaletteController.h"

#include "settings/Preferences.h"

namespace quillet::app {

CommandPaletteController::CommandPaletteController(OverlayHost& host, FuzzyRank fuzzyRank,
                                                   const Preferences& preferences, QObject* parent)
    : OverlayController(host, parent), m_fuzzyRank(std::move(fuzzyRank)),
      m_preferences(preferences), m_ranked(allAppCommands().begin(), allAppCommands().end()) {
    // row looks the binding up when it is called, so changed preferences need only the signal, not
    // a new ranking.
    connect(&preferences, &Preferences::valuesChanged, this,
            &CommandPaletteController::resultsChanged);
}

OverlayRow CommandPaletteController::row(int index) const {
    const AppCommandID command = m_ranked.at(static_cast<std::size_t>(index));
    const auto binding = keyBinding(command, m_preferences.keyBindings());
    return {.text = title(command),
            .detail = binding ? binding->nativeText() : QString(),
            .elide = Qt::ElideRight};
}

void CommandPaletteController::refresh() {
    m_ranked = rankCommands(query(), m_fuzzyRank);
    emit resultsChanged();
}

void CommandPaletteController::submit() {
    if (isSelectedRow()) {
        host().performCommand(m_ranked.at(static_cast<std::size_t>(selected())));
    }
}

} // namespace quillet::app
