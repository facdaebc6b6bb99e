// The backlinks section of the sidebar over a BacklinksSidebarModel of its
// own: an empty state in the middle ("No workspace", "No document", "No
// backlinks") or the list of links to the active document, one BacklinkRow
// each, made as they scroll into view. The links are asked for when the
// section is made.
#pragma once

#include "sidebar/BacklinksSidebarModel.h"
#include "sidebar/SidebarEmptyState.h"
#include "sidebar/SidebarWidgets.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillet::app {

class ElidedLabel;
class LineLimitedLabel;
class Workspace;

// One link: the linking file's path and "L" with the line, then up to two
// lines of the text around the link.
class BacklinkRow : public SidebarRowButton {
    Q_OBJECT
public:
    explicit BacklinkRow(const Backlink& link, QWidget* parent = nullptr);

    const Backlink& link() const { return m_link; }
    ElidedLabel* pathLabel() const { return m_path; }
    QLabel* lineLabel() const { return m_line; }
    LineLimitedLabel* contextLabel() const { return m_context; }

private:
    Backlink m_link;
    ElidedLabel* m_path;
    QLabel* m_line;
    LineLimitedLabel* m_context;
};

class BacklinksSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit BacklinksSidebarView(Workspace& workspace, QWidget* parent = nullptr);

    BacklinksSidebarModel& model() { return m_model; }
    SidebarEmptyState* emptyState() const { return m_emptyState; }
    QScrollArea* list() const { return m_list; }
    // The rows made so far, in the order of the links.
    QList<BacklinkRow*> rows() const { return m_rows; }

private:
    void refresh();
    void showRows(const std::vector<Backlink>& links);
    void makeRows(int count);

    BacklinksSidebarModel m_model;
    QWidget* m_emptyPage = nullptr;
    SidebarEmptyState* m_emptyState = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<BacklinkRow*> m_rows;
    std::vector<Backlink> m_shownLinks;
};

} // namespace quillet::app
