// The command palette on show: the overlay chrome over a fresh palette
// model.
#pragma once

#include "commands/CommandPaletteModel.h"
#include "commands/OverlayChrome.h"

namespace quillet::app {

class CommandPaletteView : public OverlayChrome {
    Q_OBJECT
public:
    CommandPaletteView(OverlayHost& host, FuzzyRank fuzzyRank, const Preferences& preferences,
                       QWidget* windowContent)
        : OverlayChrome(new CommandPaletteModel(host, std::move(fuzzyRank), preferences),
                        windowContent) {}

    CommandPaletteModel& commandPalette() const {
        return static_cast<CommandPaletteModel&>(model());
    }
};

} // namespace quillet::app
