// Quick open on show: the overlay chrome over a fresh quick-open model.
#pragma once

#include "commands/OverlayChrome.h"
#include "commands/QuickOpenModel.h"

namespace quillet::app {

class QuickOpenView : public OverlayChrome {
    Q_OBJECT
public:
    QuickOpenView(OverlayHost& host, QWidget* windowContent)
        : OverlayChrome(new QuickOpenModel(host), windowContent) {}

    QuickOpenModel& quickOpen() const { return static_cast<QuickOpenModel&>(model()); }
};

} // namespace quillet::app
