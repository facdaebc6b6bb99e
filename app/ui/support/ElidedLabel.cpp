#include "support/ElidedLabel.h"

#include "support/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quillet::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    // A caret's column or a count changes with every key, mostly keeping
    // its width: the layout around is only asked again when it does not.
    // Its height follows the font alone, so a label whose width the layout
    // ignores never asks (a breadcrumb retitled with every key in a heading).
    const bool widthAsked = sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
    const QSize before = widthAsked ? sizeHint() : QSize();
    m_text = text;
    setAccessibleName(text);
    if (widthAsked && sizeHint() != before) {
        updateGeometry();
    }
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

QSize ElidedLabel::sizeHint() const {
    // The exact advance rounded up, with a pixel to spare: eliding measures
    // in fractions, and the rounded integer advance can fall just short.
    const QFontMetricsF metrics(font());
    return {qCeil(metrics.horizontalAdvance(m_text)) + 1, qCeil(metrics.height())};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
}

void ElidedLabel::changeEvent(QEvent* event) {
    // A new font changes the width the text asks for.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : Theme::label(palette(), m_opacity));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace quillet::app
