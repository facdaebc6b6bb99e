/*
 * Converts between offsets in the core's text and vertical pixel positions in the editor, in both
 * directions. Each conversion finds a text block, has it laid out, and only then reads its line
 * count, since a count read earlier may be out of date.
 */
#include "editor/TextViewScrollGeometry.h"

#include "editor/EditorTextBridge.h"
#include "editor/EditorTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet::app {
namespace {

// Lays the block out when it is not yet, so its line count is real.
void layOut(const QTextBlock& block) {
    // The rectangle is dropped: the call is made for its side effect of laying out the block.
    block.document()->documentLayout()->blockBoundingRect(block);
}

// The characters a block's lines share out, at least 1.
int blockCharacters(const QTextBlock& block) {
    // A block's length includes its separator, so an empty block would give 0, and yPosition
    // divides by this.
    return std::max(1, block.length() - 1);
}

} // namespace

TextViewScrollGeometry::TextViewScrollGeometry(EditorTextView& view, const EditorTextBridge& bridge)
    : m_view(view), m_bridge(bridge) {}

double TextViewScrollGeometry::offset() const {
    return std::max(0.0, m_view.scrollY());
}

double TextViewScrollGeometry::viewportHeight() const {
    return m_view.viewport()->height();
}

double TextViewScrollGeometry::contentHeight() const {
    // The scroll bar's maximum is a number of lines: 100 lines of 20 pixels with a 600-pixel
    // viewport give 2600.
    return m_view.verticalScrollBar()->maximum() * m_view.lineSlot() + viewportHeight();
}

std::uint64_t TextViewScrollGeometry::length() const {
    return m_bridge.coreLength();
}

std::optional<double> TextViewScrollGeometry::yPosition(std::uint64_t offset) const {
    const QTextDocument* document = m_view.document();
    if (document->isEmpty() || offset == 0) {
        return 0.0;
    }
    // The end maps to the content's end, not to the last line, which mirrors characterOffset.
    if (offset >= length()) {
        return contentHeight();
    }
    const qsizetype position = m_bridge.toEditor(offset);
    const QTextBlock block = document->findBlock(int(position));
    if (!block.isValid()) {
        return std::nullopt;
    }
    layOut(block);
    const int characters = blockCharacters(block);
    const double inside =
        double(std::clamp(int(position) - block.position(), 0, characters)) / characters;
    const double lines = block.isVisible() ? block.lineCount() : 0;
    // For 40 of 80 characters in a two-line block whose first line is 10, this is 10 + 2 * 0.5 =
    // 11 slots. A folded block has 0 lines, so its offsets all give its top.
    return (block.firstLineNumber() + lines * inside) * m_view.lineSlot();
}

std::uint64_t TextViewScrollGeometry::characterOffset(double y) const {
    const QTextDocument* document = m_view.document();
    if (document->isEmpty() || y <= 0) {
        return 0;
    }
    if (y >= contentHeight()) {
        return length();
    }
    const double slot = m_view.lineSlot();
    // The search uses the line counts known so far. Laying the block out can change its own count
    // but not its first line, so the share of its height is clamped below.
    QTextBlock block = document->findBlockByLineNumber(int(std::floor(y / slot)));
    if (!block.isValid()) {
        block = document->lastBlock();
    }
    layOut(block);
    const double top = block.firstLineNumber() * slot;
    const double height = (block.isVisible() ? block.lineCount() : 0) * slot;
    const double inside = height > 0 ? std::clamp((y - top) / height, 0.0, 1.0) : 0.0;
    // The reverse of yPosition: with 20-pixel slots, y = 220 lies halfway down that same block
    // (top 200, height 40), which gives character 40 of 80.
    const int position = block.position() + int(std::floor((block.length() - 1) * inside));
    return std::min(m_bridge.toCore(std::max(position, block.position())), length());
}

std::optional<EditorScrollGeometry::SourceLine>
TextViewScrollGeometry::lineOf(const QTextBlock& block) const {
    if (!block.isValid()) {
        return std::nullopt;
    }
    layOut(block);
    const double slot = m_view.lineSlot();
    const double top = block.firstLineNumber() * slot;
    const double lines = block.isVisible() ? block.lineCount() : 0;
    // A folded block gives an empty span, its bottom equal to its top.
    return SourceLine{std::uint64_t(block.blockNumber()), top, top + lines * slot};
}

std::optional<EditorScrollGeometry::SourceLine>
TextViewScrollGeometry::sourceLineAt(std::uint64_t offset) const {
    return lineOf(m_view.document()->findBlock(int(m_bridge.toEditor(std::min(offset, length())))));
}

std::optional<EditorScrollGeometry::SourceLine>
TextViewScrollGeometry::sourceLine(std::uint64_t number) const {
    // Block numbers are ints; a larger number would be cut by the cast and could name some other
    // block.
    if (number > std::uint64_t(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return lineOf(m_view.document()->findBlockByNumber(int(number)));
}

void TextViewScrollGeometry::layOutShownText() {
    const QTextDocument* document = m_view.document();
    const double slot = m_view.lineSlot();
    const double bottom = offset() + viewportHeight();
    // Each block laid out moves the first line of those below it.
    for (QTextBlock block = document->findBlockByLineNumber(m_view.verticalScrollBar()->value());
         block.isValid() && block.firstLineNumber() * slot < bottom; block = block.next()) {
        // Folded blocks are stepped over, not stopped at, as shown ones may follow.
        if (block.isVisible()) {
            layOut(block);
        }
    }
}

double TextViewScrollGeometry::scrollTo(double y) {
    m_view.scrollToY(y);
    // Reads the offset back from the view, as it may not stand exactly at y.
    return offset();
}

} // namespace quillet::app
