// SettingsWindow: the application's one settings window, a non-modal
// top-level window around PreferencesView, titled as the menu item that opens
// it. The menu bar opens it with present() (Ctrl+,), centred on the screen;
// Escape closes it (unless a control inside took the key); it is deleted
// when closed, and closing it ends every shortcut recording so the next one
// starts with every row idle.
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace quillet::app {

class Preferences;
class PreferencesView;
class ShortcutRecorder;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Settings");
    // Ctrl+, as the menu item shows it.
    static QKeySequence shortcut() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }

    // Shows the settings window, raised and active: the open one when there
    // is one, else a new one over these settings.
    static SettingsWindow* present(Preferences& preferences, ShortcutRecorder& recorder);
    // The open settings window, if any.
    static SettingsWindow* current();

    SettingsWindow(Preferences& preferences, ShortcutRecorder& recorder, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    PreferencesView* view() const { return m_view; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOnScreen();

    QPointer<ShortcutRecorder> m_recorder;
    PreferencesView* m_view;
};

} // namespace quillet::app
