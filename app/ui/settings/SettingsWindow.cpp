/*
 * Shows the settings in a single window that is reused while it exists and built anew after it has
 * been deleted. present() finds or creates it, positions it if hidden, then shows and activates
 * it. Shortcut recording is cancelled on close and again on destruction, since a window can be
 * destroyed without a close event.
 */
#include "settings/SettingsWindow.h"

#include "settings/PreferencesView.h"
#include "settings/ShortcutRecorder.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

// Turns null by itself when the window is deleted, so nothing has to reset it.
QPointer<SettingsWindow> openWindow;

} // namespace

SettingsWindow* SettingsWindow::present(Preferences& preferences, ShortcutRecorder& recorder) {
    if (!openWindow) {
        openWindow = new SettingsWindow(preferences, recorder);
    }
    // Placed only while hidden: a window already on screen stays where the user moved it.
    if (!openWindow->isVisible()) {
        openWindow->placeOnScreen();
    }
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

SettingsWindow* SettingsWindow::current() {
    return openWindow;
}

SettingsWindow::SettingsWindow(Preferences& preferences, ShortcutRecorder& recorder,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_recorder(&recorder),
      m_view(new PreferencesView(preferences, recorder)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Holds the window at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

SettingsWindow::~SettingsWindow() {
    if (m_recorder) {
        m_recorder->cancelAll();
    }
}

void SettingsWindow::placeOnScreen() {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    // Centred in the room the desktop leaves, the title bar on screen.
    const QRect room = screen->availableGeometry();
    const QSize size = sizeHint();
    // A room of 1920 by 1040 and a window of 460 by 640 give offsets of 730 and 133: half the
    // spare width, but a third of the spare height. The lower bound of 0 pins an oversized window
    // to the room's top left corner.
    move(room.left() + std::max(0, (room.width() - size.width()) / 2),
         room.top() + std::max(0, (room.height() - size.height()) / 3));
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // What reaches the window no control took: a recording row, an open
    // picker and a focused field keep their own Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (m_recorder) {
        m_recorder->cancelAll();
    }
    QWidget::closeEvent(event);
}

} // namespace quillet::app
