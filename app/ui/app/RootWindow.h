// The application's window: "Starting Quillet…" until the model has started,
// then the workspace, or the failure screen when the core could not start.
// Once shown and painted, it hands the model to the delegate (opening the
// documents of the launch) and starts the model on the next turn. Keys typed
// before that go to what holds the focus once it has run (the launch's note).
// Closing it
// (or Quit) asks about unsaved tabs first; once the model approves, the
// program ends: the settings window closes with it, and the window's frame is
// kept for the next launch.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <memory>
#include <vector>

class QKeyEvent;

namespace quillet::app {

class AppCommands;
class AppDelegate;
class AppModel;
class MenuBar;
class QtFilePanels;
class QtPrintPanel;
class WindowCommandActions;
class Scheduler;

class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1180, 760};

    RootWindow(AppModel& model, AppDelegate& delegate, Scheduler& scheduler,
               QWidget* parent = nullptr);
    ~RootWindow() override;

    // The size it opens at without a kept frame: the default, fitted to its
    // screen.
    QSize firstSize() const;

    MenuBar& menus() const { return *m_menus; }
    // The program ends without closing the window (a termination signal):
    // what a quit would keep for the next start is kept, the frame with it.
    void keepForNextStart();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContent();
    void followAppearance();
    // The model approved the end of the program: every window closes.
    void endProgram();
    // The name the window's frame is kept under.
    QString autosaveName() const;
    // Sends the keys typed while starting to the document that took the
    // focus; from then on keys go their usual way.
    void typeKeysHeldWhileStarting();
    // Keys go their usual way; returns those that were held.
    std::vector<std::unique_ptr<QKeyEvent>> dropKeysHeldWhileStarting();

    AppModel& m_model;
    AppDelegate& m_delegate;
    Scheduler& m_scheduler;
    // The menu bar's commands and what they ask of this window.
    std::shared_ptr<QtFilePanels> m_filePanels;
    std::unique_ptr<QtPrintPanel> m_printPanel;
    std::unique_ptr<WindowCommandActions> m_actions;
    std::unique_ptr<AppCommands> m_commands;
    MenuBar* m_menus = nullptr;
    enum class Content { none, starting, failure, workspace };
    Content m_shown = Content::none;
    // Shown and not yet painted: the start task waits for the first paint.
    bool m_startAfterPaint = false;
    // Inside closeEvent: the window is closing already.
    bool m_closing = false;
    // Typed into the window before the model started: nothing there takes
    // keys yet, and the user is typing into the note being opened.
    // They go to the launch's note once it takes the focus, or are dropped
    // settleDelay after the start when none does.
    std::vector<std::unique_ptr<QKeyEvent>> m_keysWhileStarting;
    static constexpr std::chrono::milliseconds settleDelay{2000};
};

} // namespace quillet::app
