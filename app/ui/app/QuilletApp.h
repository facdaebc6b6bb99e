// The application: its settings, the one scheduler, the delegate, the model
// and the window, made in the order a launch needs them. A QApplication must
// exist first; its identity names the settings file.
#pragma once

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/CaretBlinkFilter.h"
#include "app/ExitGuard.h"
#include "app/LaunchDocuments.h"
#include "app/RootWindow.h"
#include "app/TerminationSignals.h"
#include "support/Scheduler.h"

#include <QSettings>
#include <memory>
#include <optional>

namespace quillet::app {

class QuilletApp {
public:
    // Prepares the process (identity, memory), reads the settings, takes
    // the folder and documents of the command line and checks that the
    // core's library matches the program, so a mismatch shows in the window
    // from its first paint. The core is not started yet.
    explicit QuilletApp(const CommandLine& command);
    ~QuilletApp();
    QuilletApp(const QuilletApp&) = delete;
    QuilletApp& operator=(const QuilletApp&) = delete;

    // The process-wide settings made before anything else: the
    // application's identity and how freed memory goes back to the system.
    static void prepareProcess();

    AppModel& model() const { return *m_model; }
    RootWindow& window() const { return *m_window; }

    // Shows the window and runs until the application ends; the core is shut
    // down as it ends and its last objects are released before this returns.
    // SIGTERM, SIGHUP or SIGINT end it without a question, status 0, once
    // the unsaved text and the session are written for the next start; they
    // are written too when the display goes away (Qt then ends the process,
    // status 1).
    int exec();

private:
    QSettings m_defaults;
    QtScheduler m_scheduler;
    AppDelegate m_delegate;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<RootWindow> m_window;
    TerminationSignals m_signals;
    CaretBlinkFilter m_caretBlink{m_scheduler};
    // While the event loop runs: the display going away ends the program
    // from inside it.
    std::optional<ExitGuard> m_keepOnExit;
};

} // namespace quillet::app
