#include "sidebar/TocSidebarModel.h"

#include <QTimer>

namespace quillet::app {
namespace {

void appendRows(const std::vector<TocNode>& nodes, int depth, const TocSidebarState& state,
                std::vector<TocRowItem>& out) {
    for (const TocNode& node : nodes) {
        const bool expanded = state.expandedIDs.contains(node.id);
        out.push_back(TocRowItem{.node = node,
                                 .depth = depth,
                                 .isCurrent = state.currentSectionID == node.id,
                                 .isExpanded = expanded,
                                 .isFolded = state.foldedHeadings.contains(node.blockId)});
        if (expanded) {
            appendRows(node.children, depth + 1, state, out);
        }
    }
}

QSet<QString> parentIDs(const std::vector<TocNode>& flattened, int maxLevel) {
    QSet<QString> ids;
    for (const TocNode& node : flattened) {
        if (!node.children.empty() && node.level <= maxLevel) {
            ids.insert(node.id);
        }
    }
    return ids;
}

} // namespace

TocSidebarInputs TocSidebarInputs::of(const DocumentTab& tab) {
    return TocSidebarInputs{.toc = tab.toc(),
                            .tocExpanded = tab.tocExpanded(),
                            .cursorOffset = tab.cursorOffset(),
                            .viewMode = tab.viewMode(),
                            .previewTopOffset = tab.previewTopOffset(),
                            .foldedHeadings = tab.foldedHeadings()};
}

QString TocSidebarState::emptyTitle() const {
    return body == TocBody::outline ? QString() : QStringLiteral("No headings");
}

QString TocSidebarState::emptyMessage() const {
    switch (body) {
    case TocBody::noTab:
        return QStringLiteral("Open a document to see its outline.");
    case TocBody::noHeadings:
        return QStringLiteral("This document has no headings yet.");
    case TocBody::outline:
        break;
    }
    return QString();
}

QString TocSidebarState::breadcrumbText() const {
    return breadcrumbPath.join(QStringLiteral(" \u203A "));
}

std::vector<TocRowItem> TocSidebarState::listRows() const {
    std::vector<TocRowItem> rows;
    appendRows(filteredTree, 0, *this, rows);
    return rows;
}

TocSidebarState TocSidebarState::derive(const std::optional<TocSidebarInputs>& inputs,
                                        const QString& query) {
    TocSidebarState state;
    if (!inputs) {
        return state;
    }
    if (inputs->toc.empty()) {
        state.body = TocBody::noHeadings;
        return state;
    }
    state.body = TocBody::outline;
    state.foldedHeadings = inputs->foldedHeadings;
    const std::vector<TocNode> tree = TocNode::buildTree(inputs->toc, QString());
    state.isFiltering = !query.trimmed().isEmpty();
    state.filteredTree = TocNode::filter(tree, query);
    const std::vector<TocNode> flattened = TocNode::flatten(state.filteredTree);
    state.filteredCount = flattened.size();

    const std::uint64_t cursor = inputs->viewMode == ViewMode::preview && inputs->previewTopOffset
                                     ? *inputs->previewTopOffset
                                     : inputs->cursorOffset;
    state.currentSectionID = TocNode::currentSectionID(flattened, cursor);
    state.breadcrumbPath = TocNode::ancestorTitles(tree, cursor);

    if (state.isFiltering) {
        state.expandedIDs = parentIDs(flattened, 255);
    } else if (!inputs->tocExpanded.isEmpty()) {
        state.expandedIDs = inputs->tocExpanded;
    } else {
        state.expandedIDs = parentIDs(flattened, 2);
    }

    if (flattened.empty()) {
        state.content = TocContent::noMatches;
    } else if (flattened.size() < largeOutlineThreshold) {
        state.content = TocContent::list;
    } else {
        state.content = TocContent::largeOutline;
    }
    return state;
}

TocSidebarModel::TocSidebarModel(Workspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace) {
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &TocSidebarModel::followActiveTab);
    connect(&workspace.documents(), &DocumentSession::tabsChanged, this,
            &TocSidebarModel::followActiveTab);
    followActiveTab();
}

void TocSidebarModel::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    emit outlineChanged();
}

TocSidebarState TocSidebarModel::state() const {
    std::optional<TocSidebarInputs> inputs;
    if (m_tab) {
        inputs = TocSidebarInputs::of(*m_tab);
    }
    return TocSidebarState::derive(inputs, m_query);
}

void TocSidebarModel::jump(const TocNode& node) {
    if (m_tab) {
        m_tab->requestJump(node.utf16Offset);
    }
}

void TocSidebarModel::toggleExpanded(const QString& id) {
    if (m_tab) {
        m_tab->toggleTocExpanded(id);
    }
}

void TocSidebarModel::setExpanded(const QString& id, bool expanded) {
    if (m_tab && m_tab->tocExpanded().contains(id) != expanded) {
        m_tab->toggleTocExpanded(id);
    }
}

void TocSidebarModel::toggleFold(const TocNode& node) {
    if (m_tab) {
        m_tab->toggleFold(node.blockId);
    }
}

void TocSidebarModel::renameHeading(const TocNode& node, const QString& draft) {
    if (m_tab) {
        m_workspace.renameHeading(node, draft, *m_tab);
    }
}

void TocSidebarModel::dropSection(const QString& draggedID, const TocNode& target) {
    if (!m_tab) {
        return;
    }
    QTimer::singleShot(0, this, [this, tab = m_tab.toWeakRef(), draggedID, target] {
        if (const Workspace::TabPointer dropped = tab.toStrongRef()) {
            m_workspace.moveSection(draggedID, target, *dropped);
        }
    });
}

void TocSidebarModel::followActiveTab() {
    const Workspace::TabPointer tab = m_workspace.documents().activeTab();
    if (tab == m_tab) {
        return;
    }
    for (const QMetaObject::Connection& connection : m_tabConnections) {
        disconnect(connection);
    }
    m_tabConnections.clear();
    m_tab = tab;
    if (m_tab) {
        DocumentTab* observed = m_tab.data();
        for (auto signal : {&DocumentTab::tocChanged, &DocumentTab::tocExpandedChanged,
                            &DocumentTab::cursorOffsetChanged, &DocumentTab::viewModeChanged,
                            &DocumentTab::previewTopOffsetChanged,
                            &DocumentTab::foldedHeadingsChanged}) {
            m_tabConnections.append(
                connect(observed, signal, this, &TocSidebarModel::outlineChanged));
        }
    }
    emit activeTabChanged();
    emit outlineChanged();
}

} // namespace quillet::app
