// The window's parts wired together, the folder and its index. Links are in
// WorkspaceLinks.cpp, renames and new files in WorkspaceFiles.cpp, and edits
// applied outside the editor in WorkspaceEdits.cpp.
#include "workspace/Workspace.h"

#include "index/WorkspaceIndexing.h"
#include "support/FilePaths.h"

#include <QDir>

namespace quillet::app {

Workspace::Workspace(std::shared_ptr<DocumentProvider> provider, WindowStateStore& stateStore,
                     std::shared_ptr<SessionStore> sessionStore, Recents& recents,
                     Preferences& preferences, std::shared_ptr<FileCreating> fileCreator,
                     Scheduler& scheduler, BackgroundWork& background, QObject* parent)
    : QObject(parent), m_provider(provider), m_recents(recents), m_preferences(preferences),
      m_fileCreator(std::move(fileCreator)), m_scheduler(scheduler),
      m_layout(stateStore, preferences),
      m_documents(std::move(provider), std::move(sessionStore), recents, preferences, m_prompts,
                  scheduler, background),
      m_recovery(m_documents, m_prompts, scheduler) {
    m_documents.setFolderOpener([this](const QUrl& folder) { openFolder(folder); });
    connect(this, &Workspace::indexingChanged, this, &Workspace::followFileEvents);
}

void Workspace::followFileEvents() {
    if (!m_indexing) {
        m_documents.setWatchedFolder(std::nullopt);
        return;
    }
    // The attached folder is the one the core watches.
    const auto watched = [this, indexing = m_indexing.get()] {
        m_documents.setWatchedFolder(
            indexing->attachedRoot()
                ? std::optional(canonicalPath(indexing->attachedRoot()->toLocalFile()))
                : std::nullopt);
    };
    connect(m_indexing.get(), &WorkspaceIndexing::attachedRootChanged, this, watched);
    connect(m_indexing.get(), &WorkspaceIndexing::fileEventGenerationChanged, this,
            [this, indexing = m_indexing.get()] {
                const QDir root(indexing->attachedRoot() ? indexing->attachedRoot()->toLocalFile()
                                                         : QString());
                QStringList paths;
                for (const api::FfiFileEvent& event : indexing->lastFileEvents()) {
                    paths.append(root.absoluteFilePath(QString::fromStdString(event.path)));
                }
                m_documents.checkFiles(paths);
            });
    watched();
}

Workspace::~Workspace() = default;

ViewMode Workspace::currentViewMode() const {
    if (const TabPointer tab = m_documents.activeTab()) {
        return tab->viewMode();
    }
    return m_workspaceRoot ? ViewMode::editor : ViewMode::split;
}

void Workspace::openFolder(const QUrl& url) {
    const QString root = canonicalPath(url.toLocalFile());
    setWorkspaceRoot(QUrl::fromLocalFile(root));
    m_documents.setSessionFolder(root);
    m_provider->allowRoot(root);
    if (m_indexing) {
        m_indexing->attach(QUrl::fromLocalFile(root));
        finishInterruptedRenames();
    }
    // The last session's folder coming back is no Open Folder: the sidebar
    // stays as the window's own layout and the user's setting have it.
    if (m_documents.isRestoring()) {
        m_layout.setSidebarTab(SidebarTab::files);
    } else {
        m_layout.showSidebar(SidebarTab::files);
    }
}

void Workspace::focusWorkspaceSearch() {
    if (!m_workspaceRoot || !m_indexing || !m_indexing->index()) {
        return;
    }
    m_layout.focusSearch();
}

} // namespace quillet::app
