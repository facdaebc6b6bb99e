/*
 * Brings a block list up to date after an edit by reparsing only a region around the change. The
 * rope must already hold the new text while the list still describes the old one. reparse first
 * moves the old blocks into new coordinates, then parses a region that grows until its result fits
 * the text around it, and splices that in. When the region cannot settle within a set number of
 * passes, the whole text is parsed. Blocks that survive keep their ids, and new ones draw from the
 * caller's next_block_id.
 */
#include "parser/splice.h"

#include "parser/parse.h"
#include "util/unicode.h"

#include <algorithm>
#include <optional>

namespace quillet::parser::splice {

namespace {

using Blocks = std::vector<Block>;

// Adding the cast negative delta wraps round and so subtracts: 10 with -3 gives 7. The test before
// it stops at zero where that would wrap below.
std::uint64_t add_clamped(std::uint64_t value, std::int64_t delta) {
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > value) {
        return 0;
    }
    return value + static_cast<std::uint64_t>(delta);
}

// Compares count, kinds and byte ranges. Ids are left out because these lists come straight from
// the parser and have none carried over yet.
bool agree(const Blocks& a, const Blocks& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Block& x, const Block& y) {
        return x.kind.same_kind(y.kind) && x.byte_start == y.byte_start && x.byte_end == y.byte_end;
    });
}

// Parses [from, to) of the rope with byte ranges made absolute and line ranges filled.
Blocks parse_absolute(const text::Rope& rope, std::size_t from, std::size_t to,
                      const ParseOptions& options) {
    Blocks blocks = parse_range(rope, from, to, options);
    for (Block& b : blocks) {
        b.byte_start += from;
        b.byte_end += from;
    }
    fill_line_ranges(rope, blocks);
    return blocks;
}

// The block that starts before x and ends after it, if any.
std::optional<std::size_t> straddling(const BlockList& blocks, std::uint64_t x) {
    std::size_t i = blocks.count_ending_by(x);
    if (i < blocks.size() && blocks.byte_start(i) < x) {
        return i;
    }
    return std::nullopt;
}

// Kinds whose inner lines mean something else when parsed on their own. A region starting inside a
// code fence would read code as Markdown and the closing fence as an opening one.
bool is_open_container(const BlockKind& kind) {
    return kind.is<BlockKind::CodeFence>() || kind.is<BlockKind::Frontmatter>() ||
           kind.is<BlockKind::HtmlBlock>();
}

// Replaces the old blocks [first, last) with fresh, passing on their ids, then corrects the line
// numbers of the blocks after them. Byte offsets there are already right, thanks to shift_blocks.
void splice_in(const text::Rope& rope, BlockList& blocks, std::size_t first, std::size_t last,
               Blocks fresh, std::uint64_t& next_block_id) {
    // Shifts are applied lazily, so the stored entries must be settled before they are read
    // directly.
    blocks.settle_before(last);
    const std::vector<Block>& exact = blocks.stored();
    Blocks replaced(exact.begin() + static_cast<std::ptrdiff_t>(first),
                    exact.begin() + static_cast<std::ptrdiff_t>(last));
    carry_ids(replaced, fresh, next_block_id);
    std::optional<std::uint64_t> old_line_of_next;
    if (last < blocks.size()) {
        // Read before the replacement, as it is the reference for how far the following lines
        // moved.
        old_line_of_next = blocks.line_start(last);
    }
    // The size has to be taken before fresh is moved from.
    const std::size_t following = first + fresh.size();
    blocks.replace(first, last, std::move(fresh));

    if (following >= blocks.size() || !old_line_of_next) {
        return;
    }
    const std::uint64_t length = rope.len_bytes();
    std::uint64_t probe = length == 0 ? 0 : std::min(blocks.byte_start(following), length - 1);
    auto new_line = static_cast<std::int64_t>(rope.byte_to_line(static_cast<std::size_t>(probe)));
    blocks.shift_from(following, 0, new_line - static_cast<std::int64_t>(*old_line_of_next));
}

} // namespace

// A position at or past the end counts as the last byte. In "a\n" position 2 therefore gives 0,
// the start of the line that the final newline closes.
std::size_t line_start(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0) {
        return 0;
    }
    return rope.line_to_byte(rope.byte_to_line(std::min(x, length - 1)));
}

std::size_t prev_line_start(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0 || x == 0) {
        return 0;
    }
    std::size_t line = rope.byte_to_line(std::min(x, length - 1));
    return line == 0 ? 0 : rope.line_to_byte(line - 1);
}

