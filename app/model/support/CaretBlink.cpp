/*
 * Keeps one stop task waiting, pushed back by each input; the callback is told only when the
 * blinking state flips.
 */
#include "support/CaretBlink.h"

#include <utility>

namespace quillet::app {

CaretBlink::CaretBlink(Scheduler& scheduler, std::function<void(bool)> setBlinking, QObject* parent)
    : QObject(parent), m_stop(scheduler, this, blinkFor), m_setBlinking(std::move(setBlinking)) {
    // Without this, a caret that never gets input would keep blinking.
    m_stop.restart([this] { stopBlinking(); });
}

void CaretBlink::noteInput() {
    if (!m_blinking) {
        m_blinking = true;
        m_setBlinking(true);
    }
    m_stop.restart([this] { stopBlinking(); });
}

void CaretBlink::stopBlinking() {
    m_blinking = false;
    m_setBlinking(false);
}

} // namespace quillet::app
