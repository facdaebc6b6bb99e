// The outline section of the sidebar over a TocSidebarModel of its own (the
// filter lives as long as this view): the empty state, or the breadcrumb,
// the filter field with its clear button, a divider and the content ("No
// matches", or the outline's tree). Below the large-outline threshold the
// tree shows the list's rows, whose expansion follows the tab's expanded set;
// from it on, the large outline's plainer rows, which keep their own.
#pragma once

#include "sidebar/TocSidebarModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillet::app {

class ElidedLabel;
class SidebarEmptyState;
class Workspace;
class TocOutlineView;

class TocSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit TocSidebarView(Workspace& workspace, QWidget* parent = nullptr);

    TocSidebarModel& model() { return m_model; }

    // What tests and the accessibility tree read.
    SidebarEmptyState* emptyState() const { return m_emptyState; }
    ElidedLabel* breadcrumb() const { return m_breadcrumb; }
    QLineEdit* filterField() const { return m_filterField; }
    QToolButton* clearButton() const { return m_clearButton; }
    QLabel* noMatches() const { return m_noMatches; }
    TocOutlineView* outline() const { return m_tree; }
    // The page the content stack shows.
    QWidget* shownContent() const;

protected:
    // Hidden (the sidebar put away), the outline's rows are dropped: they
    // cost memory per heading. Shown again, they are made afresh.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildOutlineColumn();
    void refresh();
    // Whether the section shows the rows of the model's outline, which can
    // follow moves and new titles in place.
    bool showsOutlineRows() const;
    // refresh() for an outline that only moved: no reading of titles.
    void moveRows();
    // refresh() for headings retitled in place: only their rows change.
    void retitleRows(const std::vector<TocOutline::Index>& headings);
    // refresh() for headings that came or went in place: the rows follow.
    void spliceRows(const TocOutline::Splice& splice,
                    const std::vector<TocOutline::Index>& retitled);
    void showBreadcrumb(const QString& breadcrumb);
    // The caret moved: the highlight and the breadcrumb follow, nothing else.
    void showCurrentSection();
    // The user expanded or collapsed a heading in the tree.
    void recordExpansion(const QString& id, bool expanded);

    TocSidebarModel m_model;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyPage = nullptr;
    SidebarEmptyState* m_emptyState = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_breadcrumbPlace = nullptr;
    ElidedLabel* m_breadcrumb = nullptr;
    QLineEdit* m_filterField = nullptr;
    QToolButton* m_clearButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_noMatches = nullptr;
    TocOutlineView* m_tree = nullptr;
    // The rows were dropped on hiding: nothing is shown until shown again.
    bool m_rowsDropped = false;
};

} // namespace quillet::app