// Gives the end of the line that contains x. When x is itself a line start, that whole line is
// taken in, which is how reparse adds a line: in "a\nb\n", 2 gives 4.
std::size_t next_line_end(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0) {
        return 0;
    }
    if (x >= length) {
        return length;
    }
    return rope.line_to_byte(rope.byte_to_line(x) + 1);
}

// Treats x as an exclusive end and looks at the byte before it, so an end already on a line
// boundary stays put: in "a\nb\n", 2 gives 2.
std::size_t extend_to_line_end(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0 || x == 0) {
        return 0;
    }
    return rope.line_to_byte(rope.byte_to_line(std::min(x - 1, length - 1)) + 1);
}

bool is_blank(const text::Rope& rope, std::size_t from, std::size_t to) {
    if (from >= to) {
        return true;
    }
    to = std::min(to, rope.len_bytes());
    for (std::string_view chunk : rope.chunks_in_bytes(from, to)) {
        if (!util::is_blank(chunk)) {
            return false;
        }
    }
    return true;
}

// Moves the old blocks into the coordinates of the new text. With [5, 8) replaced by five bytes
// delta is 2: a block at [3, 10) becomes [3, 12), one at [6, 12) becomes [5, 14), and one at [6,
// 7) shrinks to [5, 5) and is erased.
void shift_blocks(BlockList& blocks, const TextEdit& edit) {
    const auto inserted = edit.new_end > edit.new_start ? edit.new_end - edit.new_start : 0;
    const auto removed = edit.old_end > edit.old_start ? edit.old_end - edit.old_start : 0;
    const std::int64_t delta =
        static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(removed);
    // Blocks that end by old_start stay; those starting at or after old_end
    // move by delta (lazily); the ones between overlap the replaced range.
    const std::size_t overlap_first = blocks.count_ending_by(edit.old_start);
    const std::size_t moving = blocks.count_starting_before(edit.old_end);
    for (std::size_t i = overlap_first; i < moving; ++i) {
        Block& b = blocks.exact(i);
        if (b.byte_start >= edit.old_start) {
            b.byte_start = edit.old_start;
        }
        b.byte_end = b.byte_end > edit.old_end ? add_clamped(b.byte_end, delta) : edit.old_start;
    }
    blocks.shift_from(moving, delta, 0);
    blocks.erase_empty(overlap_first, moving);
}

// Gives each new block the id of the first unused old block that overlaps it and has the same
// kind, or else a new id. Both lists must be in order and in the same coordinates. When a block is
// split, the first piece keeps the id and the second gets a new one.
void carry_ids(const Blocks& old_blocks, Blocks& new_blocks, std::uint64_t& next_block_id) {
    std::vector<bool> used(old_blocks.size(), false);
    std::size_t cursor = 0;
    for (Block& fresh : new_blocks) {
        // Old blocks that end before this one cannot overlap later ones either, so the cursor
        // never moves back.
        while (cursor < old_blocks.size() && old_blocks[cursor].byte_end <= fresh.byte_start) {
            ++cursor;
        }
        bool matched = false;
        for (std::size_t i = cursor;
             i < old_blocks.size() && old_blocks[i].byte_start < fresh.byte_end; ++i) {
            if (!used[i] && old_blocks[i].kind.same_kind(fresh.kind)) {
                fresh.id = old_blocks[i].id;
                used[i] = true;
                matched = true;
                break;
            }
        }
        if (!matched) {
            fresh.id = next_block_id++;
        }
    }
}

void full_reparse(const text::Rope& rope, BlockList& blocks, std::uint64_t& next_block_id,
                  const ParseOptions& options) {
    Blocks fresh = parse_full(rope, options);
    // Ids are matched by position, so pending shifts have to be settled first.
    carry_ids(blocks.settled(), fresh, next_block_id);
    blocks.assign(std::move(fresh));
}

