#include "blocks/parse.h"

#include "blocks/walk.h"

#include <algorithm>
#include <string>

namespace quillet::blocks {

namespace {

// Blocks further apart than this on average get their lines from the rope
// one by one rather than from a pass over all the text between them.
constexpr std::uint64_t kDenseBlockBytes = 65536;

// Line ranges for blocks whose byte offsets minus `base` index `text`, a
// stretch of the document starting at line `base_line` and at a line start;
// `length` is the document's length in bytes.
void fill_lines(std::string_view text, std::uint64_t base, std::uint64_t base_line,
                std::uint64_t length, std::vector<Block>& blocks) {
    text::LineCounter lines(text);
    auto line_of = [&](std::uint64_t byte) {
        return base_line +
               lines.line_of(static_cast<std::size_t>(std::min(byte, length - 1) - base));
    };
    for (Block& b : blocks) {
        if (length == 0) {
            b.set_lines(0, 0);
            continue;
        }
        const std::uint64_t first = line_of(b.byte_start());
        b.set_lines(first, b.byte_start() < b.byte_end() ? line_of(b.byte_end() - 1) + 1 : first);
    }
}

} // namespace

std::vector<Block> parse_full(const text::Rope& rope, const ParseOptions& options) {
    return parse_full(rope.to_string(), options);
}

std::vector<Block> parse_full(std::string_view text, const ParseOptions& options) {
    std::vector<Block> blocks = walk::parse_text(text, options);
    fill_lines(text, 0, 0, text.size(), blocks);
    return blocks;
}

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
    if (blocks.empty() || length == 0) {
        fill_lines({}, 0, 0, length, blocks);
        return;
    }
    std::uint64_t low = length;
    std::uint64_t high = 0;
    for (const Block& b : blocks) {
        low = std::min({low, b.byte_start(), length - 1});
        high = std::max({high, b.byte_start(), b.byte_end()});
    }
    const bool ascending =
        std::is_sorted(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
            return a.byte_start() < b.byte_start();
        });
    if (!ascending || (high - low) / blocks.size() > kDenseBlockBytes) {
        // Blocks out of order or far apart: a rope lookup per block edge.
        for (Block& b : blocks) {
            const std::uint64_t first =
                rope.byte_to_line(static_cast<std::size_t>(std::min(b.byte_start(), length - 1)));
            b.set_lines(first, b.byte_start() < b.byte_end()
                                   ? rope.byte_to_line(static_cast<std::size_t>(
                                         std::min(b.byte_end() - 1, length - 1))) +
                                         1
                                   : first);
        }
        return;
    }
    // One pass over the text the blocks cover, from the start of the line of
    // the lowest offset asked for, to one byte past the highest (so that a
    // CR LF pair there is seen whole).
    const std::size_t base_line = rope.byte_to_line(static_cast<std::size_t>(low));
    const std::size_t base = rope.line_to_byte(base_line);
    const std::string text =
        rope.slice_bytes(base, static_cast<std::size_t>(std::min(high + 1, length)));
    fill_lines(text, base, base_line, length, blocks);
}

} // namespace quillet::blocks
