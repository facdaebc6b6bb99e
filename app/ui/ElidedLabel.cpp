/*
 * Paints one line of text, cut with an ellipsis at paint time to the width the layout gives it.
 * The full text stays in the widget, so a wider label shows the missing letters again without a
 * new setText. The setters store a value and ask for a repaint.
 */
#include "ElidedLabel.h"

#include "Theme.h"

#include <QPainter>
#include <cmath>

namespace quillet::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    // The preferred width follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    update();
}

void ElidedLabel::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(m_text, m_elideMode, contentsRect().width());
}

// Rounded up: the eliding measures the text unrounded, so a width rounded
// down would cut a text given all the width it asked for.
QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
            static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A valid colour of its own wins over the palette, and m_opacity then has no effect.
    painter.setPen(m_color.isValid() ? m_color : Theme::label(palette(), m_opacity));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace quillet::app
