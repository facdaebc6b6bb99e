// The outline section of the sidebar over a TocSidebarModel of its own (the
// filter lives as long as this view): the empty state, or the breadcrumb,
// the filter field with its clear button, a divider and the content ("No
// matches", the list of heading rows, or, from the large-outline threshold
// on, a plain flat list of every heading).
#pragma once

#include "TocSidebarModel.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillet::app {

class Workspace;
class TocRowView;

class TocSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit TocSidebarView(Workspace& workspace, QWidget* parent = nullptr);

    TocSidebarModel& model() { return m_model; }

    // What tests and the accessibility tree read.
    QWidget* emptyState() const { return m_emptyState; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptyMessage() const { return m_emptyMessage; }
    QLabel* breadcrumb() const { return m_breadcrumb; }
    QLineEdit* filterField() const { return m_filterField; }
    QToolButton* clearButton() const { return m_clearButton; }
    QLabel* noMatches() const { return m_noMatches; }
    QWidget* list() const { return m_list; }
    QListWidget* largeOutline() const { return m_largeOutline; }
    QList<TocRowView*> rows() const { return m_rows; }
    // The page the content stack shows.
    QWidget* shownContent() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildOutlineColumn();
    void refresh();
    void showBreadcrumb();
    void showRows(const TocSidebarState& state);
    void showLargeOutline(const TocSidebarState& state);

    TocSidebarModel m_model;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMessage = nullptr;
    QWidget* m_outline = nullptr;
    QLabel* m_breadcrumb = nullptr;
    QString m_breadcrumbText;
    QLineEdit* m_filterField = nullptr;
    QToolButton* m_clearButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_noMatches = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<TocRowView*> m_rows;
    // The rows shown, without their current flags: a redraw that changes
    // only the current section keeps the row widgets.
    std::vector<TocRowItem> m_shownRows;
    QWidget* m_largePage = nullptr;
    QListWidget* m_largeOutline = nullptr;
    std::vector<TocNode> m_largeNodes;
};

} // namespace quillet::app
