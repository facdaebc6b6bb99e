// What the outline section of the sidebar shows, derived afresh from the
// active tab on every change (nothing about the outline is cached), and the
// gestures it forwards to the tab. The only state of its own is the filter.
#pragma once

#include "document/DocumentTab.h"
#include "document/TocNode.h"
#include "workspace/Workspace.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

// Whether the section shows the outline or one of its empty states.
enum class TocBody { noTab, noHeadings, outline };
// What sits under the filter field.
enum class TocContent { noMatches, list, largeOutline };

// The tab values the section reads; none when the window has no tab.
struct TocSidebarInputs {
    std::vector<api::FfiTocItem> toc;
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
    std::vector<TocNode> filteredTree;
    std::size_t filteredCount = 0;
    std::optional<QString> currentSectionID;
    QSet<QString> expandedIDs;
    // Block ids of the headings folded in the editor.
    QSet<std::uint64_t> foldedHeadings;
    // The titles down to the current section, over the unfiltered outline, so
    // the breadcrumb names it even while the filter hides it.
    QStringList breadcrumbPath;
    TocContent content = TocContent::noMatches;

    QString emptyTitle() const;
    QString emptyMessage() const;
    // The path joined with " › "; empty when there is no path.
    QString breadcrumbText() const;
    // The rows the list shows: each node, then its children while expanded.
    std::vector<TocRowItem> listRows() const;

    static TocSidebarState derive(const std::optional<TocSidebarInputs>& inputs,
                                  const QString& query);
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

    TocSidebarState state() const;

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

private:
    void followActiveTab();

    Workspace& m_workspace;
    QString m_query;
    Workspace::TabPointer m_tab;
    QList<QMetaObject::Connection> m_tabConnections;
};

} // namespace quillet::app
