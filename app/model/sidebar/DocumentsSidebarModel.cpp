/*
 * Turns the window's tabs and the recent files into two groups of rows, and routes a click on a
 * row back to the workspace. Rows are not cached: each groups() call reads the session and the
 * recents, and changed() tells a view to ask again. The connections to the single tabs are all
 * that is held, and followTabs() rebuilds them whenever the tab list changes.
 */
#include "sidebar/DocumentsSidebarModel.h"

#include "settings/Recents.h"
#include "support/PathExtension.h"
#include "workspace/StatusBarText.h"

namespace quillet::app {
namespace {

QString nameOf(const QUrl& url) {
    return lastPathComponent(url.path()).toString();
}

} // namespace

QString DocumentRow::key() const {
    return kind == DocumentRowKind::openDocument ? tabID.toString(QUuid::WithoutBraces)
                                                 : url.path();
}

QString DocumentRow::symbol() const {
    return kind == DocumentRowKind::openDocument ? QStringLiteral("doc.text")
                                                 : QStringLiteral("clock");
}

QString DocumentRow::accessibleValue() const {
    return kind == DocumentRowKind::openDocument ? saveStateText(isDirty) : QString();
}

QString DocumentRow::accessibleHint() const {
    return kind == DocumentRowKind::recentFile ? QStringLiteral("Open recent file") : QString();
}

DocumentsSidebarModel::DocumentsSidebarModel(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace) {
    // This goes to followTabs() rather than straight to changed(), because a new tab must be
    // connected before its edits can be noticed; followTabs() then emits changed() itself.
    connect(&workspace.documents(), &DocumentSession::tabsChanged, this,
            &DocumentsSidebarModel::followTabs);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &DocumentsSidebarModel::changed);
    connect(&workspace.recents(), &Recents::urlsChanged, this, &DocumentsSidebarModel::changed);
    followTabs();
}

void DocumentsSidebarModel::followTabs() {
    // A tab that stays in the list would otherwise be connected a second time and emit changed()
    // twice for one edit.
    for (const QMetaObject::Connection& connection : m_tabConnections) {
        disconnect(connection);
    }
    m_tabConnections.clear();
    for (const Workspace::TabPointer& tab : m_workspace.documents().tabs()) {
        for (auto signal : {&DocumentTab::urlChanged, &DocumentTab::isDirtyChanged}) {
            m_tabConnections.append(
                connect(tab.data(), signal, this, &DocumentsSidebarModel::changed));
        }
    }
    emit changed();
}

std::array<DocumentGroup, 2> DocumentsSidebarModel::groups() const {
    DocumentGroup open{QStringLiteral("Currently Open"), QStringLiteral("No open documents"), {}};
    const Workspace::TabPointer active = m_workspace.documents().activeTab();
    for (const Workspace::TabPointer& tab : m_workspace.documents().tabs()) {
        // Without an active tab the test of the pointer ends the expression, so no row is marked
        // active.
        open.rows.push_back(DocumentRow{.kind = DocumentRowKind::openDocument,
                                        .tabID = tab->id(),
                                        .url = tab->url(),
                                        .name = nameOf(tab->url()),
                                        .isDirty = tab->isDirty(),
                                        .isActive = active && tab->id() == active->id()});
    }
    DocumentGroup recent{QStringLiteral("Recently Opened"), QStringLiteral("No recent files"), {}};
    for (const QUrl& url : m_workspace.recents().urls()) {
        // The id stays null and both flags stay false, so key() has to tell these rows apart by
        // path.
        recent.rows.push_back(DocumentRow{
            .kind = DocumentRowKind::recentFile, .tabID = {}, .url = url, .name = nameOf(url)});
    }
    return {std::move(open), std::move(recent)};
}

void DocumentsSidebarModel::activate(const DocumentRow& row) {
    if (row.kind == DocumentRowKind::openDocument) {
        m_workspace.documents().selectTab(row.tabID);
    } else {
        m_workspace.openRecent(row.url);
    }
}

} // namespace quillet::app
