#include "app/AppModel.h"

#include "app/CoreStarter.h"
#include "index/WorkspaceIndexing.h"
#include "settings/PreferencesStore.h"
#include "settings/Recents.h"
#include "settings/SessionStore.h"
#include "support/Log.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include "client/protocols.h"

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

void AppModel::start() {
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

    m_recents = std::make_unique<Recents>(m_defaults);

    std::shared_ptr<SessionStore> sessionStore;
    try {
        sessionStore = std::make_shared<FfiStoreSessionStore>(m_core->openStore());
    } catch (const std::exception&) {
        // Without the store the application runs without a saved session.
    }

    auto workspace = std::make_unique<Workspace>(runtime, m_stateStore, std::move(sessionStore),
                                                 *m_recents, m_preferences, runtime, m_scheduler);
    workspace->setWindowKey(QStringLiteral("main"));
    workspace->setIndexing(std::make_shared<WorkspaceIndexing>(runtime, m_scheduler));
    connect(workspace.get(), &Workspace::windowCloseApproved, this, &AppModel::quitApproved);
    workspace->restoreLayout();
    workspace->restoreSession();
    m_workspace = std::move(workspace);
    emit workspaceChanged();

    connect(&m_preferences, &Preferences::valuesChanged, this, [this] { m_settingsTask.request(); });
}

void AppModel::followSettings() {
    if (m_runtime) {
        m_runtime->setExperimentalFormatsEnabled(m_preferences.experimentalFormatsEnabled());
    }
    if (m_workspace) {
        m_workspace->applyPreferences();
    }
}

void AppModel::open(const QList<QUrl>& urls) {
    start();
    if (!m_workspace) {
        return;
    }
    for (const QUrl& url : urls) {
        m_workspace->open(url);
    }
}

void AppModel::shutdown() {
    if (m_workspace) {
        m_workspace->saveSession();
    }
    if (m_runtime) {
        m_runtime->shutdown();
        setRuntime(nullptr);
    }
}

bool AppModel::requestQuit() {
    if (m_workspace && !m_workspace->requestCloseWindow()) {
        return false;
    }
    emit quitApproved();
    return true;
}

} // namespace quillet::app
