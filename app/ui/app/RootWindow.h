// The application's window: "Starting Quillet…" until the model has started,
// then the workspace, or the failure screen when the core could not start.
// Once shown and painted, it hands the model to the delegate (opening the
// documents of the launch) and starts the model on the next turn. Closing it
// (or Quit) asks about unsaved tabs first; once the model approves, the
// program ends: the settings window closes with it, and the window's frame is
// kept for the next launch.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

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

    MenuBar& menus() const { return *m_menus; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showContent();
    void followAppearance();
    // The model approved the end of the program: every window closes.
    void endProgram();
    // The name the window's frame is kept under.
    QString autosaveName() const;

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
};

} // namespace quillet::app
