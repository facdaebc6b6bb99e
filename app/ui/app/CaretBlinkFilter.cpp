/*
 * Feeds the application's key, input method, mouse and focus events to the pause detector; its
 * callback and each focus change run applyFlashTime, which divides the flash time between a
 * focused editor and Qt's global setting.
 */
#include "app/CaretBlinkFilter.h"

#include "editor/EditorTextView.h"

#include <QApplication>
#include <QEvent>

namespace quillet::app {

// The desktop's flash time is read before applyFlashTime overwrites the global one, so the
// destructor can restore it.
CaretBlinkFilter::CaretBlinkFilter(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime()),
      m_blink(scheduler, [this](bool) { applyFlashTime(); }) {
    qApp->installEventFilter(this);
    applyFlashTime();
}

CaretBlinkFilter::~CaretBlinkFilter() {
    qApp->removeEventFilter(this);
    QApplication::setCursorFlashTime(m_flashTime);
}

void CaretBlinkFilter::applyFlashTime() {
    const int flashTime = m_blink.isBlinking() ? m_flashTime : 0;
    auto* editor = qobject_cast<EditorTextView*>(QApplication::focusWidget());
    QApplication::setCursorFlashTime(editor ? 0 : flashTime);
    if (editor) {
        editor->setCaretFlashTime(flashTime);
    }
}

bool CaretBlinkFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
        m_blink.noteInput();
        break;
    case QEvent::FocusIn:
        m_blink.noteInput();
        // The field taking the focus reads the flash time now.
        applyFlashTime();
        break;
    default:
        break;
    }
    // Passed on unchanged: the filter only observes.
    return QObject::eventFilter(watched, event);
}

} // namespace quillet::app
