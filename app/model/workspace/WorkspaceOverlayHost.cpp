/*
 * Forwards each overlay request to the workspace, its documents and prompts, or the recents list,
 * and keeps no copy of their state, so an answer reflects what they hold at the call.
 */
#include "workspace/WorkspaceOverlayHost.h"

#include "index/WorkspaceIndexing.h"
#include "settings/Recents.h"
#include "workspace/Workspace.h"

namespace quillet::app {

WorkspaceOverlayHost::WorkspaceOverlayHost(Workspace& workspace, const Recents& recents,
                                           Perform perform)
    : m_workspace(workspace), m_recents(recents), m_perform(std::move(perform)) {}

std::shared_ptr<WorkspaceIndexHandle> WorkspaceOverlayHost::folderIndex() const {
    // A workspace may have no indexing; the overlay then gets null and has to manage without an
    // index.
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    return indexing ? indexing->index() : nullptr;
}

std::optional<QUrl> WorkspaceOverlayHost::workspaceRoot() const {
    return m_workspace.workspaceRoot();
}

QList<QUrl> WorkspaceOverlayHost::recentFiles() const {
    return m_recents.urls();
}

void WorkspaceOverlayHost::openFile(const QUrl& file) {
    m_workspace.documents().open(file);
}

void WorkspaceOverlayHost::closeOverlay() {
    m_workspace.prompts().setOverlay(OverlayPresentation::none);
}

} // namespace quillet::app
