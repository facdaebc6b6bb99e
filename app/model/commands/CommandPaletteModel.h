// The command palette: lists every command of the menu bar (the catalogue,
// then the fixed items), ranked for the query as the user types, each with
// the key that really runs it (none for a key that gives way to an earlier
// item's), and runs the chosen command through the window. It never closes itself: running a
// command closes or replaces the overlay as the window's dispatcher decides.
#pragma once

#include "commands/OverlayModel.h"
#include "commands/PaletteRanker.h"
#include "keys/MenuItems.h"

#include <vector>

namespace quillet::app {

class Preferences;

class CommandPaletteModel : public OverlayModel {
    Q_OBJECT
public:
    // The shortcuts shown follow the preferences' key bindings.
    CommandPaletteModel(OverlayHost& host, FuzzyRank fuzzyRank, const Preferences& preferences,
                        QObject* parent = nullptr);

    // The rows on show, in display order; every command on show.
    const std::vector<MenuCommand>& ranked() const { return m_ranked; }

    int rowCount() const override { return static_cast<int>(m_ranked.size()); }
    // The command's title, and the key in force the way Linux shows it.
    OverlayRow row(int index) const override;
    QString emptyMessage() const override { return QStringLiteral("No matching commands"); }
    QString placeholder() const override { return QStringLiteral("Run a command…"); }

    // Ranks the catalogue for the query.
    void refresh() override;
    // Runs the highlighted command.
    void submit() override;

private:
    const FuzzyRank m_fuzzyRank;
    const Preferences& m_preferences;
    std::vector<MenuCommand> m_ranked;
    // The menu bar's keys in force, for the current bindings.
    std::map<MenuCommand, QKeySequence> m_keys;
};

} // namespace quillet::app
