/*
 * Turns a rope, whole or in part, into a flat list of blocks and works out which lines each block
 * covers.
 */
#include "parser/parse.h"

#include "parser/walk.h"

#include <algorithm>

namespace quillet::parser {

std::vector<Block> parse_full(const text::Rope& rope, const ParseOptions& options) {
    std::vector<Block> blocks = walk::parse_text(rope.to_string(), options);
    fill_line_ranges(rope, blocks);
    return blocks;
}

// Clamps the range to the rope and parses the slice as a text of its own. Offsets therefore count
// from the start of the slice and line ranges are not filled in.
std::vector<Block> parse_range(const text::Rope& rope, std::size_t start, std::size_t end,
                               const ParseOptions& options) {
    const std::size_t length = rope.len_bytes();
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    // Whole characters only: a range edge inside a character takes that character.
    std::size_t first = rope.char_to_byte(rope.byte_to_char(start));
    std::size_t last = rope.char_to_byte(rope.byte_to_char(end));
    return walk::parse_text(rope.slice_bytes(first, last), options);
}

void fill_line_ranges(const text::Rope& rope, std::vector<Block>& blocks) {
    const std::uint64_t length = rope.len_bytes();
    for (Block& b : blocks) {
        if (length == 0) {
            b.line_start = b.line_end = 0;
            continue;
        }
        // The start is capped at the last byte, since a block may begin at the very end of the
        // text.
        b.line_start =
            rope.byte_to_line(static_cast<std::size_t>(std::min(b.byte_start, length - 1)));
        b.line_end = b.byte_start < b.byte_end ? rope.byte_to_line(static_cast<std::size_t>(
                                                     std::min(b.byte_end - 1, length - 1))) +
                                                     1
                                               : b.line_start;
    }
}

} // namespace quillet::parser
