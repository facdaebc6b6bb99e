/*
 * Reads single lines out of the rope and searches from them for list items, upwards for the line
 * an item starts on and downwards for the lines nested in it. Both searches build on line_at,
 * which gives the text without its break together with its character positions and indent. Lines
 * are copies, so they stay usable after the rope changes, but their positions then no longer fit.
 */
#include "edit/scan.h"

#include "blocks/walk.h"
#include "util/unicode.h"

#include <algorithm>

namespace quillet::edit::scan {

Line line_at(const text::Rope& rope, std::uint64_t index) {
    Line line;
    // The clamped index is used for the lookups only; `index` in the result keeps the value the
    // caller passed.
    auto idx = static_cast<std::size_t>(std::min<std::uint64_t>(index, rope.len_lines()));
    line.index = index;
    line.start = rope.line_to_char(idx);
    line.text = idx < rope.len_lines() ? rope.line(idx) : std::string();
    // The two-character ending is tested first, since removing just the "\n" would leave a "\r" in
    // the text.
    if (line.text.ends_with("\r\n")) {
        line.text.resize(line.text.size() - 2);
    } else if (line.text.ends_with('\n') || line.text.ends_with('\r')) {
        line.text.pop_back();
    }
    line.end = line.start + text::measure(line.text).chars;
    // Spaces and tabs take one byte each, so this byte count can also be added to a character
    // position.
    while (line.indent < line.text.size() &&
           (line.text[line.indent] == ' ' || line.text[line.indent] == '\t')) {
        ++line.indent;
    }
    return line;
}

std::uint64_t line_index_at_char(const text::Rope& rope, std::uint64_t ch) {
    std::size_t len = rope.len_chars();
    if (len == 0) {
        return 0;
    }
    auto c = static_cast<std::size_t>(std::min<std::uint64_t>(ch, len));
    if (c == len) {
        c = len - 1;
    }
    return rope.char_to_line(c);
}

bool is_blank(std::string_view text) {
    return util::is_blank(text);
}

std::optional<ListItem> list_item(const Line& line) {
    std::string_view rest(line.text);
    rest.remove_prefix(static_cast<std::size_t>(line.indent));
    auto marker = blocks::walk::parse_list_marker(rest);
    if (!marker) {
        return std::nullopt;
    }
    return ListItem{std::string(marker->marker), marker->ordered, std::string(marker->rest)};
}

std::optional<ItemLine> find_item_line(const text::Rope& rope, std::uint64_t caret_char,
                                       std::uint64_t indent, std::string_view marker,
                                       bool ordered) {
    std::uint64_t index = line_index_at_char(rope, caret_char);
    while (true) {
        Line line = line_at(rope, index);
        if (is_blank(line.text) || line.indent < indent) {
            return std::nullopt;
        }
        // Deeper lines, and lines of this indent that do not match, are passed over and the search
        // goes on above them.
        if (line.indent == indent) {
            auto item = list_item(line);
            if (item && item->ordered == ordered && item->marker == marker) {
                std::uint64_t after = line.start + line.indent + text::measure(item->marker).chars;
                return ItemLine{std::move(line), std::move(*item), after};
            }
        }
        // The index is unsigned, so the search has to stop here before the decrement would wrap
        // around.
        if (index == 0) {
            return std::nullopt;
        }
        --index;
    }
}

std::vector<Line> child_lines(const text::Rope& rope, std::uint64_t index, std::uint64_t indent) {
    std::vector<Line> taken;
    std::vector<Line> held;
    std::uint64_t count = rope.len_lines();
    for (std::uint64_t i = index + 1; i < count; ++i) {
        Line line = line_at(rope, i);
        // Blank lines wait in `held` until a deeper line proves they lie inside the item. After "-
        // a" at indent 0, the lines "  b", "", "  c", "", "- d" give "  b", "", "  c"; the second
        // blank line is still held when "- d" ends the loop.
        if (is_blank(line.text)) {
            held.push_back(std::move(line));
            continue;
        }
        if (line.indent <= indent) {
            break;
        }
        for (Line& h : held) {
            taken.push_back(std::move(h));
        }
        held.clear();
        taken.push_back(std::move(line));
    }
    return taken;
}

} // namespace quillet::edit::scan
