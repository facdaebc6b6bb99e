// The window's parts wired together, the folder and its index. Links are in
// WorkspaceLinks.cpp, renames and new files in WorkspaceFiles.cpp, and edits
// applied outside the editor in WorkspaceEdits.cpp.
#include "workspace/Workspace.h"

#include "index/WorkspaceIndexing.h"
#include "support/FilePaths.h"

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
    m_layout.showSidebar(SidebarTab::files);
}

void Workspace::focusWorkspaceSearch() {
    if (!m_workspaceRoot || !m_indexing || !m_indexing->index()) {
        return;
    }
    m_layout.focusSearch();
}

} // namespace quillet::app
