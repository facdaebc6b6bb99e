// Tables wider than the column: each scrolls on its own, with its own
// indicator, by wheel, drag and the caret; and the mouse forwarded to the
// text under the scrolled tables.
#include "preview/PreviewView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextTable>
#include <QWheelEvent>
#include <algorithm>

namespace quillet::app {

namespace m = previewMetrics;

// Returns the tables too wide for the column that meet area, top to bottom, all in document
// coordinates. Blocks without overflow are left out, so the other methods can divide by a table's
// overflow.
std::vector<PreviewView::WideTable> PreviewView::wideTables(const QRectF& area) const {
    std::vector<WideTable> tables;
    const auto& blocks = m_builder.blocks();
    // The binary search relies on m_frames being ordered from top to bottom. It skips the blocks
    // that end above area, and the loop stops at the first one that starts below it.
    const auto first =
        std::partition_point(m_frames.begin(), m_frames.end(),
                             [&](const auto& entry) { return entry.second.bottom() < area.top(); });
    for (auto entry = first; entry != m_frames.end() && entry->second.top() <= area.bottom();
         ++entry) {
        const std::size_t i = entry->first;
        // A frame whose index is past the current blocks has nothing to look up, so the walk ends
        // there.
        if (i >= blocks.size()) {
            break;
        }
        const double overflow = m_builder.tableOverflow(i);
        const std::vector<QTextTable*>& grids = m_builder.grids(i);
        if (overflow <= 0 || grids.empty()) {
            continue;
        }
        // One block may hold several grids. Uniting the first and the last gives the height of the
        // whole block.
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        const QRectF laidOut =
            layout->frameBoundingRect(grids.front()) | layout->frameBoundingRect(grids.back());
        // A table ending exactly at the top of area is out, while one starting exactly at its
        // bottom is in. This lets an area of zero height, as wideTableAt passes, find the table
        // that starts on that very line.
        if (laidOut.bottom() <= area.top() || laidOut.top() > area.bottom()) {
            continue;
        }
        // The indicator belongs under the last row of the last grid. Cells of one row can end at
        // different heights, so the lowest text bottom plus padding counts.
        const QTextTable* table = grids.back();
        double rowsBottom = laidOut.top();
        // Each cell's last block, found by its position: a cursor put there
        // would work out its x in the line for nothing, at every paint.
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(table->rows() - 1, column);
            rowsBottom = std::max(
                rowsBottom,
                layout->blockBoundingRect(document()->findBlock(cell.lastPosition())).bottom() +
                    cell.format().toTableCellFormat().bottomPadding());
        }
        tables.push_back({i, blocks[i].block.id, laidOut, rowsBottom, overflow});
    }
    return tables;
}

// Takes a document y, not a viewport one. The range is half open: the table's top line belongs to
// it, the line at bandBottom does not.
std::optional<PreviewView::WideTable> PreviewView::wideTableAt(double y) const {
    for (const WideTable& table : wideTables(QRectF(0, y, 1, 0))) {
        if (table.laidOut.top() <= y && y < bandBottom(table)) {
            return table;
        }
    }
    return std::nullopt;
}

// The track spans the column and takes no account of the table's offset, so it stays put while the
// table moves above it.
QRectF PreviewView::indicatorTrack(const WideTable& table) const {
    return QRectF(m_columnLeft, table.rowsBottom + m::tableIndicatorGap, m_columnWidth,
                  m::tableIndicatorHeight);
}

// The band ends one gap below the track, as the track starts one gap below the rows.
double PreviewView::bandBottom(const WideTable& table) const {
    return indicatorTrack(table).bottom() + m::tableIndicatorGap;
}

// The thumb's share of the track is the column's share of the full table width. With a column of
// 600 and an overflow of 200 it is 600 * 600 / 800 = 450 wide. At offset 100 it starts (600 - 450)
// * 100 / 200 = 75 from the left, and at offset 200 it touches the right end.
QRectF PreviewView::indicatorThumb(const WideTable& table) const {
    const QRectF track = indicatorTrack(table);
    const double width = track.width() * track.width() / (track.width() + table.overflow);
    const double offset = m_model.tableScroll().offset(table.id);
    return QRectF(track.left() + (track.width() - width) * offset / table.overflow, track.top(),
                  width, track.height());
}

