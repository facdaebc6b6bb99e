#include "support/LineLimitedLabel.h"

#include "support/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace quillet::app {

namespace {

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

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

int LineLimitedLabel::lineCount(int width) const {
    if (m_text.isEmpty() || width <= 0) {
        return 0;
    }
    for (const CountAt& known : m_counts) {
        if (known.width == width) {
            return known.count;
        }
        // Text that fits on one line fits on any wider one; text that does
        // not fits on no narrower one, and takes two lines where no more are
        // allowed. (A layout asks at the row's widths with and without a
        // scroll bar and at its least width: one of them is laid out.)
        if (known.width > 0 && known.count == 1 && known.width <= width) {
            return 1;
        }
        if (known.count >= 2 && m_maximumLines == 2 && known.width >= width) {
            return 2;
        }
    }
    CountAt& slot = m_counts[m_nextCount];
    m_nextCount = (m_nextCount + 1) % m_counts.size();
    slot = {width, countLines(width)};
    return slot.count;
}

void LineLimitedLabel::forgetLines() {
    m_linesWidth = -1;
    m_hintWidth = -1;
    m_counts.fill({});
}

QString LineLimitedLabel::paragraph() const {
    // Line breaks of the text count as white space: the label is a wrapped
    // paragraph.
    QString text = m_text;
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar::LineSeparator, u' ');
    return text;
}

int LineLimitedLabel::countLines(int width) const {
    if (m_text.isEmpty() || width <= 0) {
        return 0;
    }
    QTextLayout layout(paragraph(), font());
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && count < m_maximumLines;
         line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

QStringList LineLimitedLabel::layOutLines(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) {
        return lines;
    }
    const QString text = paragraph();
    QTextLayout layout(text, font());
    layout.setTextOption(wrapping());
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
    return qMax(1, lineCount(width)) * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const {
    // The whole text on one line: its own advance holds it.
    if (m_hintWidth < 0) {
        m_hintWidth = fontMetrics().horizontalAdvance(paragraph()) + 1;
    }
    return {m_hintWidth, fontMetrics().lineSpacing()};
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
