#include "sidebar/TocSidebarModel.h"

#include <QTimer>
#include <algorithm>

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

void collectParentIDs(const std::vector<TocNode>& nodes, int maxLevel, QSet<QString>& ids) {
    for (const TocNode& node : nodes) {
        if (!node.children.empty() && node.level <= maxLevel) {
            ids.insert(node.id);
        }
        collectParentIDs(node.children, maxLevel, ids);
    }
}

// Without a choice of the user's, the headings with children up to this
// level show their children.
constexpr int defaultExpandedLevel = 2;

// The ids of every heading with children up to the level, in the whole tree.
QSet<QString> parentIDs(const std::vector<TocNode>& tree, int maxLevel) {
    QSet<QString> ids;
    collectParentIDs(tree, maxLevel, ids);
    return ids;
}

void indexInto(const std::vector<TocNode>& nodes, std::ptrdiff_t parent,
               std::vector<const TocNode*>& indexed, std::vector<std::ptrdiff_t>& parents) {
    for (const TocNode& node : nodes) {
        const auto index = std::ptrdiff_t(indexed.size());
        indexed.push_back(&node);
        parents.push_back(parent);
        indexInto(node.children, index, indexed, parents);
    }
}

std::size_t nodeCount(const std::vector<TocNode>& nodes) {
    std::size_t count = nodes.size();
    for (const TocNode& node : nodes) {
        count += nodeCount(node.children);
    }
    return count;
}

std::uint64_t cursorOf(const TocSidebarInputs& inputs) {
    return inputs.viewMode == ViewMode::preview && inputs.previewTopOffset
               ? *inputs.previewTopOffset
               : inputs.cursorOffset;
}

} // namespace

TocSectionIndex TocSectionIndex::of(const std::vector<TocNode>& tree) {
    TocSectionIndex index;
    const std::size_t count = nodeCount(tree);
    index.m_nodes.reserve(count);
    index.m_parents.reserve(count);
    indexInto(tree, -1, index.m_nodes, index.m_parents);
    index.refresh();
    return index;
}

void TocSectionIndex::refresh() {
    m_offsets.resize(m_nodes.size());
    for (std::size_t at = 0; at < m_nodes.size(); ++at) {
        m_offsets[at] = m_nodes[at]->utf16Offset;
    }
    m_sorted = std::ranges::is_sorted(m_offsets);
}

std::optional<std::size_t> TocSectionIndex::at(std::uint64_t cursor,
                                               const std::vector<api::FfiTocShift>& pending) const {
    const auto read = [&pending](std::uint64_t offset) {
        return TocNode::shiftedOffset(offset, pending);
    };
    if (m_sorted) {
        // Shifts that keep the order (see keepsOrder) keep it ascending.
        const auto after = std::ranges::partition_point(
            m_offsets, [&](std::uint64_t offset) { return read(offset) <= cursor; });
        if (after == m_offsets.begin()) {
            return std::nullopt;
        }
        return std::size_t(after - m_offsets.begin() - 1);
    }
    // Headings out of document order: the plain scan keeps the same choice.
    std::optional<std::size_t> best;
    std::uint64_t bestOffset = 0;
    for (std::size_t index = 0; index < m_offsets.size(); ++index) {
        const std::uint64_t offset = read(m_offsets[index]);
        if (offset <= cursor && (!best || offset >= bestOffset)) {
            best = index;
            bestOffset = offset;
        }
    }
    return best;
}

bool TocSectionIndex::keepsOrder(const std::vector<api::FfiTocShift>& pending,
                                 const api::FfiTocShift& shift) const {
    return m_sorted &&
           TocNode::keepsOrder(
               m_offsets,
               [&pending](std::uint64_t offset) { return TocNode::shiftedOffset(offset, pending); },
               shift);
}

QStringList TocSectionIndex::path(std::size_t index) const {
    QStringList titles;
    for (auto at = std::ptrdiff_t(index); at >= 0; at = m_parents[std::size_t(at)]) {
        titles.prepend(m_nodes[std::size_t(at)]->title);
    }
    return titles;
}