// As wide as the exposed area rather than the column, so that filling it also covers what was
// painted beside the column.
QRectF PreviewView::tableBand(const WideTable& table, const QRectF& exposed) const {
    return QRectF(exposed.left(), table.laidOut.top(), exposed.width(),
                  bandBottom(table) - table.laidOut.top());
}

// Works in document coordinates, like exposed and the tables. For each table the order matters:
// fill the band, draw the table over it, then the indicator on top.
void PreviewView::paintWideTables(QPainter& painter, const QRectF& exposed,
                                  const std::vector<WideTable>& tables,
                                  const std::vector<QTextCursor>& selection) const {
    if (tables.empty()) {
        return;
    }
    const PreviewStyle& style = m_builder.style();
    QAbstractTextDocumentLayout::PaintContext context = selectionContext(selection);
    const QColor background = viewport()->palette().color(viewport()->backgroundRole());
    for (const WideTable& table : tables) {
        // The text browser leaves the band to this (but for its edges'
        // pixels): the table is drawn at its offset inside the column.
        const QRectF band = tableBand(table, exposed);
        const double height = band.height();
        painter.fillRect(band, background);
        const double offset = m_model.tableScroll().offset(table.id);
        // Only the exposed part: a long table's rows out of it are not drawn.
        const QRectF shown =
            QRectF(m_columnLeft, table.laidOut.top(), m_columnWidth, height) & exposed;
        painter.save();
        // The clip is set before the translation, so it stays on the column while the table slides
        // under it. Intersecting keeps whatever clip the painter already had.
        painter.setClipRect(shown, Qt::IntersectClip);
        // The layout draws the table where it was laid out. With an offset of 50 everything lands
        // 50 px further left, so the context's clip has to move 50 px right to name the same
        // visible part.
        painter.translate(-offset, 0);
        context.clip = shown.translated(offset, 0);
        document()->documentLayout()->draw(&painter, context);
        painter.restore();

        const double radius = m::tableIndicatorHeight / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.withOpacity(0.05));
        painter.drawRoundedRect(indicatorTrack(table), radius, radius);
        // The thumb is darker while it is being dragged, which is why the release asks for a
        // repaint.
        painter.setBrush(
            style.withOpacity(m_indicatorDrag && m_indicatorDrag->id == table.id ? 0.35 : 0.2));
        painter.drawRoundedRect(indicatorThumb(table), radius, radius);
    }
}

