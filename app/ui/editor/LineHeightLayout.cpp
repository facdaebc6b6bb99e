#include "editor/LineHeightLayout.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace quillet::app {

namespace {

// Shaping looks past a line's end: its last glyphs can change with the next
// few characters (kerning, a coding font's ligatures).
constexpr int shapingReach = 3;

// Whether the text runs left to right on screen whatever follows it: it has
// a left-to-right letter and nothing that runs right to left or opens an
// embedding. Otherwise a letter typed after it can reorder it, or turn the
// paragraph's direction (digits alone, then a Hebrew letter).
bool settlesLeftToRight(QStringView text) {
    bool letter = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            letter = letter || (c | 0x20) - u'a' < 26;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            letter = true;
            break;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return false;
        default:
            break;
        }
    }
    return letter;
}

} // namespace

LineHeightLayout::LineHeightLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

void LineHeightLayout::setLineHeight(double lineHeight) {
    lineHeight = std::max(1.0, lineHeight);
    if (lineHeight == m_lineHeight) {
        return;
    }
    m_lineHeight = lineHeight;
    m_measured = {};
    emit documentSizeChanged(documentSize());
    requestUpdate();
}

void LineHeightLayout::setWrapWidth(double width) {
    if (width == m_wrapWidth) {
        return;
    }
    m_wrapWidth = width;
    m_measured = {};
    // QTextBlock::clearLayout leaves a block without a text layout as it is.
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        block.clearLayout();
        block.setLineCount(block.isVisible() ? 1 : 0);
    }
    emit update();
}

void LineHeightLayout::layOut(const QTextBlock& block) const {
    QTextDocument* document = this->document();
    const double margin = document->documentMargin();
    const QTextOption option = document->defaultTextOption();
    QTextLayout* layout = block.layout();
    layout->setTextOption(option);
    double width = m_wrapWidth > 0 ? m_wrapWidth : double(INT_MAX);
    width -= 2 * margin;
    if (option.flags().testFlag(QTextOption::AddSpaceForLineAndParagraphSeparators)) {
        width -= QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));
    }
    double top = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, top));
        top += naturalHeight(line);
    }
    layout->endLayout();
    const int number = block.blockNumber();
    if (m_laidOut.empty() || m_laidOut.back() != number) {
        m_laidOut.push_back(number);
        m_laidOutCharacters += block.length();
    }

    const int linesBefore = document->lineCount();
    QTextBlock(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document->lineCount() != linesBefore && !m_announcingSize) {
        m_announcingSize = true;
        emit const_cast<LineHeightLayout*>(this)->documentSizeChanged(documentSize());
        m_announcingSize = false;
    }
}

QRectF LineHeightLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid()) {
        return {};
    }
    // A folded line takes no room: the view asks for every one it passes
    // while painting, and laying them out made a fold of thousands of lines
    // cost seconds.
    if (!block.isVisible()) {
        m_measured = block;
        m_measuredHeight = 0;
        return {};
    }
    QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0) {
        layOut(block);
    }
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    m_measured = block;
    if (rect.isNull()) {
        m_measuredHeight = 0;
        return rect;
    }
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
    m_measuredHeight = rect.height();
    return rect;
}

QSizeF LineHeightLayout::documentSize() const {
    if (m_wrapWidth <= 0) {
        return QPlainTextDocumentLayout::documentSize();
    }
    return {m_wrapWidth, double(document()->lineCount())};
}

QRectF LineHeightLayout::frameBoundingRect(QTextFrame* frame) const {
    if (m_wrapWidth <= 0) {
        return QPlainTextDocumentLayout::frameBoundingRect(frame);
    }
    return {0, 0, m_wrapWidth, double(INT_MAX)};
}

void LineHeightLayout::documentChanged(int from, int removed, int added) {
    QTextDocument* document = this->document();
    const QTextBlock first = document->findBlock(from);
    // The changed text as it stands now: a restyled block (its formats
    // marked dirty, "removed" and "added" alike) is a change of that block.
    const QTextBlock last = document->findBlock(from + std::max(added, 1) - 1);
    if (first != last || document->blockCount() != m_blockCount) {
        // Blocks came or went: the base only clears layouts and counts.
        followBlockCount(first.blockNumber(), document->blockCount() - m_blockCount);
        m_measured = {};
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
        m_blockCount = document->blockCount();
        return;
    }
    // A change within one block, which the base would lay out at its own
    // width.
    if (first.isValid() && first.length() > 0) {
        QTextLayout* layout = first.layout();
        // The lines laid out before the edit still stand, unless new
        // formats dropped them.
        const bool linesStand = layout->lineCount() > 0;
        const double before = !linesStand && first == m_measured
                                  ? m_measuredHeight
                                  : blockBoundingRect(first).height();
        // The lines that end before the change, as laid out before it: a
        // key at the end of a long paragraph leaves its first lines as they
        // were, and they need no painting.
        std::vector<std::pair<int, int>> linesBefore;
        const int changeInBlock = from - first.position();
        if (linesStand && document->defaultTextOption().textDirection() != Qt::RightToLeft &&
            settlesLeftToRight(QStringView(first.text()).first(changeInBlock))) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                if (line.textStart() + line.textLength() + shapingReach > changeInBlock) {
                    break;
                }
                linesBefore.emplace_back(line.textStart(), line.textLength());
            }
        }
        QTextBlock(first).clearLayout();
        if (blockBoundingRect(first).height() == before) {
            const int kept = keptLines(*layout, linesBefore);
            if (kept > 0) {
                emit linesChanged(first, kept);
            } else {
                emit updateBlock(first);
            }
            return;
        }
    }
    emit update(QRectF(0., -document->documentMargin(), 1e9, 1e9));
}

int LineHeightLayout::keptLines(const QTextLayout& layout,
                                const std::vector<std::pair<int, int>>& linesBefore) {
    int kept = 0;
    const int count = std::min(layout.lineCount(), int(linesBefore.size()));
    // Backspace in a line's first word can pull it up to the line above,
    // which then ends elsewhere.
    while (kept < count && layout.lineAt(kept).textStart() == linesBefore[kept].first &&
           layout.lineAt(kept).textLength() == linesBefore[kept].second) {
        ++kept;
    }
    return kept;
}

void LineHeightLayout::followBlockCount(int changed, int delta) {
    if (delta == 0) {
        return;
    }
    // A number that named a removed block names the changed one: at worst
    // a block near it is released for nothing.
    for (int& number : m_laidOut) {
        if (number > changed) {
            number = std::max(changed, number + delta);
        }
    }
}

void LineHeightLayout::releaseFarLayouts(int firstShown, int lastShown) {
    if (holdsManyLayouts()) {
        releaseLayoutsOutside(firstShown - farLayoutMargin, lastShown + farLayoutMargin);
    }
}

std::size_t LineHeightLayout::releaseLayoutsOutside(int first, int last) {
    std::ranges::sort(m_laidOut);
    const auto repeated = std::ranges::unique(m_laidOut);
    m_laidOut.erase(repeated.begin(), repeated.end());
    QTextDocument* document = this->document();
    std::size_t released = 0;
    m_laidOutCharacters = 0;
    std::erase_if(m_laidOut, [&](int number) {
        const QTextBlock block = document->findBlockByNumber(number);
        if (number >= first && number <= last) {
            m_laidOutCharacters += block.length();
            return false;
        }
        if (block.isValid()) {
            // A block's layout takes its text from the block: setting one
            // only drops the lines and the shaped glyphs. The formats the
            // highlighter gave it stay.
            block.layout()->setText(QString());
            ++released;
        }
        return true;
    });
    return released;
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
