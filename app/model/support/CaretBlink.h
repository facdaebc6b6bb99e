// The caret blinks while the user works and holds still once no key or click
// came for a while, as the desktop's own text fields do. Each blink repaints
// the caret through the window system, a fixed cost that a window left open
// would otherwise pay twice a second for as long as it stays open.
#pragma once

#include "support/Scheduler.h"

#include <QObject>
#include <chrono>
#include <functional>

namespace quillet::app {

class CaretBlink : public QObject {
    Q_OBJECT
public:
    // How long the caret blinks after the last input.
    static constexpr std::chrono::milliseconds blinkFor{10'000};

    // `setBlinking` is told each time the caret should start or stop
    // blinking. The caret blinks from the start.
    CaretBlink(Scheduler& scheduler, std::function<void(bool)> setBlinking,
               QObject* parent = nullptr);

    // A key, click or change of focus: the caret blinks again and for
    // blinkFor from now.
    void noteInput();
    bool isBlinking() const { return m_blinking; }

private:
    void stopBlinking();

    Debouncer m_stop;
    std::function<void(bool)> m_setBlinking;
    bool m_blinking = true;
};

} // namespace quillet::app
