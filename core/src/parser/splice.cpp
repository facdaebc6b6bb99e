#include "parser/splice.h"

#include "parser/parse.h"
#include "util/unicode.h"

#include <algorithm>
#include <optional>

namespace quillet::parser::splice {

namespace {

using Blocks = std::vector<Block>;

std::uint64_t add_clamped(std::uint64_t value, std::int64_t delta) {
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > value) {
        return 0;
    }
    return value + static_cast<std::uint64_t>(delta);
}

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

// Number of blocks whose end is <= x (ends ascend with the list).
std::size_t count_ending_by(const Blocks& blocks, std::uint64_t x) {
    return static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(),
                             [&](const Block& b) { return b.byte_end <= x; }) -
        blocks.begin());
}

// Number of blocks whose start is < x.
std::size_t count_starting_before(const Blocks& blocks, std::uint64_t x) {
    return static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(),
                             [&](const Block& b) { return b.byte_start < x; }) -
        blocks.begin());
}

// The block that starts before x and ends after it, if any.
const Block* straddling(const Blocks& blocks, std::uint64_t x) {
    std::size_t i = count_ending_by(blocks, x);
    return i < blocks.size() && blocks[i].byte_start < x ? &blocks[i] : nullptr;
}

bool is_open_container(const Block& b) {
    return b.kind.is<BlockKind::CodeFence>() || b.kind.is<BlockKind::Frontmatter>() ||
           b.kind.is<BlockKind::HtmlBlock>();
}

void splice_in(const text::Rope& rope, Blocks& blocks, std::size_t first, std::size_t last,
               Blocks fresh, std::uint64_t& next_block_id) {
    Blocks replaced(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                    blocks.begin() + static_cast<std::ptrdiff_t>(last));
    carry_ids(replaced, fresh, next_block_id);
    std::optional<std::uint64_t> old_line_of_next;
    if (last < blocks.size()) {
        old_line_of_next = blocks[last].line_start;
    }
    const std::size_t inserted = fresh.size();
    if (inserted == last - first) {
        // The usual edit: as many blocks as before, replaced in place.
        std::move(fresh.begin(), fresh.end(), blocks.begin() + static_cast<std::ptrdiff_t>(first));
    } else {
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                     blocks.begin() + static_cast<std::ptrdiff_t>(last));
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                      std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.end()));
    }

    const std::size_t following = first + inserted;
    if (following >= blocks.size() || !old_line_of_next) {
        return;
    }
    const std::uint64_t length = rope.len_bytes();
    std::uint64_t probe = length == 0 ? 0 : std::min(blocks[following].byte_start, length - 1);
    auto new_line = static_cast<std::int64_t>(rope.byte_to_line(static_cast<std::size_t>(probe)));
    std::int64_t delta = new_line - static_cast<std::int64_t>(*old_line_of_next);
    if (delta == 0) {
        return;
    }
    for (std::size_t i = following; i < blocks.size(); ++i) {
        blocks[i].line_start = add_clamped(blocks[i].line_start, delta);
        blocks[i].line_end = add_clamped(blocks[i].line_end, delta);
    }
}

} // namespace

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

void shift_blocks(Blocks& blocks, const TextEdit& edit) {
    const auto inserted = edit.new_end > edit.new_start ? edit.new_end - edit.new_start : 0;
    const auto removed = edit.old_end > edit.old_start ? edit.old_end - edit.old_start : 0;
    const std::int64_t delta =
        static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(removed);
    // Blocks that end by old_start stay where they are.
    for (std::size_t i = count_ending_by(blocks, edit.old_start); i < blocks.size(); ++i) {
        Block& b = blocks[i];
        if (b.byte_start >= edit.old_end) {
            b.byte_start = add_clamped(b.byte_start, delta);
            b.byte_end = add_clamped(b.byte_end, delta);
        } else if (b.byte_end > edit.old_start) {
            if (b.byte_start >= edit.old_start) {
                b.byte_start = edit.old_start;
            }
            b.byte_end =
                b.byte_end > edit.old_end ? add_clamped(b.byte_end, delta) : edit.old_start;
        }
    }
    std::erase_if(blocks, [](const Block& b) { return b.byte_start >= b.byte_end; });
}

