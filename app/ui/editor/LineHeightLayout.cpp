#include "editor/LineHeightLayout.h"

#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quillet::app {

LineHeightLayout::LineHeightLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

void LineHeightLayout::setLineHeight(double lineHeight) {
    lineHeight = std::max(1.0, lineHeight);
    if (lineHeight == m_lineHeight) {
        return;
    }
    m_lineHeight = lineHeight;
    emit documentSizeChanged(documentSize());
    requestUpdate();
}

QRectF LineHeightLayout::blockBoundingRect(const QTextBlock& block) const {
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (rect.isNull()) {
        return rect;
    }
    QTextLayout* layout = block.layout();
    double top = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const double natural = naturalHeight(line);
        const double slot = natural * m_lineHeight;
        line.setPosition(QPointF(line.position().x(), top + slot - natural));
        top += slot;
    }
    const double margin = block.next().isValid() ? 0 : document()->documentMargin();
    rect.setHeight(top + margin);
    return rect;
}

double LineHeightLayout::naturalHeight(const QTextLine& line) {
    return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
}

double LineHeightLayout::lineSlot() const {
    // Laid-out lines can be a pixel taller than the font's line spacing.
    QTextLayout probe(QStringLiteral("X"), document()->defaultFont());
    probe.beginLayout();
    const QTextLine line = probe.createLine();
    probe.endLayout();
    return naturalHeight(line) * m_lineHeight;
}

} // namespace quillet::app
