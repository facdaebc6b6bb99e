#include "app/CaretBlinkFilter.h"

#include <QApplication>
#include <QEvent>

namespace quillet::app {

CaretBlinkFilter::CaretBlinkFilter(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime()),
      m_blink(scheduler, [this](bool blinking) {
          QApplication::setCursorFlashTime(blinking ? m_flashTime : 0);
      }) {
    qApp->installEventFilter(this);
}

CaretBlinkFilter::~CaretBlinkFilter() {
    qApp->removeEventFilter(this);
    QApplication::setCursorFlashTime(m_flashTime);
}

bool CaretBlinkFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        m_blink.noteInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillet::app
