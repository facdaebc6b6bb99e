// From Markdown text to top-level blocks: the walk over the top level, the
// long-line rule and the list and task markers.
#pragma once

#include "blocks/block.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::blocks::walk {

// Lines longer than this (without their line break: LF, CR LF or CR, as
// Markdown ends lines) never reach the Markdown parser: each becomes a
// paragraph of its own and the text around it is parsed piecewise.
inline constexpr std::size_t kLongLineBytes = 65536;

struct ListMarker {
    std::string_view marker; // "-", "*", "+", or digits with "." or ")"
    bool ordered = false;
    std::string_view rest; // the line after the marker
    bool operator==(const ListMarker&) const = default;
};

// The blocks of `text` with byte ranges; line ranges are left at 0.
std::vector<Block> parse_text(std::string_view text, const ParseOptions& options);

// The top-level blocks of one text (no long-line rule).
std::vector<Block> parse_events(std::string_view text, const ParseOptions& options);

// Walks text[run_start, run_end) and appends its blocks, moved by run_start, to `out`.
void parse_piece(std::string_view text, std::size_t run_start, std::size_t run_end,
                 const ParseOptions& options, std::vector<Block>& out);

// `s` is a line after its indentation.
std::optional<ListMarker> parse_list_marker(std::string_view s);

// A fence's language: the first word of its info string, if any.
std::optional<std::string> first_word(std::string_view info);

// A list item's task box: "[", one character, "]" and a space or tab,
// after the one to four columns of white space that follow a marker;
// `start` is where its "[" stands in the text read.
struct TaskBox {
    TaskState state = TaskState::None;
    std::size_t start = 0;
};

// The task box of the text after a list marker (bytes of UTF-8, or whole
// characters), read with the parser's rule (markdown::task_list_box). The
// caret's context, the editing commands, the preview's nested items and the
// editor's colours read boxes with it; the block index takes its items'
// boxes from the parse itself. The marker's column is not known here: a tab
// counts to the next multiple of four columns from the marker's end.
template <class Char> TaskBox find_task_box(std::basic_string_view<Char> s) {
    std::size_t i = 0;
    std::size_t columns = 0;
    while (i < s.size() && (s[i] == Char(' ') || s[i] == Char('\t'))) {
        columns = s[i] == Char(' ') ? columns + 1 : (columns / 4 + 1) * 4;
        ++i;
    }
    if (columns > 4) {
        return {}; // the item's text is an indented code block
    }
    const std::optional<bool> box = markdown::task_list_box(s.substr(i));
    if (!box) {
        return {};
    }
    return {*box ? TaskState::Checked : TaskState::Unchecked, i};
}

// `s` is the text after a list marker.
TaskState parse_task_marker(std::string_view s);

// The text after a list marker that is a box alone ("[ ]", "[x]" or "[X]"
// with nothing after it): no task box, for want of the blank after it, yet
// plainly meant as one. The state it would have, or None.
TaskState bare_task_box(std::string_view s);

} // namespace quillet::blocks::walk
