// Quick open on show: the overlay chrome over a fresh quick-open controller.
#pragma once

#include "commands/OverlayChrome.h"
#include "commands/QuickOpenController.h"

namespace quillet::app {

class QuickOpenView : public OverlayChrome {
    Q_OBJECT
public:
    QuickOpenView(OverlayHost& host, QWidget* windowContent)
        : OverlayChrome(new QuickOpenController(host), windowContent) {}

    QuickOpenController& quickOpen() const {
        return static_cast<QuickOpenController&>(controller());
    }
};

} // namespace quillet::app