// Turns a viewport point into a document point by adding the scroll bars' values. Table offsets
// are not part of it; layoutPoint adds those.
QPointF PreviewView::columnPoint(const QPointF& viewportPoint) const {
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Gives the viewport point at which the text under the pointer would be, had its table not been
// scrolled. At an offset of 40, a pointer at x 100 is over text laid out at x 140. The result
// stays in viewport coordinates, because the text browser adds its own scroll values.
QPointF PreviewView::layoutPoint(const QPointF& viewportPoint) const {
    if (const std::optional<WideTable> table = wideTableAt(columnPoint(viewportPoint).y())) {
        return viewportPoint + QPointF(m_model.tableScroll().offset(table->id), 0);
    }
    return viewportPoint;
}

// Calls the handler with the event itself where nothing is shifted, and otherwise with a copy at
// the layout point. The handler must use the event it is given, not the outer one.
void PreviewView::forwardMouse(QMouseEvent* event,
                               const std::function<void(QMouseEvent*)>& handler) {
    const QPointF point = layoutPoint(event->position());
    if (point == event->position()) {
        handler(event);
        return;
    }
    // Only the local position moves. The scene and global positions still tell where the pointer
    // really is.
    QMouseEvent shifted(event->type(), point, event->scenePosition(), event->globalPosition(),
                        event->button(), event->buttons(), event->modifiers(),
                        event->pointingDevice());
    // The constructor takes no timestamp, so it is carried over by hand.
    shifted.setTimestamp(event->timestamp());
    handler(&shifted);
    // Qt looks at the original event to decide whether it was handled, so the copy's answer is
    // passed back.
    event->setAccepted(shifted.isAccepted());
}

// The callers' offsets can lie below 0 or beyond the overflow: they are handed on unlimited,
// together with the overflow. The repaint depends on scrollTo's answer.
void PreviewView::scrollTable(const WideTable& table, double offset) {
    if (m_model.tableScroll().scrollTo(table.id, offset, table.overflow)) {
        viewport()->update();
    }
}

// Scrolls the table just far enough to show the end of the selection that moves, and does nothing
// while m_writing is set or when that end is not in a wide table.
void PreviewView::revealCursorInTable() {
    if (m_writing) {
        return;
    }
    // Where the selection reaches, which the text cursor may not hold.
    QTextCursor reach(document());
    reach.setPosition(shownSelection().reach);
    const std::optional<std::size_t> index = m_builder.indexAtPosition(reach.position());
    if (!index || m_builder.tableOverflow(*index) <= 0) {
        return;
    }
    // cursorRect answers in viewport coordinates, and columnPoint of the origin is the scroll
    // distance that turns them into document ones.
    const QRectF caret = QRectF(cursorRect(reach)).translated(columnPoint({0, 0}));
    const std::optional<WideTable> table = wideTableAt(caret.center().y());
    // The block found by position and the table found by height must agree, or the wrong table
    // would be scrolled.
    if (!table || table->index != *index) {
        return;
    }
    // In layout coordinates the column shows the stretch from left to left + m_columnWidth. With
    // the column at 20, 600 wide and at offset 0, a caret ending at 700 gives the new offset 700 -
    // 20 - 600 = 80.
    const double offset = m_model.tableScroll().offset(table->id);
    const double left = m_columnLeft + offset;
    if (caret.left() < left) {
        scrollTable(*table, caret.left() - m_columnLeft);
    } else if (caret.right() > left + m_columnWidth) {
        scrollTable(*table, caret.right() - m_columnLeft - m_columnWidth);
    }
}

void PreviewView::wheelEvent(QWheelEvent* event) {
    // The pixels one wheel notch stands for: 3 lines at a single step of 20 make 60.
    const double notch = QApplication::wheelScrollLines() * verticalScrollBar()->singleStep();
    const double distance =
        sidewaysWheelDistance(event->angleDelta(), event->pixelDelta(),
                              event->modifiers().testFlag(Qt::ShiftModifier), notch);
    // A distance of zero, or a turn away from any wide table, goes on to the text browser.
    if (distance != 0) {
        if (const std::optional<WideTable> table =
                wideTableAt(columnPoint(event->position()).y())) {
            scrollTable(*table, m_model.tableScroll().offset(table->id) + distance);
            // At either end the turn stops there: the column does not take it.
            event->accept();
            return;
        }
    }
    QTextBrowser::wheelEvent(event);
}

// Tries the indicator first, then the task boxes, and hands only what is left to the text. The
// first two return early, so such a press neither moves the text cursor nor starts a selection.
void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPointF point = columnPoint(event->position());
        if (const std::optional<WideTable> table = wideTableAt(point.y())) {
            const QRectF track = indicatorTrack(*table);
            // The gaps above and below the track count as part of it, which makes the thin
            // indicator easier to hit.
            if (point.y() >= track.top() - m::tableIndicatorGap &&
                point.y() <= track.bottom() + m::tableIndicatorGap) {
                // A press beside the thumb brings the thumb's middle there.
                const QRectF thumb = indicatorThumb(*table);
                // The grab is the distance from the thumb's left edge to the pointer. For a thumb
                // from 120 to 220, a press at 150 gives 30 and leaves the table where it is; a
                // press at 400 gives 50, half the width.
                const double grab = thumb.left() <= point.x() && point.x() <= thumb.right()
                                        ? point.x() - thumb.left()
                                        : thumb.width() / 2;
                // The track's own height is kept, so later moves find the table even when the
                // pointer strays above or below it.
                m_indicatorDrag = IndicatorDrag{table->id, grab, track.center().y()};
                dragIndicator(point.x());
                event->accept();
                return;
            }
        }
        // Task boxes are tested with the unshifted document point.
        for (const auto& [index, frame] : m_frames) {
            if (!frame.contains(point) || index >= m_builder.blocks().size()) {
                continue;
            }
            for (const Marker& marker : markers(index)) {
                const QRectF line = firstLineRect(marker.block);
                if (marker.checked && !line.isNull() && taskBoxRect(line).contains(point)) {
                    m_model.toggleCheckbox(marker.sourceOffset);
                    event->accept();
                    return;
                }
            }
        }
    }
    forwardMouse(event, [this](QMouseEvent* e) { pressText(e); });
}

