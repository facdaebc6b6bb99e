#include "settings/SettingsWindow.h"

#include "settings/PreferencesView.h"
#include "settings/ShortcutRecorder.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

QPointer<SettingsWindow> openWindow;

} // namespace

SettingsWindow* SettingsWindow::present(Preferences& preferences, ShortcutRecorder& recorder) {
    if (!openWindow) {
        openWindow = new SettingsWindow(preferences, recorder);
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
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

SettingsWindow::~SettingsWindow() {
    if (m_recorder) {
        m_recorder->cancelAll();
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (m_recorder) {
        m_recorder->cancelAll();
    }
    QWidget::closeEvent(event);
}

} // namespace quillet::app
