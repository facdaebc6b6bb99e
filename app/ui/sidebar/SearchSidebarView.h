// The search section of the sidebar over a SearchSidebarModel of its own
// (the query and hits live as long as this view). Without a searchable
// folder it shows only "No workspace"; otherwise the field, the indexing
// line, a divider and the results: a prompt or "No matches" (the block then
// sits in the vertical middle), or the list of hits with "Load more" (the
// field then sits at the top).
#pragma once

#include "sidebar/SearchSidebarModel.h"
#include "sidebar/SidebarEmptyState.h"
#include "sidebar/SidebarWidgets.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quillet::app {

class ElidedLabel;
class LineLimitedLabel;
class PlainButton;
class Workspace;

// One hit: its path, the heading of its section (when it has one) and up to
// two lines of snippet.
class SearchHitRow : public SidebarRowButton {
    Q_OBJECT
public:
    explicit SearchHitRow(const SearchHit& hit, QWidget* parent = nullptr);

    const SearchHit& hit() const { return m_hit; }
    ElidedLabel* pathLabel() const { return m_path; }
    // Hidden when the heading is absent or empty.
    ElidedLabel* headingLabel() const { return m_heading; }

private:
    SearchHit m_hit;
    ElidedLabel* m_path;
    ElidedLabel* m_heading;
    LineLimitedLabel* m_snippet;
};

class SearchSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SearchSidebarView(Workspace& workspace, QWidget* parent = nullptr);

    SearchSidebarModel& model() { return m_model; }
    // What tests read.
    QLineEdit* field() const { return m_field; }
    QLabel* statusLine() const { return m_status; }
    // "No workspace", shown alone while searching is not possible.
    SidebarEmptyState* noWorkspace() const { return m_noWorkspace; }
    // The prompt or "No matches" under the divider.
    SidebarEmptyState* placeholder() const { return m_placeholder; }
    QScrollArea* list() const { return m_list; }
    // The rows made so far (they are made as they scroll into view).
    QList<SearchHitRow*> rows() const { return m_rows; }
    PlainButton* loadMoreButton() const { return m_loadMore; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshStatus();
    void refreshResults();
    void showRows();
    void makeRows(int count);

    SearchSidebarModel m_model;
    QWidget* m_noWorkspacePage = nullptr;
    SidebarEmptyState* m_noWorkspace = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QSpacerItem* m_above = nullptr;
    QSpacerItem* m_below = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_status = nullptr;
    SidebarEmptyState* m_placeholder = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<SearchHitRow*> m_rows;
    PlainButton* m_loadMore = nullptr;
    bool m_hasAppeared = false;
};

} // namespace quillet::app