// Receives the event already shifted to the layout point, so hit testing and the text browser both
// see unscrolled text.
void PreviewView::pressText(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    const PreviewSelection shown = shownSelection();
    if (left && !event->modifiers().testFlag(Qt::ShiftModifier) && textCursor().hasSelection() &&
        !shown.heldByCursor(*document())) {
        // The text cursor's selection takes rows the one shown does not: a
        // press there would start a drag of the selection, not a new one.
        const auto [start, end] = shown.stretch(*document());
        const int hit =
            document()->documentLayout()->hitTest(columnPoint(event->position()), Qt::FuzzyHit);
        // A hit of -1 means no position was found. Both ends of the shown stretch count as inside
        // it.
        if (hit >= 0 && (hit < start || hit > end)) {
            QTextCursor cursor = textCursor();
            // Moving the position without keeping the anchor drops the selection, so the browser's
            // press below finds none to drag.
            cursor.setPosition(hit);
            setTextCursor(cursor);
        }
    }
    // Taken after any collapse above and before the browser's press. If a selection is still there
    // unchanged afterwards, the press may drag it, and m_selecting stays false.
    const QTextCursor before = textCursor();
    QTextBrowser::mousePressEvent(event);
    if (!left) {
        return;
    }
    // A press in the selection that leaves it may start a drag of it.
    m_selecting = !before.hasSelection() || textCursor() != before;
    if (m_selecting) {
        followPointer(event->position());
    }
}

// The reverse of indicatorThumb, and callable only while m_indicatorDrag is set. With a track of
// 600, a thumb of 450 and an overflow of 200, the thumb can travel 150, so moving it by 75 scrolls
// the table by 75 / 150 * 200 = 100.
void PreviewView::dragIndicator(double x) {
    const std::optional<WideTable> table = wideTableAt(m_indicatorDrag->y);
    // If another table, or none, is now at the remembered height, the move is ignored.
    if (!table || table->id != m_indicatorDrag->id) {
        return;
    }
    const QRectF track = indicatorTrack(*table);
    const double travel = track.width() - indicatorThumb(*table).width();
    if (travel > 0) {
        scrollTable(*table, (x - m_indicatorDrag->grab - track.left()) / travel * table->overflow);
    }
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    // While the indicator is dragged the text browser sees no moves, so no text gets selected.
    if (m_indicatorDrag) {
        dragIndicator(columnPoint(event->position()).x());
        event->accept();
        return;
    }
    forwardMouse(event, [this](QMouseEvent* e) {
        QTextBrowser::mouseMoveEvent(e);
        if (m_selecting && e->buttons().testFlag(Qt::LeftButton)) {
            followPointer(e->position());
        }
    });
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_indicatorDrag) {
        // The release of any button ends the drag.
        m_indicatorDrag.reset();
        viewport()->update();
        event->accept();
        return;
    }
    // The browser handles the release before m_selecting is cleared.
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mouseReleaseEvent(e); });
    if (event->button() == Qt::LeftButton) {
        m_selecting = false;
    }
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
    forwardMouse(event, [this](QMouseEvent* e) { QTextBrowser::mouseDoubleClickEvent(e); });
    // A drag on from a double click selects word by word.
    m_selecting = m_selecting || event->button() == Qt::LeftButton;
}

// The menu is asked for at the layout point, so it concerns the text really under the pointer,
// while the unshifted global position is passed on as it was.
void PreviewView::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF point = layoutPoint(event->pos());
    if (point == QPointF(event->pos())) {
        QTextBrowser::contextMenuEvent(event);
        return;
    }
    QContextMenuEvent shifted(event->reason(), point.toPoint(), event->globalPos(),
                              event->modifiers());
    QTextBrowser::contextMenuEvent(&shifted);
    event->setAccepted(shifted.isAccepted());
}

} // namespace quillet::app