void carry_ids(const Blocks& old_blocks, Blocks& new_blocks, std::uint64_t& next_block_id) {
    std::vector<bool> used(old_blocks.size(), false);
    std::size_t cursor = 0;
    for (Block& fresh : new_blocks) {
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

void full_reparse(const text::Rope& rope, Blocks& blocks, std::uint64_t& next_block_id,
                  const ParseOptions& options) {
    Blocks fresh = parse_full(rope, options);
    carry_ids(blocks, fresh, next_block_id);
    blocks = std::move(fresh);
}

void reparse(const text::Rope& rope, const TextEdit& edit, Blocks& blocks,
             std::uint64_t& next_block_id, const ParseOptions& options) {
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }
    if (edit.old_start >= edit.old_end && edit.new_start >= edit.new_end) {
        return;
    }
    shift_blocks(blocks, edit);
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }

    // First region: the blocks touching the inserted text, one neighbour each side.
    const std::size_t n = blocks.size();
    std::size_t before = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(),
                             [&](const Block& b) { return b.byte_end < edit.new_start; }) -
        blocks.begin());
    std::size_t through = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(),
                             [&](const Block& b) { return b.byte_start <= edit.new_end; }) -
        blocks.begin());
    std::size_t window_first = before == 0 ? 0 : before - 1;
    std::size_t window_last = std::min(through + 1, n);
    if (window_first >= window_last) {
        full_reparse(rope, blocks, next_block_id, options);
        return;
    }
    std::size_t region_start = line_start(
        rope, static_cast<std::size_t>(std::min(edit.new_start, blocks[window_first].byte_start)));
    std::size_t region_end = extend_to_line_end(
        rope, static_cast<std::size_t>(std::max({blocks[window_last - 1].byte_end, edit.new_end,
                                                 static_cast<std::uint64_t>(region_start)})));

    int passes = 0;
    while (true) {
        // Never cut through a block that swallows whole lines of its own.
        // Blocks do not overlap, so at most one block straddles each edge.
        if (const Block* b = straddling(blocks, region_start); b && is_open_container(*b)) {
            region_start = line_start(rope, static_cast<std::size_t>(b->byte_start));
        }
        if (const Block* b = straddling(blocks, region_end); b && is_open_container(*b)) {
            region_end = extend_to_line_end(rope, static_cast<std::size_t>(b->byte_end));
        }

        Blocks fresh = parse_absolute(rope, region_start, region_end, options);
        std::size_t first = count_ending_by(blocks, region_start);
        std::size_t last = count_starting_before(blocks, region_end);

        bool accept = false;
        if (first >= last) {
            if (fresh.empty()) {
                splice_in(rope, blocks, first, first, std::move(fresh), next_block_id);
                return;
            }
        } else {
            bool extended = false;
            if (blocks[first].byte_start < region_start) {
                region_start = line_start(rope, static_cast<std::size_t>(blocks[first].byte_start));
                extended = true;
            }
            if (blocks[last - 1].byte_end > region_end) {
                region_end =
                    extend_to_line_end(rope, static_cast<std::size_t>(blocks[last - 1].byte_end));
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
                accept = is_blank(rope, region_start, region_end);
            } else {
                accept =
                    is_blank(rope, region_start,
                             static_cast<std::size_t>(fresh.front().byte_start)) &&
                    is_blank(rope, static_cast<std::size_t>(fresh.back().byte_end), region_end) &&
                    blocks[first].kind.same_kind(fresh.front().kind) &&
                    blocks[last - 1].kind.same_kind(fresh.back().kind);
                if (accept) {
                    std::size_t p = prev_line_start(rope, region_start);
                    if (p < region_start) {
                        Blocks behind = parse_absolute(rope, p, region_end, options);
                        std::erase_if(behind,
                                      [&](const Block& b) { return b.byte_end <= region_start; });
                        accept = agree(behind, fresh);
                    }
                }
                if (accept) {
                    std::size_t next = next_line_end(rope, region_end);
                    if (next > region_end) {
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
        if (wider_start == region_start && wider_end == region_end) {
            full_reparse(rope, blocks, next_block_id, options);
            return;
        }
        region_start = wider_start;
        region_end = wider_end;
    }
}

} // namespace quillet::parser::splice
