// The outline's tree: a tree view over a TocOutlineModel, for outlines of
// any length, in one of two kinds of rows.
//
// A short outline's rows (Rows::list) show, indented by their depth, a
// disclosure chevron when the heading has children (with its own menu to
// fold the section), else a button that folds the section in the editor;
// then the title, faint while folded. A double click or the menu's "Rename"
// renames a heading in place (Return commits, Escape cancels); a row dragged
// onto another moves its section there; the tab's expanded set is applied
// whenever it changes.
//
// A large outline's rows (Rows::large) keep only the disclosure chevrons:
// no fold buttons, folded styling, menus, renaming or dragging, and their
// expansion is the view's own, the tab's set applied only when the rows are
// rebuilt.
//
// In both a click jumps to the heading, the current section and the hovered
// row are shaded, and expansions the view makes itself are never reported as
// the user's.
#pragma once

#include "document/TocExpansion.h"
#include "sidebar/TocOutlineModel.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QSet>
#include <QTreeView>
#include <optional>

class QLineEdit;
class QMenu;
class QVariantAnimation;

namespace quillet::app {

class TocOutlineView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int indentPerLevel = 14;

    // The kind of rows shown (see above).
    enum class Rows { list, large };

    explicit TocOutlineView(QWidget* parent = nullptr);

    TocOutlineModel& outlineModel() { return m_model; }

    // Shows the filtered outline with its current section and the headings
    // folded in the editor, as `rows`, and applies the expanded set as their
    // kind says (on the first update in any case).
    void showOutline(std::shared_ptr<const TocOutline> outline,
                     const std::optional<QString>& currentID, const TocExpansion& expansion,
                     const QSet<std::uint64_t>& foldedHeadings = {}, Rows rows = Rows::large);
    // The outline shown only moved (by moves pending in it: offsets and
    // ids): the rows follow without being rebuilt. Returns false, doing
    // nothing, when the rows shown are not of that outline.
    bool moveOutline(const TocOutline& outline, const std::optional<QString>& currentID);
    // Headings of the outline shown took new titles in place: their rows
    // repaint and, as on any new title, the expanded set applies again
    // (unless the rows show it already). Returns false, doing nothing, when
    // the rows shown are not of that outline.
    bool retitleOutline(const TocOutline& outline, const std::vector<TocOutline::Index>& headings,
                        const std::optional<QString>& currentID, const TocExpansion& expansion);
    // Headings are about to come or go in the outline shown, in place.
    // Returns false, doing nothing, when the rows shown are not of that
    // outline.
    bool aboutToSpliceOutline(const TocOutline& outline, const TocOutline::Splice& splice);
    // Headings came or went in the outline shown (after
    // aboutToSpliceOutline): the rows follow without being rebuilt, each
    // keeping its expansion; the new headings' rows, and the row before them
    // when it gained its first children, are expanded as `expansion` says (a
    // short list applies it whole when it changed). Returns false, doing nothing, when
    // no splice of that outline was announced.
    bool spliceOutline(const TocOutline& outline, const TocOutline::Splice& splice,
                       const std::vector<TocOutline::Index>& retitled,
                       const std::optional<QString>& currentID, const TocExpansion& expansion);
    // Drops the rows and any open rename: the next showOutline rebuilds.
    void clearOutline();
    // Moves the current section's shading and scrolls it into sight, unless
    // the pointer is over the view (the user reading or scrolling it) or the
    // row is hidden in a collapsed heading.
    void showCurrent(const std::optional<QString>& id);

    // Where the row's disclosure chevron or fold button sits.
    QRect controlRect(const QModelIndex& index) const;
    // Whether the rows offer folding, renaming and dragging.
    bool hasRowActions() const { return m_rows == Rows::list; }
    // The chevron's turn: 0 collapsed (pointing right), 90 expanded.
    qreal chevronAngle(const QModelIndex& index) const;
    // The row the pointer rests on.
    QModelIndex hoveredIndex() const { return m_hovered; }
    // The row a heading is dragged over: its section would land above it.
    QModelIndex dropTarget() const { return m_dropTarget; }

    // The menus as they would pop up; the caller owns them. A row's menu has
    // the fold item and "Rename", its chevron's the fold item alone.
    QMenu* makeContextMenu(const QModelIndex& index);
    QMenu* makeDisclosureMenu(const QModelIndex& index);

    // In-place renaming: the field opens over the title, holding it.
    void startRename(const QModelIndex& index);
    bool isRenaming() const { return m_rename.has_value(); }
    // The row being renamed; invalid when none.
    QModelIndex renamingIndex() const;
    QLineEdit* renameField() const;
    void commitRename();
    void cancelRename();

signals:
    void jumpRequested(const TocNode& node);
    // The user expanded (true) or collapsed (false) the heading.
    void expansionToggled(const QString& id, bool expanded);
    void foldRequested(const TocNode& node);
    void renameRequested(const TocNode& node, const QString& draft);
    // Text dropped on a row: the id of the dragged heading, or anything.
    void sectionDropped(const QString& draggedID, const TocNode& target);

protected:
    // The rows are drawn here, not by QTreeView's paint, which asks the
    // window system where the pointer is on every paint (a round trip to
    // the X server per key typed in a heading) for branch hovers the rows
    // never show.
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A row whose current mark changed is repainted whole: its shading
    // reaches left of the item, under the indentation the view's own update
    // leaves out.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    // An open rename: its row and heading id, and the draft, kept across
    // rebuilds that keep the heading.
    struct Rename {
        QPersistentModelIndex index;
        QString id;
        QString draft;
    };

    void applyExpansion(const TocExpansion& expansion);
    void reportExpansion(const QModelIndex& index, bool expanded);
    // Drops the press a click or a drag would start from.
    void forgetPress();
    // The row under a left-button event, invalid for any other button or
    // when the event landed on the row's control, which it then pressed (a
    // control takes a double click's second click as a click, as a button
    // would); the event is taken and any earlier press forgotten.
    QModelIndex leftButtonRow(QMouseEvent* event);
    void pressControl(const QModelIndex& index);
    void turnChevron(const QModelIndex& index, bool expanded);
    void setHovered(const QModelIndex& index);
    void setDropTarget(const QModelIndex& index);
    void updateWholeRow(const QModelIndex& index);
    void selectCurrent();
    QAction* addFoldItem(QMenu* menu, const QModelIndex& index);
    void startDrag(const QModelIndex& index);
    // Keeps an open rename on its heading after the rows changed: reopened
    // after a rebuild, closed when the heading is gone or took another id.
    void followRename();
    void openRenameField(const QModelIndex& index, const QString& draft);
    void closeRenameField();

    TocOutlineModel m_model;
    Rows m_rows = Rows::large;
    bool m_applyingExpansion = false;
    std::optional<TocExpansion> m_appliedExpansion;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_dropTarget;
    QPersistentModelIndex m_pressed;
    std::optional<QPoint> m_pressedAt;
    std::optional<Rename> m_rename;
    // The chevron turning now, and its angle.
    QPersistentModelIndex m_turning;
    // Whether the heading before a splice under way had no children.
    bool m_leafBeforeSplice = false;
    qreal m_turningAngle = 0;
    QVariantAnimation* m_turn = nullptr;
};

} // namespace quillet::app
