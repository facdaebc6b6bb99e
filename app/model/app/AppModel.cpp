/*
 * Builds the running application in a fixed order and winds it down. start() creates the runtime,
 * the recents, the two stores and the workspace, then restores the layout, the session and the
 * recovered texts. open() and openFolder() call it first, so a document can be what starts
 * everything. A runtime that fails to start leaves an error and no workspace, while a missing
 * session or recovery store is tolerated. Later settings changes reach the runtime and the
 * documents through one task.
 */
#include "app/AppModel.h"

#include "app/CoreStarter.h"
#include "client/protocols.h"
#include "index/WorkspaceIndexing.h"
#include "settings/PreferencesStore.h"
#include "settings/Recents.h"
#include "settings/RecoveryStore.h"
#include "settings/SessionStore.h"
#include "support/Log.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

namespace quillet::app {

AppModel::AppModel(QSettings& defaults, std::shared_ptr<CoreStarter> core, Scheduler& scheduler,
                   QObject* parent)
    : QObject(parent), m_defaults(defaults), m_core(std::move(core)), m_scheduler(scheduler),
      m_preferences(std::make_shared<UserDefaultsPreferencesStore>(defaults)),
      m_stateStore(defaults),
      m_settingsTask(scheduler, this, std::chrono::milliseconds(0), [this] { followSettings(); }) {}

AppModel::~AppModel() {
    // The workspace refers to the recents and the runtime; it goes first.
    m_workspace.reset();
}

void AppModel::checkCore() {
    if (m_runtime || m_workspace || m_startupError) {
        return;
    }
    const std::optional<std::string> mismatch = m_core->mismatch();
    if (!mismatch) {
        return;
    }
    QString message = QString::fromStdString(*mismatch);
    Log::failed(Log::app(), u"core library check", message);
    // The client's words start in lower case and end without a stop.
    if (!message.isEmpty()) {
        message[0] = message[0].toUpper();
    }
    // A mismatch `core differs` becomes `Core differs.` Once set, the error also stops start() at
    // its first check, so no runtime is started on a mismatched core.
    assignIfChanged(m_startupError, std::optional(message + u'.'), this,
                    &AppModel::startupErrorChanged);
}

void AppModel::start() {
    // shutdown() clears the runtime but keeps the workspace, so testing both prevents a second
    // workspace from being built afterwards.
    if (m_runtime || m_workspace || m_startupError) {
        return;
    }
    std::shared_ptr<api::FfiRuntimeProtocol> ffi;
    try {
        ffi = m_core->startRuntime();
    } catch (const std::exception& error) {
        Log::failed(Log::app(), u"runtime start", error);
        assignIfChanged(m_startupError, std::optional(userMessage(error)), this,
                        &AppModel::startupErrorChanged);
        return;
    }
    auto runtime =
        std::make_shared<AppRuntime>(std::move(ffi), m_preferences.experimentalFormatsEnabled());
    setRuntime(runtime);

    // Created before the workspace, which keeps referring to it.
    m_recents = std::make_unique<Recents>(m_defaults);

    std::shared_ptr<SessionStore> sessionStore;
    try {
        sessionStore = std::make_shared<FfiStoreSessionStore>(m_core->openStore());
    } catch (const std::exception&) {
        // Without the store the application runs without a saved session.
    }

    std::shared_ptr<RecoveryStore> recoveryStore;
    try {
        std::shared_ptr<api::FfiRecoveryProtocol> recovery = m_core->openRecovery();
        // The folder is read first because the move on the next line empties `recovery`.
        const QString folder = QString::fromStdString(recovery->root());
        recoveryStore = std::make_shared<FfiRecoveryStore>(std::move(recovery), folder);
    } catch (const std::exception& error) {
        // Without it unsaved text is kept only until the program ends.
        Log::failed(Log::app(), u"recovery folder", error);
    }

    // The session store is null here if opening it threw, and so is the recovery store handed over
    // below.
    auto workspace = std::make_unique<Workspace>(runtime, m_stateStore, std::move(sessionStore),
                                                 *m_recents, m_preferences, runtime, m_scheduler);
    workspace->recovery().setStore(std::move(recoveryStore));
    workspace->layout().setWindowKey(QStringLiteral("main"));
    workspace->setIndexing(std::make_shared<WorkspaceIndexing>(runtime, m_scheduler));
    connect(&workspace->documents(), &DocumentSession::windowCloseApproved, this,
            &AppModel::quitApproved);
    workspace->layout().restoreLayout();
    workspace->documents().restoreSession();
    // Assigned only after the layout and session are restored, and before the signal, so its
    // receivers find a workspace that is already filled.
    m_workspace = std::move(workspace);
    emit workspaceChanged();
    // After the session's tabs, so a restored text goes into its open tab.
    m_workspace->recovery().offerRecovered();

    // Connected last, so preference changes made while starting do not request followSettings()
    // from here.
    connect(&m_preferences, &Preferences::valuesChanged, this,
            [this] { m_settingsTask.request(); });
}

void AppModel::followSettings() {
    // The two are tested separately because after shutdown() the workspace can outlive the
    // runtime.
    if (m_runtime) {
        m_runtime->setExperimentalFormatsEnabled(m_preferences.experimentalFormatsEnabled());
    }
    if (m_workspace) {
        m_workspace->documents().applyPreferences();
    }
}

void AppModel::open(const QList<QUrl>& urls) {
    start();
    // If starting failed there is no workspace, and the documents are dropped.
    if (!m_workspace) {
        return;
    }
    for (const QUrl& url : urls) {
        m_workspace->documents().open(url);
    }
}

void AppModel::openFolder(const QUrl& url) {
    start();
    if (m_workspace) {
        m_workspace->openFolder(url);
    }
}

void AppModel::shutdown() {
    // The session is saved while the runtime is still running. A repeated call saves again but
    // finds no runtime to shut down.
    if (m_workspace) {
        m_workspace->documents().saveSession();
    }
    if (m_runtime) {
        m_runtime->shutdown();
        setRuntime(nullptr);
    }
}

void AppModel::keepForNextStart() {
    if (m_workspace) {
        // Unlike shutdown(), this leaves the runtime running.
        m_workspace->recovery().keepAll();
        m_workspace->documents().saveSession();
    }
}

bool AppModel::requestQuit() {
    // On false nothing is emitted here; a later approval arrives through windowCloseApproved,
    // which start() connected to the same quitApproved. Without a workspace, quitting is approved
    // at once.
    if (m_workspace && !m_workspace->documents().requestCloseWindow()) {
        return false;
    }
    emit quitApproved();
    return true;
}

} // namespace quillet::app
