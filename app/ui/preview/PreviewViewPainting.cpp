// What the preview paints around its text document: list markers and task
// boxes, code and quote backgrounds, rules.
#include "preview/PreviewView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet::app {

namespace m = previewMetrics;

std::vector<PreviewView::Marker> PreviewView::markers(std::size_t index) const {
    const PreviewRenderedBlock& rendered = m_builder.blocks()[index];
    std::vector<Marker> markers;
    if (rendered.decoration != PreviewDecoration::marker) {
        return markers;
    }
    const QTextBlock first = m_builder.firstTextBlock(index);
    markers.push_back({first, rendered.markerText, rendered.checked, rendered.block.utf16Start});
    for (const PreviewNestedItem& nested : rendered.nestedItems) {
        markers.push_back({document()->findBlock(rendered.position + nested.offset),
                           nested.markerText, nested.checked,
                           rendered.block.utf16Start + nested.sourceOffset});
    }
    return markers;
}

void PreviewView::paintMarker(QPainter& painter, const Marker& marker) const {
    // The frames may be older than the text: a block rewritten since has no
    // lines until it is laid out again.
    const QTextLayout* layout = marker.block.layout();
    if (!layout || layout->lineCount() == 0) {
        return;
    }
    const PreviewStyle& style = m_builder.style();
    const QRectF line = firstLineRect(marker.block);
    if (marker.checked) {
        const QRectF hit = taskBoxRect(line);
        const QRectF box(hit.right() - taskBoxSize - 1, hit.center().y() - taskBoxSize / 2,
                         taskBoxSize, taskBoxSize);
        const QColor ink = *marker.checked ? style.secondary() : style.tertiary();
        painter.setPen(QPen(ink, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 2.5, 2.5);
        if (*marker.checked) {
            QPainterPath tick;
            tick.moveTo(box.left() + 2.8, box.center().y() + 0.2);
            tick.lineTo(box.left() + 5.2, box.bottom() - 3);
            tick.lineTo(box.right() - 2.6, box.top() + 3);
            painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(tick);
        }
        return;
    }
    QFont font(style.family);
    font.setPixelSize(m::bodySize);
    painter.setFont(font);
    const bool ordered = marker.text != QStringLiteral("•");
    painter.setPen(ordered ? style.secondary() : style.tertiary());
    const double baseline = line.top() + layout->lineAt(0).ascent();
    const double right = line.left() - m::markerSpacing;
    const double width = QFontMetricsF(font).horizontalAdvance(marker.text);
    painter.drawText(QPointF(right - width, baseline), marker.text);
}

void paintPreviewBox(QPainter& painter, const QRectF& box, bool roundTop, bool roundBottom,
                     const QRectF& exposed, const QColor& fill) {
    const double radius = std::min({m::boxRadius, box.width() / 2, box.height() / 2});
    // A key in a code block repaints a line inside its box, clear of its
    // rounded ends: the part of the box exposed is a plain rectangle.
    const bool topShown = roundTop && exposed.top() < box.top() + radius;
    const bool bottomShown = roundBottom && exposed.bottom() > box.bottom() - radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    QPainterPath shape;
    if (!topShown && !bottomShown) {
        // As a path, not a filled rectangle: its edges are then shaded
        // alike (on half pixels) whether the box is painted whole or in part.
        shape.addRect(box & exposed);
        painter.drawPath(shape);
        return;
    }
    const double diameter = 2 * radius;
    if (roundTop) {
        shape.moveTo(box.left(), box.top() + radius);
        shape.arcTo(QRectF(box.left(), box.top(), diameter, diameter), 180, -90);
        shape.arcTo(QRectF(box.right() - diameter, box.top(), diameter, diameter), 90, -90);
    } else {
        shape.moveTo(box.topLeft());
        shape.lineTo(box.topRight());
    }
    if (roundBottom) {
        shape.arcTo(QRectF(box.right() - diameter, box.bottom() - diameter, diameter, diameter), 0,
                    -90);
        shape.arcTo(QRectF(box.left(), box.bottom() - diameter, diameter, diameter), 270, -90);
    } else {
        shape.lineTo(box.bottomRight());
        shape.lineTo(box.bottomLeft());
    }
    shape.closeSubpath();
    painter.drawPath(shape);
}

void PreviewView::paintDecorations(QPainter& painter, const QRectF& exposed) const {
    const PreviewStyle& style = m_builder.style();
    const auto& blocks = m_builder.blocks();
    painter.setRenderHint(QPainter::Antialiasing);
    // The frames of the last geometry report, in column order: only the
    // blocks around the exposed area are looked at.
    const auto first =
        std::partition_point(m_frames.begin(), m_frames.end(), [&](const auto& entry) {
            return entry.second.bottom() < exposed.top() - 40;
        });
    for (auto entry = first;
         entry != m_frames.end() && entry->second.top() <= exposed.bottom() + 40; ++entry) {
        const std::size_t i = entry->first;
        if (i >= blocks.size()) {
            break;
        }
        const PreviewRenderedBlock& rendered = blocks[i];
        if (rendered.decoration == PreviewDecoration::none) {
            continue;
        }
        const QRectF text = textRect(i);
        if (text.isNull()) {
            continue; // not laid out since it was written
        }
        switch (rendered.decoration) {
        case PreviewDecoration::none:
            break;
        case PreviewDecoration::box: {
            const double top = text.top() - (rendered.boxOpenAbove ? 0 : rendered.boxPadding);
            const double bottom = text.bottom() + (rendered.boxOpenBelow ? 0 : rendered.boxPadding);
            paintPreviewBox(painter, QRectF(m_columnLeft, top, m_columnWidth, bottom - top),
                            !rendered.boxOpenAbove, !rendered.boxOpenBelow, exposed,
                            style.withOpacity(rendered.boxOpacity));
            break;
        }
        case PreviewDecoration::quoteBar: {
            const QRectF bar(m_columnLeft, text.top(), m::quoteBarWidth,
                             text.height() + m::blockSpacing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.withOpacity(0.1));
            painter.drawRoundedRect(bar, 1, 1);
            break;
        }
        case PreviewDecoration::rule:
            painter.fillRect(QRectF(m_columnLeft, text.top(), m_columnWidth, 1),
                             style.withOpacity(0.1));
            break;
        case PreviewDecoration::marker:
            for (const Marker& marker : markers(i)) {
                paintMarker(painter, marker);
            }
            break;
        }
    }
}

void PreviewView::fitGridsInSight(const QRegion& painting) {
    const double top = scrollY();
    QRectF fitted;
    {
        const QScopedValueRollback repainting(m_repaintingRewrites, true);
        // A wide table is cut off at the column's right edge, at its offset.
        const auto shownRight = [this](std::size_t index) {
            return m_builder.tableOverflow(index) > 0
                       ? m_columnLeft + m_columnWidth +
                             m_model.tableScroll().offset(m_builder.blocks()[index].block.id)
                       : std::numeric_limits<double>::infinity();
        };
        fitted = m_builder.fitGridsIn(top, top + viewport()->height(), shownRight);
    }
    if (fitted.isNull()) {
        return;
    }
    const QRect band =
        QRectF(0, fitted.top() - top, viewport()->width(), fitted.height()).toAlignedRect();
    if (!painting.contains(band)) {
        viewport()->update(band);
    }
}

void PreviewView::paintEvent(QPaintEvent* event) {
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF exposed = QRectF(event->rect()).translated(scroll);
    // The grids in sight take the column widths a key left them behind on
    // (those a scroll brings in sight); what of them lies outside this paint
    // is painted next.
    fitGridsInSight(event->region());
    {
        QPainter painter(viewport());
        painter.translate(-scroll);
        paintDecorations(painter, exposed);
    }
    // A wide table is drawn shifted, inside the column: the text browser
    // draws the rest (drawing the table there too would only be painted
    // over), each part of what is exposed in turn.
    const std::vector<WideTable> tables = wideTables(exposed);
    QRegion text = event->region();
    for (const WideTable& table : tables) {
        const QRectF band = tableBand(table, exposed).translated(-scroll);
        text -= QRect(QPoint(int(std::floor(band.left())), int(std::ceil(band.top()))),
                      QPoint(int(std::ceil(band.right())), int(std::floor(band.bottom())) - 1));
    }
    const std::optional<std::vector<QTextCursor>> ownSelected = ownSelection();
    const auto paintTextOf = [&](QPaintEvent* part) {
        if (ownSelected) {
            paintText(part->rect(), *ownSelected);
        } else {
            QTextBrowser::paintEvent(part);
        }
    };
    if (tables.empty()) {
        paintTextOf(event);
        return;
    }
    for (const QRect& part : text) {
        QPaintEvent partEvent(part);
        paintTextOf(&partEvent);
    }
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    painter.translate(-scroll);
    painter.setRenderHint(QPainter::Antialiasing);
    std::vector<QTextCursor> selected;
    if (ownSelected) {
        selected = *ownSelected;
    } else if (textCursor().hasSelection()) {
        selected.push_back(textCursor());
    }
    paintWideTables(painter, exposed, tables, selected);
}

QAbstractTextDocumentLayout::PaintContext
PreviewView::selectionContext(const std::vector<QTextCursor>& selection) const {
    // As the text browser paints its own cursor's selection.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    for (const QTextCursor& cursor : selection) {
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = cursor;
        selected.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selected.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        context.selections.append(selected);
    }
    return context;
}

void PreviewView::paintText(const QRect& area, const std::vector<QTextCursor>& selection) {
    const QPointF scroll = columnPoint({0, 0});
    const QRectF clip = QRectF(area).translated(scroll);
    QPainter painter(viewport());
    painter.translate(-scroll);
    painter.setClipRect(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context = selectionContext(selection);
    context.clip = clip;
    document()->documentLayout()->draw(&painter, context);
}

} // namespace quillet::app
