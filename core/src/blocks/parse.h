// Block parses over a rope: the whole text, or a region of it.
#pragma once

#include "blocks/block.h"
#include "text/rope.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillet::blocks {

// The blocks of the whole text with byte and line ranges (ids 0).
std::vector<Block> parse_full(const text::Rope& rope, const ParseOptions& options);
// The same for a text held as a string (as a rope holding it counts lines).
std::vector<Block> parse_full(std::string_view text, const ParseOptions& options);

// The blocks of the bytes [start, end) (clamped to the text), with byte
// ranges relative to `start` and line ranges unset.
std::vector<Block> parse_range(const text::Rope& rope, std::size_t start, std::size_t end,
                               const ParseOptions& options);

// Sets each block's line range from its byte range.
void fill_line_ranges(const text::Rope& rope, std::vector<Block>& blocks);

} // namespace quillet::blocks
