// The table commands: move to the next or previous cell of a pipe table
// (adding a row past the last cell) and align the whole table.
#pragma once

#include "blocks/block.h"
#include "document/line_ending.h"
#include "edit/plan.h"
#include "text/rope.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::edit::table {

using blocks::Alignment;

inline constexpr std::size_t kMaxRows = 1000;
inline constexpr std::size_t kMaxCells = 64;

// Character positions of the rope.
struct Cell {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t content_start = 0;
    std::uint64_t content_end = 0;
    bool operator==(const Cell&) const = default;
};

struct Row {
    std::vector<Cell> cells; // at most kMaxCells
    std::uint64_t start = 0; // first character of the line
    std::uint64_t end = 0;   // end of the line's text
    std::uint64_t next = 0;  // start of the following line (end when no break follows)
    bool is_delimiter = false;
    bool leading_pipe = false;
    bool trailing_pipe = false;
};

struct Cells {
    std::vector<Cell> cells;
    bool leading_pipe = false;
    bool trailing_pipe = false;
    bool truncated = false; // more than kMaxCells pieces
};

struct Rows {
    std::vector<Row> rows;
    bool truncated = false; // lines or cells past the limits were not read
};

// The character range of the table block at the caret, or none.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
table_range_at(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
               std::uint64_t caret);

Rows parse_rows(const text::Rope& rope, std::uint64_t start, std::uint64_t end);

// `line` is one line's characters, starting at character position `offset`.
Cells split_cells(std::u32string_view line, std::uint64_t offset);

// The stretch [start, end) of `line` (relative positions) without white space at both ends.
Cell cell_content_range(std::u32string_view line, std::uint64_t offset, std::size_t start,
                        std::size_t end);

// Columns the text takes on screen: wide characters two, combining and zero-width none.
std::uint64_t display_width(std::string_view text);

std::string pad_cell(std::string_view text, std::uint64_t width, Alignment align);
std::string delimiter_cell(Alignment align, std::uint64_t width);
std::string join_cells(const std::vector<std::string>& cells);

// A plan that selects the cell's content (a caret at its end when blank).
RawPlan select_cell(const text::Rope& rope, const Cell& cell);

RawPlan table_next_cell(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                        std::uint64_t caret, document::LineEnding dominant_ending);
RawPlan table_prev_cell(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                        std::uint64_t caret);
// What a plain paste of `text` at the caret inserts instead, when that
// differs: inside a table, every pipe that is not escaped yet gets a
// backslash, so that the pasted words stay in the caret's cell.
std::optional<std::string> text_for_paste(const text::Rope& rope,
                                          const std::vector<blocks::Block>& blocks,
                                          std::uint64_t caret, std::string_view text);

RawPlan align_table(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t caret, const std::vector<Alignment>& alignments);

} // namespace quillet::edit::table
