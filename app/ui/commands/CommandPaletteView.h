// The command palette on show: the overlay chrome over a fresh palette
// controller.
#pragma once

#include "commands/CommandPaletteController.h"
#include "commands/OverlayChrome.h"

namespace quillet::app {

class CommandPaletteView : public OverlayChrome {
    Q_OBJECT
public:
    CommandPaletteView(OverlayHost& host, FuzzyRank fuzzyRank, const Preferences& preferences,
                       QWidget* windowContent)
        : OverlayChrome(new CommandPaletteController(host, std::move(fuzzyRank), preferences),
                        windowContent) {}

    CommandPaletteController& commandPalette() const {
        return static_cast<CommandPaletteController&>(controller());
    }
};

} // namespace quillet::app
