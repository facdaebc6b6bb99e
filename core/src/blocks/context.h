// Where the caret stands in the Markdown structure of a document: its
// top-level block, the list items around it, the inline styles active at it,
// its table cell and its fenced code block. Only reads the document.
#pragma once

#include "blocks/block.h"
#include "blocks/block_details.h"
#include "text/rope.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::blocks {

// Inline styles at one offset.
struct InlineContext {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool link = false;
    bool image = false;
    bool strike = false;
    bool operator==(const InlineContext&) const = default;
};

// The name `inline` is taken by the language; this is the inline detection.
namespace inlines {

// The inline styles whose construct, delimiters included, holds byte
// `offset` of `text` (both ends of each construct count as inside).
InlineContext detect(std::string_view text, std::size_t offset, const ParseOptions& options);

} // namespace inlines

// The block holding byte `p`: the first block whose end is past `p` when it
// starts at or before `p`; else the block just before when `p` is exactly
// its end and that block does not end with a line break (a position after a
// block's final break is the start of the next line, outside the block).
std::optional<std::size_t> block_index_at(const text::Rope& rope, const std::vector<Block>& blocks,
                                          std::uint64_t p);

namespace context {

struct ListContext {
    bool ordered = false;
    std::string marker;      // "-", "*", "+", or the digits with "." or ")"
    std::uint8_t indent = 0; // spaces and tabs before the marker, modulo 256
    std::optional<std::uint64_t> ordinal;
    std::optional<bool> checked;
    bool operator==(const ListContext&) const = default;
};

struct TableContext {
    std::uint64_t row = 0;
    std::uint64_t col = 0;
    Alignment align = Alignment::None;
    bool operator==(const TableContext&) const = default;
};

struct CodeFenceContext {
    std::optional<std::string> lang;
    char fence_char = '`';
    std::uint8_t indent = 0;
    bool operator==(const CodeFenceContext&) const = default;
};

struct Context {
    std::uint64_t block_id = 0;
    DetailedKind block;
    std::vector<ListContext> list_stack; // outermost first
    InlineContext inline_styles;
    std::optional<TableContext> table;
    std::optional<CodeFenceContext> code_fence;
    bool plain_text = false; // a fenced code block or front matter
    bool operator==(const Context&) const = default;
};

// Most list levels kept; deeper lines add none.
inline constexpr std::size_t kMaxListLevels = 64;

// The context at UTF-16 offset `offset` (an offset inside a surrogate pair
// counts as that pair's character); none when the caret is past the end or
// in no block. Never fails.
std::optional<Context> context_at(const text::Rope& rope, const std::vector<Block>& blocks,
                                  std::uint64_t offset, const ParseOptions& options);

} // namespace context

} // namespace quillet::blocks
