// The spans of one pane's layout that scroll synchronisation measures: each
// block of the preview model's visible blocks, stretched over the text and
// the space up to the next block, so neighbouring spans leave no gaps.
#pragma once

#include "document/ScrollSync.h"
#include "support/Utf16Range.h"

#include <QHash>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillet::app {

class PreviewModel;

// A block as spans see it.
struct SpanBlock {
    std::uint64_t id = 0;
    std::uint64_t utf16Start = 0;
    std::uint64_t utf16End = 0;
    // The sync places the anchor by source line in it (ScrollSyncLines).
    bool byLine = false;
};

// The preview model's visible blocks, in document order.
std::vector<SpanBlock> spanBlocks(const PreviewModel& preview);
// The text the preview's blocks stand for in a document of `length` units:
// all of it when the preview holds it all, else from its first block's start
// to its last block's end, each widened to the document's edge when the
// loaded part reaches it.
Utf16Range spanCover(const PreviewModel& preview, std::uint64_t length);

// The offsets block i's span covers: from its start (the cover's start for
// the first block) to the next block's start, the last block to the cover's end.
Utf16Range spanRange(const std::vector<SpanBlock>& blocks, std::size_t i, Utf16Range cover);

// One span per block with a document frame of positive height, from those
// frames: the first span from y 0, each reaching down to the next block's
// frame when that is measured, the last to the content's height.
std::vector<ScrollSyncSpan> previewSpans(const std::vector<SpanBlock>& blocks,
                                         const QHash<std::uint64_t, QRectF>& docFrames,
                                         Utf16Range cover, double contentHeight);

// Spans of a text view, which measures the y of an offset (none when it
// cannot) and knows its content height. Only the blocks a span needs are
// measured.
class TextSpans {
public:
    using Measure = std::function<std::optional<double>(std::uint64_t offset)>;

    // `cover` as spanCover gives it, in a text of `length` units.
    TextSpans(std::vector<SpanBlock> blocks, Utf16Range cover, std::uint64_t length,
              double contentHeight, Measure yPosition);

    // The span of the request's block (by id, else the last block starting
    // at or before its offset, else the first); none without blocks.
    std::optional<ScrollSyncSpan> forRequest(const ScrollSyncRequest& request) const;
    // The span under a probe line at `probeY`, whose text offset is
    // `probeOffset`; none without blocks.
    std::optional<ScrollSyncSpan> near(std::uint64_t probeOffset, double probeY) const;
    // The block of a span these gave.
    const SpanBlock& blockOf(const ScrollSyncSpan& span) const;

private:
    ScrollSyncSpan spanAt(std::size_t i) const;
    // The last block starting at or before `offset`, else the first.
    std::size_t indexAtOrBefore(std::uint64_t offset) const;

    std::vector<SpanBlock> m_blocks;
    Utf16Range m_cover;
    std::uint64_t m_length;
    double m_contentHeight;
    Measure m_yPosition;
};

} // namespace quillet::app
