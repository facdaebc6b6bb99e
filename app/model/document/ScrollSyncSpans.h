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
};

// The preview model's visible blocks, in document order.
std::vector<SpanBlock> spanBlocks(const PreviewModel& preview);

// The offsets block i's span covers: from its start (0 for the first block)
// to the next block's start, the last block to the document's end.
Utf16Range spanRange(const std::vector<SpanBlock>& blocks, std::size_t i, std::uint64_t length);

// One span per block with a document frame of positive height, from those
// frames: the first span from y 0, each reaching down to the next block's
// frame when that is measured, the last to the content's height.
std::vector<ScrollSyncSpan> previewSpans(const std::vector<SpanBlock>& blocks,
                                         const QHash<std::uint64_t, QRectF>& docFrames,
                                         std::uint64_t length, double contentHeight);

// Spans of a text view, which measures the y of an offset (none when it
// cannot) and knows its content height. Only the blocks a span needs are
// measured.
class TextSpans {
public:
    using Measure = std::function<std::optional<double>(std::uint64_t offset)>;

    TextSpans(std::vector<SpanBlock> blocks, std::uint64_t length, double contentHeight,
              Measure yPosition);

    // The span of the request's block (by id, else the last block starting
    // at or before its offset, else the first); none without blocks.
    std::optional<ScrollSyncSpan> forRequest(const ScrollSyncRequest& request) const;
    // The span under a probe line at `probeY`, whose text offset is
    // `probeOffset`; none without blocks.
    std::optional<ScrollSyncSpan> near(std::uint64_t probeOffset, double probeY) const;

private:
    ScrollSyncSpan spanAt(std::size_t i) const;
    // The last block starting at or before `offset`, else the first.
    std::size_t indexAtOrBefore(std::uint64_t offset) const;

    std::vector<SpanBlock> m_blocks;
    std::uint64_t m_length;
    double m_contentHeight;
    Measure m_yPosition;
};

} // namespace quillet::app