void reparse(const text::Rope& rope, const TextEdit& edit, BlockList& blocks,
             std::uint64_t& next_block_id, const ParseOptions& options) {
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }
    if (edit.old_start >= edit.old_end && edit.new_start >= edit.new_end) {
        return;
    }
    shift_blocks(blocks, edit);
    // Deleting the text under every block leaves nothing to anchor a region on.
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }

    // First region: the blocks touching the inserted text, one neighbour each side.
    const std::size_t n = blocks.size();
    std::size_t before = blocks.count_ending_before(edit.new_start);
    std::size_t through = blocks.count_starting_by(edit.new_end);
    std::size_t window_first = before == 0 ? 0 : before - 1;
    std::size_t window_last = std::min(through + 1, n);
    if (window_first >= window_last) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }
    // The edit may lie in blank space that no block covers, so the region spans both the window
    // and the inserted text, rounded out to whole lines.
    std::size_t region_start = line_start(
        rope, static_cast<std::size_t>(std::min(edit.new_start, blocks.byte_start(window_first))));
    std::size_t region_end = extend_to_line_end(
        rope, static_cast<std::size_t>(std::max({blocks.byte_end(window_last - 1), edit.new_end,
                                                 static_cast<std::uint64_t>(region_start)})));

    // Counts extensions and widenings together, which bounds the number of rounds before the full
    // parse takes over.
    int passes = 0;
    while (true) {
        // Never cut through a block that swallows whole lines of its own.
        // Blocks do not overlap, so at most one block straddles each edge.
        if (auto i = straddling(blocks, region_start); i && is_open_container(blocks.kind(*i))) {
            region_start = line_start(rope, static_cast<std::size_t>(blocks.byte_start(*i)));
        }
        if (auto i = straddling(blocks, region_end); i && is_open_container(blocks.kind(*i))) {
            region_end = extend_to_line_end(rope, static_cast<std::size_t>(blocks.byte_end(*i)));
        }

        Blocks fresh = parse_absolute(rope, region_start, region_end, options);
        // These bounds select the old blocks that share bytes with the region, including ones that
        // stick out of it.
        std::size_t first = blocks.count_ending_by(region_start);
        std::size_t last = blocks.count_starting_before(region_end);

        bool accept = false;
        if (first >= last) {
            if (fresh.empty()) {
                // Nothing is replaced here, but the call is still needed: a line break added
                // between blocks changes the line numbers after it.
                splice_in(rope, blocks, first, first, std::move(fresh), next_block_id);
                return;
            }
        } else {
            bool extended = false;
            // An old block that sticks out would be replaced whole by a parse of only part of it.
            // The region grows to cover it and is parsed again.
            if (blocks.byte_start(first) < region_start) {
                region_start = line_start(rope, static_cast<std::size_t>(blocks.byte_start(first)));
                extended = true;
            }
            if (blocks.byte_end(last - 1) > region_end) {
                region_end =
                    extend_to_line_end(rope, static_cast<std::size_t>(blocks.byte_end(last - 1)));
                extended = true;
            }
            if (extended) {
                if (++passes > kMaxPasses) {
                    full_reparse(rope, blocks, next_block_id, options);
                    return;
                }
                continue;
            }

            if (fresh.empty()) {
                // With no blocks found, the old ones may go only if nothing but white space is
                // left.
                accept = is_blank(rope, region_start, region_end);
            } else {
                // Visible text outside the new blocks, or a changed kind at either edge, means the
                // surroundings may be read differently, so the region widens instead.
                accept =
                    is_blank(rope, region_start,
                             static_cast<std::size_t>(fresh.front().byte_start)) &&
                    is_blank(rope, static_cast<std::size_t>(fresh.back().byte_end), region_end) &&
                    blocks.kind(first).same_kind(fresh.front().kind) &&
                    blocks.kind(last - 1).same_kind(fresh.back().kind);
                if (accept) {
                    std::size_t p = prev_line_start(rope, region_start);
                    if (p < region_start) {
                        // Parses again with the line above included. If that line runs on into the
                        // region, the joined block starts before region_start and differs from
                        // fresh. Blocks wholly inside the added line are dropped first, as they
                        // say nothing about the region.
                        Blocks behind = parse_absolute(rope, p, region_end, options);
                        std::erase_if(behind,
                                      [&](const Block& b) { return b.byte_end <= region_start; });
                        accept = agree(behind, fresh);
                    }
                }
                if (accept) {
                    std::size_t next = next_line_end(rope, region_end);
                    if (next > region_end) {
                        // The same test with the line below: if it continues the last block, that
                        // block ends later here than in fresh.
                        Blocks ahead = parse_absolute(rope, region_start, next, options);
                        std::erase_if(ahead,
                                      [&](const Block& b) { return b.byte_start >= region_end; });
                        accept = agree(ahead, fresh);
                    }
                }
            }
            if (accept) {
                splice_in(rope, blocks, first, last, std::move(fresh), next_block_id);
                return;
            }
        }

        // Widen by one line on each side.
        if (++passes > kMaxPasses) {
            full_reparse(rope, blocks, next_block_id, options);
            return;
        }
        std::size_t wider_start = prev_line_start(rope, region_start);
        std::size_t wider_end = next_line_end(rope, region_end);
        // The region already spans the whole text, so widening again would repeat the same parse.
        if (wider_start == region_start && wider_end == region_end) {
            full_reparse(rope, blocks, next_block_id, options);
            return;
        }
        region_start = wider_start;
        region_end = wider_end;
    }
}

} // namespace quillet::parser::splice
