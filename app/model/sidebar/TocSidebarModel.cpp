/*
 * Turns the active tab's headings, caret and folding into the state an outline panel shows, and
 * sends the user's gestures back to that tab. The state is derived on first read, cached, and
 * dropped when a tab signal or a new query makes it stale. Changes the tab makes to its outline in
 * place instead patch the cache, which works only while the cache holds the tab's own outline
 * rather than a filtered copy. In either case the cache is brought up to date before the signal
 * goes out, so listeners can read it at once.
 */
#include "sidebar/TocSidebarModel.h"

#include <QTimer>
#include <utility>

namespace quillet::app {
namespace {

// Walks depth first, so a parent comes right before its children. A collapsed node still gets its
// row, but its subtree is skipped: an expanded A holding a collapsed B gives A at depth 0 and B at
// depth 1, and nothing from under B.
void appendRows(const std::vector<TocNode>& nodes, int depth, const TocSidebarState& state,
                std::vector<TocRowItem>& out) {
    for (const TocNode& node : nodes) {
        const bool expanded = state.expansion.expands(node);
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

// Without a choice of the user's, the headings with children up to this
// level show their children.
constexpr int defaultExpandedLevel = 2;

// Preview mode uses its top offset only once there is one; until then the caret decides. cursor()
// makes the same choice from the live tab, and the two must agree, or the section would jump
// between a derived and a patched state.
std::uint64_t cursorOf(const TocSidebarInputs& inputs) {
    return inputs.viewMode == ViewMode::preview && inputs.previewTopOffset
               ? *inputs.previewTopOffset
               : inputs.cursorOffset;
}

} // namespace

TocSidebarInputs TocSidebarInputs::of(const DocumentTab& tab) {
    // Read while the tab lives, as derive() does at once.
    return TocSidebarInputs{.outline = tab.sharedOutline(),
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

std::vector<TocNode> TocSidebarState::filteredTree() const {
    return outline ? outline->tree() : std::vector<TocNode>();
}

std::vector<TocRowItem> TocSidebarState::listRows() const {
    std::vector<TocRowItem> rows;
    appendRows(filteredTree(), 0, *this, rows);
    return rows;
}

// A retitled heading can keep its index, so comparing indexes alone would keep the old titles.
// With the index forgotten, a cursor under a heading reads its path anew.
void TocSidebarState::placeCursorAfterRetitle(std::uint64_t cursor) {
    breadcrumbHeading.reset();
    placeCursor(cursor);
}

// Needs both outlines set, so callers check for TocBody::outline first. The id comes from the
// filtered outline and the breadcrumb from the whole one, so under a filter the two may name
// different headings.
bool TocSidebarState::placeCursor(std::uint64_t cursor) {
    std::optional<QString> current;
    if (const auto at = outline->at(cursor)) {
        current = outline->id(*at);
    }
    const std::optional<TocOutline::Index> heading = whole->at(cursor);
    // Compares headings rather than ids: typing above a heading changes its id but not its titles,
    // so the path need not be built again.
    const bool samePath = heading == breadcrumbHeading;
    if (current == currentSectionID && samePath) {
        return false;
    }
    currentSectionID = std::move(current);
    if (!samePath) {
        breadcrumbHeading = heading;
        breadcrumbPath = heading ? whole->path(*heading) : QStringList();
    }
    return true;
}

TocSidebarState TocSidebarState::derive(const std::optional<TocSidebarInputs>& inputs,
                                        const QString& query) {
    TocSidebarState state;
    if (!inputs) {
        return state;
    }
    if (!inputs->outline || inputs->outline->empty()) {
        state.body = TocBody::noHeadings;
        return state;
    }
    state.body = TocBody::outline;
    state.foldedHeadings = inputs->foldedHeadings;
    state.whole = inputs->outline;
    state.isFiltering = !query.trimmed().isEmpty();
    // Unfiltered, the pointer itself is shared and not a copy: followInPlace() compares it with
    // the tab's to tell whether the cache can be patched.
    state.outline = state.isFiltering
                        ? std::make_shared<const TocOutline>(state.whole->filtered(query))
                        : state.whole;
    state.filteredCount = state.outline->headingCount();
    state.placeCursor(cursorOf(*inputs));

    // A filter sets the user's choice aside, so that matches are not hidden under collapsed
    // parents. An empty set counts as no choice made and falls back to the default level.
    if (state.isFiltering) {
        state.expansion = TocExpansion::upToLevel(255);
    } else if (!inputs->tocExpanded.isEmpty()) {
        state.expansion = inputs->tocExpanded;
    } else {
        state.expansion = TocExpansion::upToLevel(defaultExpandedLevel);
    }

    // With the threshold at 400, 399 headings still give the list and 400 the large outline.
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
    // Both signals lead to the same slot, which returns early when the active tab is still the one
    // followed, so hearing of one change twice does no harm.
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
    // The cache goes before the signals, or a listener reading the state would get the rows of the
    // old query.
    m_query = query;
    invalidate();
    emit queryChanged();
    emit outlineChanged();
}

const TocSidebarState& TocSidebarModel::state() const {
    cached();
    TocSidebarState& state = *m_cache;
    if (state.outline) {
        // Read whole from here on: the moves are applied once.
        state.outline->settle();
    }
    return state;
}

const std::optional<QString>& TocSidebarModel::currentSectionID() const {
    return cached().currentSectionID;
}

QString TocSidebarModel::breadcrumbText() const {
    return cached().breadcrumbText();
}

// The reference holds only until the next invalidate(), which destroys the state it points to.
const TocSidebarState& TocSidebarModel::cached() const {
    if (!m_cache) {
        std::optional<TocSidebarInputs> inputs;
        if (m_tab) {
            inputs = TocSidebarInputs::of(*m_tab);
        }
        m_cache = TocSidebarState::derive(inputs, m_query);
    }
    return *m_cache;
}

void TocSidebarModel::invalidate() {
    m_cache.reset();
}

// Reads the tab directly, sparing a caret move the copies of the sets that TocSidebarInputs::of()
// makes. Needs a tab.
std::uint64_t TocSidebarModel::cursor() const {
    if (m_tab->viewMode() == ViewMode::preview && m_tab->previewTopOffset()) {
        return *m_tab->previewTopOffset();
    }
    return m_tab->cursorOffset();
}

void TocSidebarModel::moveCursor() {
    // Without a cached state there is no former section to compare with, so the whole outline is
    // reported as changed.
    if (!m_cache) {
        emit outlineChanged();
        return;
    }
    if (m_cache->body == TocBody::outline && m_cache->placeCursor(cursor())) {
        emit currentSectionChanged();
    }
}

bool TocSidebarModel::followInPlace() {
    // A filtered outline is a copy (and a new title may bring a heading into
    // it, or out of it): derived afresh.
    if (!m_cache || m_cache->body != TocBody::outline || m_cache->isFiltering ||
        m_cache->outline != m_tab->sharedOutline()) {
        invalidate();
        emit outlineChanged();
        return false;
    }
    // An empty set leaves the expansion derived earlier, which holds the default level.
    if (!m_tab->tocExpanded().isEmpty()) {
        m_cache->expansion = m_tab->tocExpanded();
    }
    return true;
}

void TocSidebarModel::moveOutline(const std::vector<api::FfiTocShift>& shifts) {
    if (followInPlace()) {
        m_cache->placeCursor(cursor());
        emit outlineMoved(shifts);
    }
}

void TocSidebarModel::retitleOutline(const std::vector<TocOutline::Index>& headings) {
    if (followInPlace()) {
        m_cache->placeCursorAfterRetitle(cursor());
        emit outlineRetitled(headings);
    }
}

void TocSidebarModel::spliceOutline(const TocOutline::Splice& splice,
                                    const std::vector<TocOutline::Index>& retitled) {
    if (!followInPlace()) {
        return;
    }
    // Another count may call for the other kind of list, or none.
    const std::size_t count = m_cache->whole->headingCount();
    // filteredCount still holds the count from before the splice. Going from 399 to 400 headings
    // swaps the list for the large outline, and reaching 0 leaves nothing to show, so both derive
    // afresh; 10 to 12 is patched in place.
    const bool sameKind =
        count != 0 && (count < TocSidebarState::largeOutlineThreshold) ==
                          (m_cache->filteredCount < TocSidebarState::largeOutlineThreshold);
    if (!sameKind) {
        invalidate();
        emit outlineChanged();
        return;
    }
    m_cache->filteredCount = count;
    m_cache->placeCursorAfterRetitle(cursor());
    emit outlineSpliced(splice, retitled);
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
    // The tab offers only a toggle, so a report of the state it already has must be ignored, or it
    // would flip it.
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
    // The id and target are copied because the caller's may be gone by the time this runs. The
    // weak reference lets the tab close in between without being kept alive, and the move is then
    // dropped.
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
    // Signals of the former tab must stop first, or its edits would be applied to the state of the
    // new one.
    for (const QMetaObject::Connection& connection : m_tabConnections) {
        disconnect(connection);
    }
    m_tabConnections.clear();
    m_tab = tab;
    invalidate();
    if (m_tab) {
        DocumentTab* observed = m_tab.data();
        // These changes are not patched: the state is derived again on the next read.
        for (auto signal : {&DocumentTab::tocChanged, &DocumentTab::tocExpandedChanged,
                            &DocumentTab::foldedHeadingsChanged}) {
            m_tabConnections.append(connect(observed, signal, this, [this] {
                invalidate();
                emit outlineChanged();
            }));
        }
        m_tabConnections.append(
            connect(observed, &DocumentTab::tocMoved, this, &TocSidebarModel::moveOutline));
        m_tabConnections.append(
            connect(observed, &DocumentTab::tocRetitled, this, &TocSidebarModel::retitleOutline));
        m_tabConnections.append(connect(observed, &DocumentTab::tocAboutToSplice, this,
                                        [this](const TocOutline::Splice& splice) {
                                            // The same conditions as in followInPlace(), but
                                            // without dropping the cache, since the splice has not
                                            // happened yet. When they fail, no announcement is
                                            // made and spliceOutline() reports a full change
                                            // instead.
                                            if (m_cache && m_cache->body == TocBody::outline &&
                                                !m_cache->isFiltering &&
                                                m_cache->outline == m_tab->sharedOutline()) {
                                                emit outlineAboutToSplice(splice);
                                            }
                                        }));
        m_tabConnections.append(
            connect(observed, &DocumentTab::tocSpliced, this, &TocSidebarModel::spliceOutline));
        // The values cursor() chooses from: a change in any of them can move the current section.
        for (auto signal : {&DocumentTab::cursorOffsetChanged, &DocumentTab::viewModeChanged,
                            &DocumentTab::previewTopOffsetChanged}) {
            m_tabConnections.append(connect(observed, signal, this, &TocSidebarModel::moveCursor));
        }
    }
    emit activeTabChanged();
    emit outlineChanged();
}

} // namespace quillet::app
