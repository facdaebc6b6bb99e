// The positions the editor and the preview exchange to scroll in step, and
// the geometry that turns one pane's position into the other's offset.
// Offsets are UTF-16 units; y grows downwards in a pane's content coordinates.
#pragma once

#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

enum class ScrollOrigin { editor, preview };

// Where one block lies in one pane. Lists of spans are in document order.
struct ScrollSyncSpan {
    std::uint64_t blockID = 0;
    std::uint64_t utf16Start = 0;
    std::uint64_t utf16End = 0;
    double minY = 0;
    double maxY = 0;

    bool operator==(const ScrollSyncSpan&) const = default;

    // The span under y: the first or last span beyond the ends, else the
    // first holding y, else the nearest (the earlier one on a tie).
    static std::optional<ScrollSyncSpan> nearest(double y,
                                                 const std::vector<ScrollSyncSpan>& spans);
};

// A place among a block's source lines: the line, 0 for the block's first,
// and how far down that line the place lies, 0 at its top, 1 at its bottom.
struct ScrollSyncLine {
    std::uint64_t line = 0;
    double progress = 0;

    bool operator==(const ScrollSyncLine&) const = default;
};

// A position published by one pane for the other; each id is applied once.
struct ScrollSyncRequest {
    QUuid id;
    ScrollOrigin origin = ScrollOrigin::editor;
    // Document offset at the publisher's anchor line.
    std::uint64_t utf16Offset = 0;
    // The block at the anchor, when the publisher found one.
    std::optional<std::uint64_t> blockID;
    // Where the anchor lies in that block, 0 at its top, 1 at its bottom.
    double blockProgress = 0;
    // The publisher's scroll position over its range, 0 at the top.
    double scrollFraction = 0;
    // In a table, the anchor's source line as well: the panes lay a table's
    // rows out unlike each other (one source line each, wrapped in the
    // editor; as tall as its tallest cell in the preview, at the table's
    // natural width), so the same share of its height is a different row in
    // each. The receiver places the line where it can, else the progress.
    std::optional<ScrollSyncLine> blockLine;

    bool operator==(const ScrollSyncRequest&) const = default;

    // The publisher's scroll position over its range (its offset clamped to
    // 0...range, over the range); none when the content does not reach past
    // the viewport, so the pane cannot scroll.
    static std::optional<double> fractionOf(double offset, double viewportHeight,
                                            double contentHeight);
    // What a pane at `offset` publishes, with a fresh id. The anchor line
    // lies at the scroll fraction of the content height (the top of the
    // viewport at the top, its bottom at the end); the request names the span
    // nearest the anchor and how far into it the anchor falls, else the
    // offset at that fraction of the document. A pane that cannot scroll
    // publishes its top: offset 0 in the first span's block.
    static ScrollSyncRequest published(ScrollOrigin origin, double offset, double viewportHeight,
                                       double contentHeight,
                                       const std::vector<ScrollSyncSpan>& spans,
                                       std::uint64_t length);

    // The receiving pane's scroll offset: the request's block position as a
    // fraction of that pane's content height, applied to its scroll range. A
    // publisher at its very top or bottom puts the receiver at its own.
    // Degenerate geometry gives 0. `lineY`, where the receiver found the
    // request's blockLine, stands for the block position.
    double targetScrollOffset(std::uint64_t length, const std::vector<ScrollSyncSpan>& spans,
                              double viewportHeight, double contentHeight,
                              std::optional<double> lineY = std::nullopt) const;
};

} // namespace quillet::app
