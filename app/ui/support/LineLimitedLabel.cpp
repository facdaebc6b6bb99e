#include "support/LineLimitedLabel.h"

#include "support/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace quillet::app {

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QWidget(parent), m_maximumLines(qMax(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    forgetLines();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void LineLimitedLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    forgetLines();
    update();
}

void LineLimitedLabel::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

QStringList LineLimitedLabel::linesFor(int width) const {
    if (width != m_linesWidth) {
        m_lines = layOutLines(width);
        m_linesWidth = width;
    }
    return m_lines;
}

QStringList LineLimitedLabel::layOutLines(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) {
        return lines;
    }
    // Line breaks of the text count as white space: the label is a wrapped
    // paragraph.
    QString text = m_text;
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar::LineSeparator, u' ');
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == m_maximumLines) {
            // The last line holds what is left, cut to the width.
            const QString rest = text.mid(line.textStart());
            lines << fontMetrics().elidedText(rest, m_elideMode, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const qsizetype count = linesFor(width).size();
    return int(qMax<qsizetype>(1, count)) * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(m_text) + 1;
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().lineSpacing()};
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetLines();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Theme::label(palette(), m_opacity));
    const QRect area = contentsRect();
    const int lineSpacing = fontMetrics().lineSpacing();
    int y = area.top();
    for (const QString& line : linesFor(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), lineSpacing),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineSpacing;
    }
}

} // namespace quillet::app
