// The outline section of the sidebar over a TocSidebarModel of its own (the
// filter lives as long as this view): the empty state, or the breadcrumb,
// the filter field with its clear button, a divider and the content ("No
// matches", the list of heading rows, or, from the large-outline threshold
// on, the large outline). Rows are matched to headings by id across redraws,
// so a row keeps its hover and an open rename while its heading keeps its id.
#pragma once

#include "sidebar/TocSidebarModel.h"
#include "support/KeyedRowList.h"

#include <QList>
#include <QScrollArea>
#include <QWidget>
#include <memory>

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
class TocRowView;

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
    QWidget* list() const { return m_list; }
    TocOutlineView* largeOutline() const { return m_largeOutline; }
    // The rows in order.
    QList<TocRowView*> rows() const;
    // The row of the heading with the id, or null.
    TocRowView* row(const QString& id) const;
    // The page the content stack shows.
    QWidget* shownContent() const;

private:
    QWidget* buildOutlineColumn();
    void refresh();
    // refresh() for an outline that only moved: no reading of titles.
    void moveRows(const TocShifts& shifts);
    void showBreadcrumb(const QString& breadcrumb);
    // The caret moved: the highlight and the breadcrumb follow, nothing else.
    void showCurrentSection();
    void showRows(const TocSidebarState& state);
    TocRowView* makeRow(const TocRowItem& item);

    TocSidebarModel m_model;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyPage = nullptr;
    SidebarEmptyState* m_emptyState = nullptr;
    QWidget* m_outline = nullptr;
    QWidget* m_breadcrumbPlace = nullptr;
    ElidedLabel* m_breadcrumb = nullptr;
    QLineEdit* m_filterField = nullptr;
    QToolButton* m_clearButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_noMatches = nullptr;
    QScrollArea* m_list = nullptr;
    std::unique_ptr<KeyedRowList<QString, TocRowView>> m_rows;
    TocOutlineView* m_largeOutline = nullptr;
};

} // namespace quillet::app
