// The large outline: a tree view over a TocOutlineModel for outlines too
// long for the list of rows. It shows the same tree with its own disclosure
// triangles and none of the rows' extras (no folding, renaming or dragging):
// a click jumps to the heading, the current section and the hovered row are
// shaded. The tab's expanded set is applied only when the rows are rebuilt;
// expansions the view makes itself are never reported as the user's.
#pragma once

#include "sidebar/TocOutlineModel.h"

#include <QPersistentModelIndex>
#include <QSet>
#include <QTreeView>

namespace quillet::app {

class TocOutlineView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int indentPerLevel = 14;

    explicit TocOutlineView(QWidget* parent = nullptr);

    TocOutlineModel& outlineModel() { return m_model; }

    // Shows the filtered outline with its current section; the expanded set
    // is applied when the outline's signature changed (or on the first
    // update), and left alone otherwise.
    void showOutline(const std::vector<TocNode>& nodes, const std::optional<QString>& currentID,
                     const QSet<QString>& expandedIDs);
    // The outline shown, of `headings` rows, only moved by the shifts
    // (offsets and ids): the rows follow without being rebuilt. Returns
    // false, doing nothing, when the rows shown are not of that outline.
    bool moveOutline(const TocShifts& shifts, const std::optional<QString>& currentID,
                     std::size_t headings);
    // Drops the rows: the next showOutline rebuilds.
    void clearOutline();
    // Scrolls the current section's row into sight, unless the pointer is
    // over the view (the user reading or scrolling it) or the row is hidden
    // in a collapsed heading.
    void revealCurrent();

signals:
    void jumpRequested(const TocNode& node);
    // The user expanded (true) or collapsed (false) the heading.
    void expansionToggled(const QString& id, bool expanded);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A row whose current mark changed is repainted whole: its shading
    // reaches left of the item, under the indentation the view's own update
    // leaves out.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void applyExpansion(const QSet<QString>& expandedIDs);
    void reportExpansion(const QModelIndex& index, bool expanded);
    void setHovered(const QModelIndex& index);
    void updateWholeRow(const QModelIndex& index);

    TocOutlineModel m_model;
    bool m_applyingExpansion = false;
    QPersistentModelIndex m_hovered;
};

} // namespace quillet::app
