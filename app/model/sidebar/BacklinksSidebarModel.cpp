/*
 * Keeps the list of links that point to the active tab's file and tells the view when to read it
 * again. Signals from the workspace, the active tab and the indexing lead to reloadIfTriggered(),
 * which compares the current triggers (active index, active path, file event generation) with the
 * last ones and queries the index only when they differ. The view reads display() to choose
 * between the list and an empty state.
 */
#include "sidebar/BacklinksSidebarModel.h"

#include "index/WorkspaceIndexing.h"
#include "support/CoreCalls.h"
#include "support/PathExtension.h"

namespace quillet::app {

Backlink Backlink::of(const api::FfiBacklink& link) {
    return {.fromPath = QString::fromStdString(link.fromPath),
            .line = int(link.line),
            .context = QString::fromStdString(link.context),
            .utf16Offset = link.utf16Offset};
}

QString backlinkLineText(const Backlink& link) {
    return u'L' + QString::number(link.line);
}

QString backlinkAccessibleLabel(const Backlink& link) {
    return link.fromPath + QStringLiteral(", line ") + QString::number(link.line);
}

BacklinksSidebarModel::BacklinksSidebarModel(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace) {
    const auto follow = [this] {
        // Rewiring comes first, since the active tab or the indexing may now be another object.
        // The signal below is sent even without a reload, because display() also depends on
        // whether a tab and an index exist.
        rewire();
        reloadIfTriggered();
        emit changed();
    };
    connect(&workspace.documents(), &DocumentSession::tabsChanged, this, follow);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this, follow);
    connect(&workspace, &Workspace::indexingChanged, this, follow);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &BacklinksSidebarModel::changed);
    rewire();
    // The first load is the section's, when it is shown.
    m_triggers = currentTriggers();
}

std::optional<QString> BacklinksSidebarModel::targetPath() const {
    const Workspace::TabPointer tab = m_workspace.documents().activeTab();
    if (!tab) {
        return std::nullopt;
    }
    if (std::optional<QString> path = m_workspace.indexPath(tab->url())) {
        return path;
    }
    // A file without an index path is looked up by its bare name, so "/tmp/a.md" asks for "a.md".
    return lastPathComponent(tab->url().path()).toString();
}

BacklinksDisplay BacklinksSidebarModel::display() const {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    // The workspace is checked before the tab, so with neither present the answer is noWorkspace.
    if (!m_workspace.workspaceRoot() || !indexing || !indexing->index()) {
        return BacklinksDisplay::noWorkspace;
    }
    if (!m_workspace.documents().activeTab()) {
        return BacklinksDisplay::noDocument;
    }
    return m_links.empty() ? BacklinksDisplay::noBacklinks : BacklinksDisplay::list;
}

void BacklinksSidebarModel::reload() {
    const std::optional<QString> path = targetPath();
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    const std::shared_ptr<WorkspaceIndexHandle> index = indexing ? indexing->index() : nullptr;
    if (path && index) {
        m_links.clear();
        const auto links = quietly([&] { return index->backlinks(path->toStdString()); });
        // A query that yields no value leaves the list empty, and display() then answers
        // noBacklinks.
        for (const api::FfiBacklink& link : links.value_or(std::vector<api::FfiBacklink>())) {
            m_links.push_back(Backlink::of(link));
        }
    } else {
        m_links.clear();
    }
    emit changed();
}

void BacklinksSidebarModel::openLink(const Backlink& link) {
    m_workspace.openIndexPathAt(link.fromPath, link.utf16Offset);
}

// Without a tab or an indexing the matching fields keep their initial values, so gaining or losing
// one can itself show up as a change.
BacklinksSidebarModel::Triggers BacklinksSidebarModel::currentTriggers() const {
    Triggers triggers;
    triggers.activeIndex = m_workspace.documents().activeIndex();
    if (const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing()) {
        triggers.fileEventGeneration = indexing->fileEventGeneration();
    }
    if (const Workspace::TabPointer tab = m_workspace.documents().activeTab()) {
        triggers.activePath = tab->url().path();
    }
    return triggers;
}

// Follows the active tab's path and the bridge's file events; the handlers
// stay connected to whichever tab and bridge are current.
void BacklinksSidebarModel::rewire() {
    // The old connections go first; otherwise a tab that is no longer active would still trigger
    // checks, and each call would add another connection for the same tab.
    for (const QMetaObject::Connection& connection : m_connections) {
        disconnect(connection);
    }
    m_connections.clear();
    const auto follow = [this] { reloadIfTriggered(); };
    if (const Workspace::TabPointer tab = m_workspace.documents().activeTab()) {
        m_connections.append(connect(tab.data(), &DocumentTab::urlChanged, this, follow));
    }
    if (const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing()) {
        m_connections.append(
            connect(indexing.get(), &WorkspaceIndexing::fileEventGenerationChanged, this, follow));
        // A changed index only makes the view ask display() again; the links are not queried here.
        m_connections.append(connect(indexing.get(), &WorkspaceIndexing::indexChanged, this,
                                     &BacklinksSidebarModel::changed));
    }
}

void BacklinksSidebarModel::reloadIfTriggered() {
    Triggers triggers = currentTriggers();
    if (triggers == m_triggers) {
        return;
    }
    // The new triggers are stored before reload() emits changed(), so a listener that leads back
    // here finds them equal and does not start a second reload.
    m_triggers = std::move(triggers);
    reload();
}

} // namespace quillet::app
