/*
 * Filters the application's input events and compares each nonzero timestamp with a clock of its
 * own; now() subtracts the smallest difference found from the elapsed time.
 */
#include "support/InputClock.h"

#include <QCoreApplication>
#include <QInputEvent>

namespace quillet::app {

InputClock::InputClock() {
    m_clock.start();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

InputClock& InputClock::instance() {
    static InputClock* clock = new InputClock;
    return *clock;
}

std::optional<quint64> InputClock::now() const {
    if (!m_offset) {
        return std::nullopt;
    }
    return quint64(std::max<qint64>(0, m_clock.elapsed() - *m_offset));
}

bool InputClock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel: {
        const quint64 timestamp = static_cast<QInputEvent*>(event)->timestamp();
        if (timestamp != 0) {
            // Events stamped 1000 and 2000 that arrive at 1500 and 2100 give offsets of 500 and
            // 100. The 100 is kept, so at 2200 now() returns 2100.
            const qint64 offset = m_clock.elapsed() - qint64(timestamp);
            m_offset = m_offset ? std::min(*m_offset, offset) : offset;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillet::app
