// What the outline section of the sidebar shows, derived from the active tab,
// and the gestures it forwards to the tab. Its own state is the filter and
// the derived outline, kept until the outline, the filter or the expansion
// changes: a caret move only looks the current section up again, by binary
// search over the headings' offsets. Typing before headings only moves them:
// the tab keeps the moves pending in its outline (which the section and the
// outline's rows share); the current section and breadcrumb follow them at
// once.
#pragma once

#include "document/DocumentTab.h"
#include "document/TocExpansion.h"
#include "document/TocNode.h"
#include "document/TocOutline.h"
#include "workspace/Workspace.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

// Whether the section shows the outline or one of its empty states.
enum class TocBody { noTab, noHeadings, outline };
// What sits under the filter field.
enum class TocContent { noMatches, list, largeOutline };

// The tab values the section reads; none when the window has no tab.
struct TocSidebarInputs {
    // The tab's outline, shared with it; none reads as no headings.
    SharedTocOutline outline;
    QSet<QString> tocExpanded;
    std::uint64_t cursorOffset = 0;
    ViewMode viewMode = ViewMode::split;
    std::optional<std::uint64_t> previewTopOffset;
    QSet<std::uint64_t> foldedHeadings;

    static TocSidebarInputs of(const DocumentTab& tab);
};

// One row of the list: a heading shown at its depth.
struct TocRowItem {
    TocNode node;
    int depth = 0;
    bool isCurrent = false;
    bool isExpanded = false;
    // Its section is folded in the editor.
    bool isFolded = false;

    bool hasChildren() const { return !node.children.empty(); }
    bool operator==(const TocRowItem&) const = default;
};

struct TocSidebarState {
    // From this many headings in the filtered outline on, the large-outline
    // view replaces the list.
    static constexpr std::size_t largeOutlineThreshold = 400;

    TocBody body = TocBody::noTab;
    bool isFiltering = false;
    // The filtered outline, shared with the rows that show it (unfiltered,
    // the tab's own); none without headings.
    SharedTocOutline outline;
    // The whole outline, which the breadcrumb reads: the tab's.
    SharedTocOutline whole;
    std::size_t filteredCount = 0;
    std::optional<QString> currentSectionID;
    TocExpansion expansion;
    // Block ids of the headings folded in the editor.
    QSet<std::uint64_t> foldedHeadings;
    // The titles down to the current section, over the unfiltered outline, so
    // the breadcrumb names it even while the filter hides it.
    QStringList breadcrumbPath;
    // The heading of the whole outline the path leads to: its titles hold
    // while the outline only moves.
    std::optional<TocOutline::Index> breadcrumbHeading;
    TocContent content = TocContent::noMatches;

    QString emptyTitle() const;
    QString emptyMessage() const;
    // The path joined with " › "; empty when there is no path.
    QString breadcrumbText() const;
    // The filtered outline's tree (empty without one).
    std::vector<TocNode> filteredTree() const;
    // The rows the list shows: each node, then its children while expanded.
    std::vector<TocRowItem> listRows() const;

    static TocSidebarState derive(const std::optional<TocSidebarInputs>& inputs,
                                  const QString& query);
    // Sets the current section and the breadcrumb for the caret, as the
    // moves pending in the outlines leave them; returns whether either
    // changed.
    bool placeCursor(std::uint64_t cursor);
    // placeCursor() after headings of the whole outline took new titles:
    // the breadcrumb reads its titles again.
    void placeCursorAfterRetitle(std::uint64_t cursor);
};

class TocSidebarModel : public QObject {
    Q_OBJECT
public:
    explicit TocSidebarModel(Workspace& workspace, QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    void clearQuery() { setQuery(QString()); }
    // Shown while the field holds any character, blanks included.
    bool showsClearButton() const { return !m_query.isEmpty(); }

    // The state with every move applied.
    const TocSidebarState& state() const;
    // What state() shows, without applying pending moves.
    TocContent content() const { return cached().content; }
    std::size_t filteredCount() const { return cached().filteredCount; }
    // The outline state() shows, without applying pending moves; null when
    // none is shown.
    const TocOutline* outline() const { return cached().outline.get(); }
    // The current section and breadcrumb, without copying the outline.
    const std::optional<QString>& currentSectionID() const;
    QString breadcrumbText() const;

    // Scrolls the panes to the heading.
    void jump(const TocNode& node);
    // The list's disclosure button.
    void toggleExpanded(const QString& id);
    // The large-outline view reports the state a node should have.
    void setExpanded(const QString& id, bool expanded);
    // Folds or unfolds the heading's section in the editor.
    void toggleFold(const TocNode& node);
    // Renames the heading in place (the workspace trims the draft and plans
    // the rename at the heading's offset of the moment).
    void renameHeading(const TocNode& node, const QString& draft);
    // A row dropped on the target row: on the next turn of the event loop
    // (the drop rebuilds the rows it came from), the section of the heading
    // with the dragged id moves so it starts where the target starts, in the
    // tab of the moment of the drop. Text that names no heading of the
    // outline does nothing.
    void dropSection(const QString& draggedID, const TocNode& target);

signals:
    void queryChanged();
    // Another tab (or none) became the active one; outlineChanged follows.
    void activeTabChanged();
    // Any value the section derives from may have changed.
    void outlineChanged();
    // Only the current section or the breadcrumb changed (the caret moved).
    void currentSectionChanged();
    // Only offsets and ids moved, by the shifts in turn (typing before
    // headings): the titles, shape and what is shown are the same; the
    // current section may have changed.
    void outlineMoved(const TocShifts& shifts);
    // Only the titles (and maybe offsets) of these headings of the outline
    // shown changed, in place (typing in them); the breadcrumb and the
    // current section follow.
    void outlineRetitled(const std::vector<TocOutline::Index>& headings);
    // Headings are about to come or go in the outline shown, in place:
    // outlineSpliced follows, or outlineChanged when what is shown changes
    // otherwise (its kind of list, say).
    void outlineAboutToSplice(const TocOutline::Splice& splice);
    // Headings came or went in the outline shown, in place, and the retitled
    // ones took new titles (see DocumentTab::tocSpliced); the breadcrumb and
    // the current section follow.
    void outlineSpliced(const TocOutline::Splice& splice,
                        const std::vector<TocOutline::Index>& retitled);

private:
    void followActiveTab();
    void invalidate();
    const TocSidebarState& cached() const;
    std::uint64_t cursor() const;
    void moveCursor();
    // Follows the tab's outline moved by the shifts (pending in it) instead
    // of deriving it again.
    void moveOutline(const std::vector<api::FfiTocShift>& shifts);
    // Follows headings of the tab's outline retitled in place.
    void retitleOutline(const std::vector<TocOutline::Index>& headings);
    // Follows headings that came or went in the tab's outline, in place.
    void spliceOutline(const TocOutline::Splice& splice,
                       const std::vector<TocOutline::Index>& retitled);
    // Takes the tab's expanded set when the section shows the tab's own
    // outline, which changed in place; otherwise derives the section afresh
    // and returns false.
    bool followInPlace();

    Workspace& m_workspace;
    QString m_query;
    Workspace::TabPointer m_tab;
    QList<QMetaObject::Connection> m_tabConnections;
    mutable std::optional<TocSidebarState> m_cache;
};

} // namespace quillet::app
