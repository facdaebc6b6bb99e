// One heading of the outline list, indented by its depth: a disclosure
// chevron when it has children (with its own menu to fold the section), else
// a button that folds the section in the editor; then its title, faint while
// folded. A click jumps to the heading, a double click or the menu's
// "Rename" renames it in place (Return commits, Escape cancels), and the row
// can be dragged onto another row to move its section there. The current
// section's row is shaded, a hovered one faintly.
#pragma once

#include "sidebar/TocSidebarModel.h"
#include "support/ElidedLabel.h"

#include <QPoint>
#include <QWidget>
#include <optional>

class QLineEdit;
class QMenu;

namespace quillet::app {

class ChevronButton;
class PlainButton;

// The title of a row, as one accessible element: named by the title, valued
// "Heading level N", selected while its row is the current section.
class TocRowTitle : public ElidedLabel {
    Q_OBJECT
public:
    using ElidedLabel::ElidedLabel;

    QString accessibleValue() const { return m_value; }
    bool isSelected() const { return m_selected; }
    void setAccessibleState(const QString& value, bool selected);

private:
    QString m_value;
    bool m_selected = false;
};

class TocRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 22;
    static constexpr int indentPerDepth = 14;

    explicit TocRowView(const TocRowItem& item, QWidget* parent = nullptr);

    const TocRowItem& item() const { return m_item; }
    // A new state of the same heading (its id is the row's key).
    void setItem(const TocRowItem& item);

    // The chevron of a heading with children; hidden otherwise.
    ChevronButton* disclosure() const { return m_disclosure; }
    // The fold button of a heading without children; hidden otherwise.
    PlainButton* foldButton() const { return m_foldButton; }
    TocRowTitle* titleLabel() const { return m_title; }
    QString title() const { return m_item.node.title; }
    // Lit: the pointer is on the row (see PointerHover.h).
    bool isHovered() const;
    // A heading is dragged over the row: its section would land above this
    // one, where the row draws a line.
    bool isDropTarget() const { return m_dropTarget; }

    // The menus as they would pop up; the caller owns them. The row's menu
    // has the fold item and "Rename", the chevron's the fold item alone.
    QMenu* makeContextMenu();
    QMenu* makeDisclosureMenu();

    // In-place renaming: the field opens holding the title.
    bool isRenaming() const { return m_renaming; }
    QLineEdit* renameField() const { return m_renameField; }
    void startRename();
    void commitRename();
    void cancelRename();

signals:
    void jumpRequested(const TocNode& node);
    void toggleRequested(const QString& id);
    void foldRequested(const TocNode& node);
    void renameRequested(const TocNode& node, const QString& draft);
    // Text dropped on the row: the id of the dragged heading, or anything.
    void sectionDropped(const QString& draggedID, const TocNode& target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showItem();
    void setRenaming(bool renaming);
    QAction* addFoldItem(QMenu* menu);
    void startDrag();
    void setDropTarget(bool target);

    TocRowItem m_item;
    ChevronButton* m_disclosure = nullptr;
    PlainButton* m_foldButton = nullptr;
    TocRowTitle* m_title = nullptr;
    QLineEdit* m_renameField = nullptr;
    bool m_hovered = false;
    bool m_dropTarget = false;
    bool m_renaming = false;
    std::optional<QPoint> m_pressedAt;
};

} // namespace quillet::app