TocSidebarInputs TocSidebarInputs::of(const DocumentTab& tab) {
    // Read while the tab lives, as derive() does at once.
    return TocSidebarInputs{.toc = std::shared_ptr<const std::vector<api::FfiTocItem>>(
                                std::shared_ptr<void>(), &tab.toc()),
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

const std::vector<TocNode>& TocSidebarState::filteredTree() const {
    static const std::vector<TocNode> none;
    return outline ? outline->nodes() : none;
}

std::vector<TocRowItem> TocSidebarState::listRows() const {
    std::vector<TocRowItem> rows;
    appendRows(filteredTree(), 0, *this, rows);
    return rows;
}

TocSidebarState TocSidebarState::derive(const std::optional<TocSidebarInputs>& inputs,
                                        const QString& query) {
    TocSectionIndex filteredIndex;
    TocSectionIndex wholeIndex;
    return derive(inputs, query, filteredIndex, wholeIndex);
}

bool TocSidebarState::placeCursor(std::uint64_t cursor, const TocSectionIndex& filteredIndex,
                                  const TocSectionIndex& wholeIndex,
                                  const std::vector<api::FfiTocShift>& pending) {
    std::optional<QString> current;
    if (const auto at = filteredIndex.at(cursor, pending)) {
        current = TocNode::shiftedID(filteredIndex.id(*at), pending);
    }
    // Unfiltered, the two are the same outline and only one is made.
    const TocSectionIndex& whole = isFiltering ? wholeIndex : filteredIndex;
    QStringList path;
    if (const auto at = whole.at(cursor, pending)) {
        path = whole.path(*at);
    }
    if (current == currentSectionID && path == breadcrumbPath) {
        return false;
    }
    currentSectionID = std::move(current);
    breadcrumbPath = std::move(path);
    return true;
}

TocSidebarState TocSidebarState::derive(const std::optional<TocSidebarInputs>& inputs,
                                        const QString& query, TocSectionIndex& filteredIndex,
                                        TocSectionIndex& wholeIndex) {
    filteredIndex = {};
    wholeIndex = {};
    TocSidebarState state;
    if (!inputs) {
        return state;
    }
    if (!inputs->toc || inputs->toc->empty()) {
        state.body = TocBody::noHeadings;
        return state;
    }
    state.body = TocBody::outline;
    state.foldedHeadings = inputs->foldedHeadings;
    std::vector<TocNode> tree = TocNode::buildTree(*inputs->toc, QString());
    state.isFiltering = !query.trimmed().isEmpty();
    if (state.isFiltering) {
        state.outline = std::make_shared<TocOutline>(TocNode::filter(tree, query));
        state.wholeTree = std::move(tree);
        wholeIndex = TocSectionIndex::of(state.wholeTree);
    } else {
        state.outline = std::make_shared<TocOutline>(std::move(tree));
    }
    filteredIndex = TocSectionIndex::of(state.outline->nodes());
    state.filteredCount = filteredIndex.size();
    state.placeCursor(cursorOf(*inputs), filteredIndex, wholeIndex);

    if (state.isFiltering) {
        state.expandedIDs = parentIDs(state.filteredTree(), 255);
    } else if (!inputs->tocExpanded.isEmpty()) {
        state.expandedIDs = inputs->tocExpanded;
    } else {
        state.expandedIDs = parentIDs(state.filteredTree(), defaultExpandedLevel);
    }

    if (state.filteredCount == 0) {
        state.content = TocContent::noMatches;
    } else if (state.filteredCount < largeOutlineThreshold) {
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
    invalidate();
    emit queryChanged();
    emit outlineChanged();
}

const TocSidebarState& TocSidebarModel::state() const {
    settle();
    return cached();
}

const std::optional<QString>& TocSidebarModel::currentSectionID() const {
    return cached().currentSectionID;
}

QString TocSidebarModel::breadcrumbText() const {
    return cached().breadcrumbText();
}

const TocSidebarState& TocSidebarModel::cached() const {
    if (!m_cache) {
        std::optional<TocSidebarInputs> inputs;
        if (m_tab) {
            inputs = TocSidebarInputs::of(*m_tab);
        }
        m_cache = TocSidebarState::derive(inputs, m_query, m_filteredIndex, m_wholeIndex);
    }
    return *m_cache;
}

void TocSidebarModel::invalidate() {
    m_cache.reset();
}

const TocShifts& TocSidebarModel::pending() const {
    static const TocShifts none;
    return m_cache && m_cache->outline ? m_cache->outline->pending() : none;
}

std::uint64_t TocSidebarModel::cursor() const {
    if (m_tab->viewMode() == ViewMode::preview && m_tab->previewTopOffset()) {
        return *m_tab->previewTopOffset();
    }
    return m_tab->cursorOffset();
}

void TocSidebarModel::moveCursor() {
    if (!m_cache) {
        emit outlineChanged();
        return;
    }
    if (m_cache->body == TocBody::outline &&
        m_cache->placeCursor(cursor(), m_filteredIndex, m_wholeIndex, pending())) {
        emit currentSectionChanged();
    }
}

void TocSidebarModel::moveOutline(const std::vector<api::FfiTocShift>& shifts) {
    // While filtering, the whole outline's index would have to be made again
    // too: derived afresh.
    if (!m_cache || m_cache->body != TocBody::outline || m_cache->isFiltering) {
        invalidate();
        emit outlineChanged();
        return;
    }
    TocOutline& outline = *m_cache->outline;
    bool inOrder = true;
    for (const api::FfiTocShift& shift : shifts) {
        // A shift back that overtakes headings breaks the binary search:
        // applied at once, the index then knows the order.
        inOrder = inOrder && m_filteredIndex.keepsOrder(outline.pending(), shift);
        outline.appendShifts({shift});
    }
    if (!inOrder || outline.pending().size() > TocNode::pendingShiftLimit) {
        settle();
    }
    if (!m_tab->tocExpanded().isEmpty()) {
        m_cache->expandedIDs = m_tab->tocExpanded();
    }
    m_cache->placeCursor(cursor(), m_filteredIndex, m_wholeIndex, outline.pending());
    emit outlineMoved(shifts);
}

void TocSidebarModel::settle() const {
    if (pending().empty()) {
        return;
    }
    TocSidebarState& state = *m_cache;
    if (m_tab && m_tab->tocExpanded().isEmpty()) {
        // The default expansion (every parent up to level 2) holds the same
        // headings: the renamed ones among them take their new ids.
        QSet<QString>& expanded = state.expandedIDs;
        state.outline->settle([&expanded](const TocNode& node, const QString& oldID) {
            if (node.level <= defaultExpandedLevel && !node.children.empty() &&
                expanded.remove(oldID)) {
                expanded.insert(node.id);
            }
        });
    } else {
        state.outline->settle();
    }
    m_filteredIndex.refresh();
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
    invalidate();
    if (m_tab) {
        DocumentTab* observed = m_tab.data();
        for (auto signal : {&DocumentTab::tocChanged, &DocumentTab::tocExpandedChanged,
                            &DocumentTab::foldedHeadingsChanged}) {
            m_tabConnections.append(connect(observed, signal, this, [this] {
                invalidate();
                emit outlineChanged();
            }));
        }
        m_tabConnections.append(
            connect(observed, &DocumentTab::tocMoved, this, &TocSidebarModel::moveOutline));
        for (auto signal : {&DocumentTab::cursorOffsetChanged, &DocumentTab::viewModeChanged,
                            &DocumentTab::previewTopOffsetChanged}) {
            m_tabConnections.append(connect(observed, signal, this, &TocSidebarModel::moveCursor));
        }
    }
    emit activeTabChanged();
    emit outlineChanged();
}

} // namespace quillet::app
