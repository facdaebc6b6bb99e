// Lines of the rope as the edit commands read them, and the list items on
// them.
#pragma once

#include "text/rope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::edit::scan {

struct Line {
    std::string text;         // without its final "\r\n", "\n" or "\r"
    std::uint64_t index = 0;  // line number in the rope's line index
    std::uint64_t start = 0;  // character position of the first character
    std::uint64_t end = 0;    // character position just after `text`
    std::uint64_t indent = 0; // leading spaces and tabs, each counting one
};

struct ListItem {
    std::string marker;
    bool ordered = false;
    std::string rest; // the line after the marker
};

struct ItemLine {
    Line line;
    ListItem item;
    std::uint64_t after_marker = 0; // character position just after the marker
};

// Line `index` of the rope (past the last line: an empty line at the end).
Line line_at(const text::Rope& rope, std::uint64_t index);

// The line holding character `ch`: the last character's line when `ch` is
// the end of the text, line 0 in an empty text.
std::uint64_t line_index_at_char(const text::Rope& rope, std::uint64_t ch);

// True when the text holds only white space.
bool is_blank(std::string_view text);

std::optional<ListItem> list_item(const Line& line);

// The list item line of the given indent, marker and kind, searching upwards
// from the caret's line; a blank line or a smaller indent ends the search.
std::optional<ItemLine> find_item_line(const text::Rope& rope, std::uint64_t caret_char,
                                       std::uint64_t indent, std::string_view marker, bool ordered);

// The lines after line `index` nested deeper than `indent`; blank lines
// between them included, trailing blank lines not.
std::vector<Line> child_lines(const text::Rope& rope, std::uint64_t index, std::uint64_t indent);

} // namespace quillet::edit::scan
