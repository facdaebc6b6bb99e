/*
 * Draws one result row of an overlay by hand: an optional highlight, a fainter detail at the right
 * and the main text in the space that is left. OverlayChrome sets the content and the highlight
 * separately, and either setter asks for a repaint only if its value really changes, so refreshing
 * the whole list is cheap.
 */
#include "commands/OverlayRowButton.h"

#include "commands/OverlayStyle.h"

#include <QPainter>

namespace quillet::app {
namespace {

constexpr int padding = 14;
// The highlight sits inside the list's edges, clear of the panel's corners.
constexpr int highlightInset = 6;
constexpr qreal highlightRadius = 6;

} // namespace

OverlayRowButton::OverlayRowButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OverlayRowButton::setRow(OverlayRow row) {
    if (row != m_row) {
        m_row = std::move(row);
        // The text is painted and never set on the button, so assistive tools get it from here;
        // text "A" with detail "B" is named "A, B".
        setAccessibleName(
            m_row.detail.isEmpty() ? m_row.text : m_row.text + QStringLiteral(", ") + m_row.detail);
        update();
    }
}

void OverlayRowButton::setHighlighted(bool highlighted) {
    if (highlighted != m_highlighted) {
        m_highlighted = highlighted;
        update();
    }
}

void OverlayRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OverlayStyle::labelColor(palette(), OverlayStyle::highlightOpacity));
        painter.drawRoundedRect(QRectF(rect()).adjusted(highlightInset, 0, -highlightInset, 0),
                                highlightRadius, highlightRadius);
    }

    QRect area = rect().adjusted(padding, 0, -padding, 0);
    if (!m_row.detail.isEmpty()) {
        const QFont detailFont = OverlayStyle::font(11);
        const int width = QFontMetrics(detailFont).horizontalAdvance(m_row.detail);
        painter.setFont(detailFont);
        painter.setPen(OverlayStyle::labelColor(palette(), OverlayStyle::tertiaryOpacity));
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, m_row.detail);
        // The detail is measured and drawn first and keeps its full width. In a row 480 wide the
        // area is 452; a detail of 50 leaves 402 less the spacing.
        area.setRight(area.right() - width - OverlayStyle::spacing);
    }
    const QFont textFont = OverlayStyle::font(13);
    painter.setFont(textFont);
    painter.setPen(OverlayStyle::labelColor(palette(), 1.0));
    // Shortened to the remaining width, on the side the row itself names, so a long text does not
    // run into the detail.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(textFont).elidedText(m_row.text, m_row.elide, area.width()));
}

} // namespace quillet::app
