// The documents section of the sidebar over a DocumentsSidebarModel: in a
// scroll view, the "Currently Open" and "Recently Opened" groups, each a
// header and its rows or its empty text. Rows are matched to tabs by id and
// to recent files by path across redraws.
#pragma once

#include "sidebar/DocumentsSidebarModel.h"
#include "sidebar/SidebarWidgets.h"
#include "support/KeyedRowList.h"

#include <QWidget>
#include <array>
#include <memory>

class QLabel;

namespace quillet::app {

class ElidedLabel;
class Workspace;

// One file: its symbol, its name cut in the middle, and the accent dot while
// an open document has unsaved changes; the active tab's row is tinted.
class DocumentRowButton : public SidebarRowButton {
    Q_OBJECT
public:
    explicit DocumentRowButton(QWidget* parent = nullptr);

    const DocumentRow& row() const { return m_row; }
    void setRow(const DocumentRow& row);
    QLabel* icon() const { return m_icon; }
    ElidedLabel* nameLabel() const { return m_name; }
    QWidget* unsavedDot() const { return m_dot; }

    // "Edited" or "Saved" for an open document; selected while active.
    QString accessibleValue() const override { return m_row.accessibleValue(); }
    bool isAccessibleSelected() const override { return m_row.isActive; }

private:
    DocumentRow m_row;
    QLabel* m_icon;
    ElidedLabel* m_name;
    QWidget* m_dot;
};

class DocumentsSidebarView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentsSidebarView(Workspace& workspace, QWidget* parent = nullptr);
    ~DocumentsSidebarView() override;

    DocumentsSidebarModel& model() { return m_model; }

    struct GroupView {
        SidebarHeader* header = nullptr;
        QLabel* emptyText = nullptr;
        std::unique_ptr<KeyedRowList<QString, DocumentRowButton>> rows;
    };
    // Open documents, then recent files.
    const std::array<GroupView, 2>& groupViews() const { return m_groups; }
    // The row buttons of a group, in order.
    QList<DocumentRowButton*> rows(int group) const;

private:
    void refresh();

    DocumentsSidebarModel m_model;
    std::array<GroupView, 2> m_groups;
};

} // namespace quillet::app
