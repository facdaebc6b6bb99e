/*
 * Picks the text view for a find action and calls its slot by name, so the view's class needs no
 * link to TextFinder. The focused editor is preferred to the tree search, which lets a second
 * editor in the window take the action.
 */
#include "TextFinder.h"

#include "EditorTextView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quillet::app {

namespace {

// QObject::findChild is breadth-first; the order here is the widget tree's
// own pre-order.
QWidget* firstEditorTextView(QWidget* widget) {
    if (qobject_cast<EditorTextView*>(widget)) {
        return widget;
    }
    for (QObject* child : widget->children()) {
        // A child that is a window, such as an open dialog, is not part of this window's content.
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget && !childWidget->isWindow()) {
            if (QWidget* found = firstEditorTextView(childWidget)) {
                return found;
            }
        }
    }
    return nullptr;
}

QWidget* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !widget->isModal()) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

QWidget* WindowTextFinder::target(QWidget* window) {
    if (!window) {
        return nullptr;
    }
    // This may be null; qobject_cast then gives null too and the search goes on in the tree.
    QWidget* focused = window->focusWidget();
    if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused)) {
        return focused;
    }
    return firstEditorTextView(window);
}

void WindowTextFinder::perform(int action) {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        window = mainWindow();
    }
    QWidget* view = target(window);
    if (!view) {
        return;
    }
    if (!view->hasFocus()) {
        view->setFocus(Qt::OtherFocusReason);
    }
    // Asked first, because invokeMethod prints a warning for a missing method.
    if (view->metaObject()->indexOfMethod("performTextFinderAction(int)") >= 0) {
        QMetaObject::invokeMethod(view, "performTextFinderAction", Q_ARG(int, action));
    }
}

} // namespace quillet::app
