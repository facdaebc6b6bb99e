// Holds every text field's caret still once the user pauses (CaretBlink):
// watches the application's keys, clicks and focus changes, and sets the
// caret flash time the text fields read (0 holds the caret shown). The
// editor's text view blinks its own caret, more cheaply: while it has the
// focus it is given the flash time and the other fields 0.
#pragma once

#include "support/CaretBlink.h"

#include <QObject>

namespace quillet::app {

class CaretBlinkFilter final : public QObject {
    Q_OBJECT
public:
    // Watches the running application.
    explicit CaretBlinkFilter(Scheduler& scheduler, QObject* parent = nullptr);
    // Gives the platform's flash time back.
    ~CaretBlinkFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives the focused field its flash time.
    void applyFlashTime();

    // The platform's flash time; 0 when the desktop turned blinking off.
    int m_flashTime;
    CaretBlink m_blink;
};

} // namespace quillet::app
