// The root model of the application: the settings, the window-layout store,
// and once started the core's runtime and the one workspace every window
// shows. start() runs once per process; its outcome is final:
//
//   state        runtime  workspace  startupError   the window shows
//   not started  -        -          -              "Starting Quillet…"
//   mismatched   -        -          set            the failure screen
//   running      set      set        -              the workspace
//   failed       -        -          set            the failure screen
//   shut down    -        set        -              the workspace (ending)
//
// Inside start() the runtime is published before the workspace exists; no
// window is drawn in between.
#pragma once

#include "app/AppRuntime.h"
#include "settings/Preferences.h"
#include "settings/ShortcutRecorder.h"
#include "settings/WindowStateStore.h"
#include "support/Observable.h"
#include "support/Scheduler.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QSettings;

namespace quillet::app {

class CoreStarter;
class Recents;
class Workspace;

class AppModel : public QObject {
    Q_OBJECT
public:
    // Loads the settings from `defaults`, which also keeps the window layouts
    // and the recent files; the core is not touched yet.
    AppModel(QSettings& defaults, std::shared_ptr<CoreStarter> core, Scheduler& scheduler,
             QObject* parent = nullptr);
    ~AppModel() override;

    Workspace* workspace() const { return m_workspace.get(); }
    // The user text of the failed core start.
    const std::optional<QString>& startupError() const { return m_startupError; }
    const std::shared_ptr<AppRuntime>& runtime() const { return m_runtime; }
    Preferences& preferences() { return m_preferences; }
    // The recent files, from the start on.
    Recents* recents() const { return m_recents.get(); }
    // The settings window's shortcut recording; the menu bar keeps its
    // shortcuts quiet while it records.
    ShortcutRecorder& shortcutRecorder() { return m_shortcutRecorder; }
    WindowStateStore& stateStore() { return m_stateStore; }

    // Before the window shows: a core library that does not match this
    // program fails the start here (logged, kept in startupError and final),
    // so the window opens on the failure screen rather than stopping the
    // process at the first call into the core.
    void checkCore();
    // Starts the core and builds the workspace: the runtime (a failure is
    // logged, kept in startupError and final), the recent files, the app-wide
    // store (without it nothing of the session is restored or saved), the
    // recovery folder (without it no unsaved text outlives the program), the
    // workspace with its index bridge, its layout and last session, then the
    // offers of recovered text; then the settings are followed. Does nothing
    // once it ran.
    void start();
    // Starts, then opens the files in order; dropped when the start failed.
    void open(const QList<QUrl>& urls);
    // Starts, then makes the folder the workspace's, as Open Folder does;
    // dropped when the start failed.
    void openFolder(const QUrl& url);
    // At termination: writes the session (not while one is being restored)
    // and shuts the core down. The workspace stays, so nothing starts again.
    void shutdown();
    // The program is ending without a question (a signal): every dirty tab's
    // text goes to its recovery buffer and the session is written, for the
    // next start to offer them back. Returns once they are on disk.
    void keepForNextStart();
    // Before the application ends at the user's request (Quit, or closing
    // the window): true, with quitApproved signalled, when it may end now.
    // Otherwise the workspace asks about its unsaved tabs, and quitApproved
    // follows once the answer left nothing unsaved.
    bool requestQuit();

signals:
    void workspaceChanged();
    void startupErrorChanged();
    void runtimeChanged();
    // The program ends now: every window closes, the settings window too.
    void quitApproved();

private:
    void followSettings();
    void setRuntime(std::shared_ptr<AppRuntime> runtime) {
        assignIfChanged(m_runtime, std::move(runtime), this, &AppModel::runtimeChanged);
    }

    QSettings& m_defaults;
    const std::shared_ptr<CoreStarter> m_core;
    Scheduler& m_scheduler;
    Preferences m_preferences;
    ShortcutRecorder m_shortcutRecorder{m_preferences};
    WindowStateStore m_stateStore;
    std::unique_ptr<Recents> m_recents;
    std::shared_ptr<AppRuntime> m_runtime;
    std::unique_ptr<Workspace> m_workspace;
    std::optional<QString> m_startupError;
    // One task per burst of settings changes, on a later turn.
    Coalescer m_settingsTask;
};

} // namespace quillet::app
