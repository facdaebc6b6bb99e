/*
 * Turns the preview's visible blocks into spans of text offsets and y positions, for the preview
 * from measured frames and for a text view from a measuring callback. The blocks and their cover
 * are read from the model first; both panes then derive a block's offsets by the same rule, which
 * lets a place in one be matched in the other. The preview's spans are built as a whole list,
 * while the text view measures a block when a request or a probe asks for it. Neighbour and search
 * logic relies on blocks ordered by start offset.
 */
#include "document/ScrollSyncSpans.h"

#include "document/PreviewModel.h"
#include "document/ScrollSyncLines.h"

#include <algorithm>

namespace quillet::app {

std::vector<SpanBlock> spanBlocks(const PreviewModel& preview) {
    std::vector<SpanBlock> blocks;
    for (const PreviewBlock& block : preview.visibleBlocks()) {
        blocks.push_back({block.id, block.utf16Start, block.utf16End, placedByLine(block)});
    }
    return blocks;
}

Utf16Range spanCover(const PreviewModel& preview, std::uint64_t length) {
    const PreviewBlock* first = nullptr;
    const PreviewBlock* last = nullptr;
    for (const PreviewBlock& block : preview.visibleBlocks()) {
        first = first ? first : &block;
        last = &block;
    }
    const std::optional<Utf16Range> loaded = preview.loadedRange();
    if (!first || !loaded) {
        return {0, length};
    }
    // Block offsets are cut to length so the cover does not reach past the text. With 100 units,
    // 20 to 60 loaded and blocks from 22 to 58, the cover is 22 to 58; loaded from 0, it would
    // start at 0.
    return {loaded->start == 0 ? 0 : std::min(first->utf16Start, length),
            loaded->end >= length ? length : std::min(last->utf16End, length)};
}

Utf16Range spanRange(const std::vector<SpanBlock>& blocks, std::size_t i, Utf16Range cover) {
    const std::uint64_t start =
        i == 0 ? std::min(cover.start, blocks[i].utf16Start) : blocks[i].utf16Start;
    const std::uint64_t end =
        i + 1 < blocks.size() ? blocks[i + 1].utf16Start : std::max(blocks[i].utf16End, cover.end);
    // A next block starting before this one yields an empty range at start instead of a reversed
    // one.
    return {start, std::max(end, start)};
}

std::vector<ScrollSyncSpan> previewSpans(const std::vector<SpanBlock>& blocks,
                                         const QHash<std::uint64_t, QRectF>& docFrames,
                                         Utf16Range cover, double contentHeight) {
    // A block without a frame, or with a height of zero, below zero or NaN, counts as unmeasured;
    // the negated comparison is what catches NaN.
    const auto measured = [&](std::size_t i) -> std::optional<QRectF> {
        const auto found = docFrames.constFind(blocks[i].id);
        if (found == docFrames.cend() || !(found->height() > 0)) {
            return std::nullopt;
        }
        return *found;
    };
    std::vector<ScrollSyncSpan> spans;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::optional<QRectF> frame = measured(i);
        if (!frame) {
            continue;
        }
        const Utf16Range range = spanRange(blocks, i, cover);
        const double minY = i == 0 ? 0 : frame->top();
        double maxY = frame->bottom();
        if (i + 1 == blocks.size()) {
            maxY = std::max(maxY, contentHeight);
        } else if (const std::optional<QRectF> next = measured(i + 1)) {
            // When the next block is unmeasured, the span keeps its own frame's bottom.
            maxY = next->top();
        }
        spans.push_back({blocks[i].id, range.start, range.end, minY, std::max(maxY, minY)});
    }
    return spans;
}

TextSpans::TextSpans(std::vector<SpanBlock> blocks, Utf16Range cover, std::uint64_t length,
                     double contentHeight, Measure yPosition)
    : m_blocks(std::move(blocks)), m_cover(cover), m_length(length), m_contentHeight(contentHeight),
      m_yPosition(std::move(yPosition)) {}

ScrollSyncSpan TextSpans::spanAt(std::size_t i) const {
    const Utf16Range range = spanRange(m_blocks, i, m_cover);
    // The text's top and end are the first and last spans' edges only when
    // the preview's blocks reach them.
    const double minY = i == 0 && range.start == 0 ? 0 : m_yPosition(range.start).value_or(0);
    const double maxY = i + 1 < m_blocks.size() || range.end < m_length
                            ? m_yPosition(range.end).value_or(m_contentHeight)
                            : m_contentHeight;
    return {m_blocks[i].id, range.start, range.end, minY, std::max(maxY, minY)};
}

std::size_t TextSpans::indexAtOrBefore(std::uint64_t offset) const {
    // Starts 0, 10 and 25 with offset 10 find the entry at 25, hence index 1. Among equal starts
    // the last block wins.
    const auto after = std::ranges::upper_bound(m_blocks, offset, {}, &SpanBlock::utf16Start);
    return after == m_blocks.begin() ? 0 : std::size_t(after - m_blocks.begin()) - 1;
}

std::optional<ScrollSyncSpan> TextSpans::forRequest(const ScrollSyncRequest& request) const {
    if (m_blocks.empty()) {
        return std::nullopt;
    }
    // An id that is not among the blocks is no error: the offset then decides.
    if (request.blockID) {
        const auto found = std::ranges::find(m_blocks, *request.blockID, &SpanBlock::id);
        if (found != m_blocks.end()) {
            return spanAt(std::size_t(found - m_blocks.begin()));
        }
    }
    return spanAt(indexAtOrBefore(request.utf16Offset));
}

std::optional<ScrollSyncSpan> TextSpans::near(std::uint64_t probeOffset, double probeY) const {
    if (m_blocks.empty()) {
        return std::nullopt;
    }
    std::size_t i = indexAtOrBefore(probeOffset);
    ScrollSyncSpan span = spanAt(i);
    // The offset gives a first guess, which the measured edges correct upwards or downwards. The
    // walk stops at the first or last block, so a probe outside the content still gets a span.
    while (i > 0 && span.minY > probeY) {
        span = spanAt(--i);
    }
    while (i + 1 < m_blocks.size() && probeY > span.maxY) {
        span = spanAt(++i);
    }
    return span;
}

const SpanBlock& TextSpans::blockOf(const ScrollSyncSpan& span) const {
    // The span must come from this object, since the result of the search is used without checking
    // for a miss.
    return *std::ranges::find(m_blocks, span.blockID, &SpanBlock::id);
}

} // namespace quillet::app
