#include "edit/list.h"

#include "blocks/walk.h"
#include "edit/scan.h"
#include "util/unicode.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quillet::edit::list {

namespace {

std::uint64_t chars_of(std::string_view text) {
    return text::measure(text).chars;
}

std::optional<scan::ItemLine> innermost_item(const text::Rope& rope,
                                             const std::vector<ListContext>& stack,
                                             std::uint64_t caret_char) {
    if (stack.empty()) {
        return std::nullopt;
    }
    const ListContext& level = stack.back();
    return scan::find_item_line(rope, caret_char, level.indent, level.marker, level.ordered);
}

char delimiter_of(std::string_view marker) {
    return marker.empty() ? '.' : marker.back();
}

// An item holding nothing after its marker but white space or a task box.
bool is_empty_item(std::string_view rest) {
    if (blocks::walk::parse_task_marker(rest) != blocks::TaskState::None) {
        rest = util::trim(rest);
        rest.remove_prefix(3); // "[ ]", "[x]" or "[X]"
    }
    return util::is_blank(rest);
}

// The column where an item's text starts: after its marker and the one to
// four spaces that follow it (one when the line ends there or more follow).
std::uint64_t content_column(const scan::Line& line, const scan::ListItem& item) {
    std::uint64_t spaces = 0;
    while (spaces < item.rest.size() && item.rest[spaces] == ' ') {
        ++spaces;
    }
    if (spaces == 0 || spaces > 4 || spaces == item.rest.size()) {
        spaces = 1;
    }
    return line.indent + chars_of(item.marker) + spaces;
}

// The item above a line at the same indent in the same list, or none: a
// smaller indent, or other text at that indent, ends the search.
std::optional<std::pair<scan::Line, scan::ListItem>> previous_sibling(const text::Rope& rope,
                                                                      const scan::Line& line) {
    for (std::uint64_t i = line.index; i-- > 0;) {
        scan::Line above = scan::line_at(rope, i);
        if (util::is_blank(above.text) || above.indent > line.indent) {
            continue;
        }
        if (above.indent < line.indent) {
            return std::nullopt;
        }
        if (auto item = scan::list_item(above)) {
            return std::pair{std::move(above), std::move(*item)};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Whether an item moved to `column` would start a list there: no item
// stands at that column above it, under the item it moves into.
bool starts_nested_list(const text::Rope& rope, const scan::Line& line, std::uint64_t column) {
    for (std::uint64_t i = line.index; i-- > 0;) {
        const scan::Line above = scan::line_at(rope, i);
        if (util::is_blank(above.text) || above.indent > column) {
            continue;
        }
        return above.indent < column || !scan::list_item(above);
    }
    return true;
}

// The numbered level an item is nested in, when it has one: a child of a
// numbered item sits at that item's content column, so moving the child
// out goes back to that item's indent.
const ListContext* numbered_parent(const std::vector<ListContext>& stack, const scan::Line& line) {
    if (stack.size() < 2) {
        return nullptr;
    }
    const ListContext& parent = stack[stack.size() - 2];
    return parent.ordered && parent.indent < line.indent ? &parent : nullptr;
}

// Renumbers the numbered items after line `from` at `indent`, the first one
// to `next`: blank and deeper lines are passed over; a smaller indent, other
// text at that indent or a bullet ends the run.
void renumber_after(const text::Rope& rope, std::uint64_t from, std::uint64_t indent,
                    std::uint64_t next, RawPlan& plan) {
    const std::uint64_t count = rope.len_lines();
    for (std::uint64_t i = from + 1; i < count; ++i) {
        scan::Line sibling = scan::line_at(rope, i);
        if (util::is_blank(sibling.text) || sibling.indent > indent) {
            continue;
        }
        if (sibling.indent < indent) {
            break;
        }
        auto item = scan::list_item(sibling);
        if (!item || !item->ordered) {
            break;
        }
        std::uint64_t at = sibling.start + sibling.indent;
        plan.reps.push_back(
            {std::to_string(next) + delimiter_of(item->marker), at, at + chars_of(item->marker)});
        ++next;
    }
}

// An empty item nested in a numbered one becomes that list's next item.
RawPlan next_numbered_item(const text::Rope& rope, const scan::Line& line,
                           const ListContext& parent) {
    const std::uint64_t number = parent.ordinal ? *parent.ordinal + 1 : 2;
    std::string item(parent.indent, ' ');
    item += std::to_string(number) + delimiter_of(parent.marker) + " ";
    RawPlan plan;
    const std::uint64_t caret =
        rope.char_to_utf16(static_cast<std::size_t>(line.start)) + text::measure(item).utf16;
    plan.reps.push_back({std::move(item), line.start, line.end});
    plan.selection = Selection{caret, caret};
    renumber_after(rope, line.index, parent.indent, number + 1, plan);
    return plan;
}

} // namespace

RawPlan continue_list(const text::Rope& rope, const std::vector<ListContext>& stack,
                      std::uint64_t caret_char, std::uint64_t offset,
                      const EditSettings& settings) {
    auto found = innermost_item(rope, stack, caret_char);
    if (!found) {
        return {};
    }
    const ListContext& level = stack.back();
    const scan::Line& line = found->line;
    RawPlan plan;

    if (!is_empty_item(found->item.rest)) {
        std::string marker;
        if (!level.ordered) {
            marker = level.marker + (level.checked ? " [ ] " : " ");
        } else if (level.ordinal) {
            marker = std::to_string(*level.ordinal + 1) + delimiter_of(level.marker) + " ";
        } else {
            marker = level.marker + " ";
        }
        std::string inserted(line_ending_text(settings.dominant_ending));
        inserted.append(level.indent, ' ');
        inserted += marker;
        std::uint64_t caret = offset + text::measure(inserted).utf16;
        plan.reps.push_back({std::move(inserted), caret_char, caret_char});
        plan.selection = Selection{caret, caret};

        if (level.ordered) {
            renumber_after(rope, line.index, line.indent, level.ordinal ? *level.ordinal + 2 : 3,
                           plan);
        }
        return plan;
    }

    if (const ListContext* parent = numbered_parent(stack, line)) {
        return next_numbered_item(rope, line, *parent);
    }
    if (level.indent != 0) {
        std::uint64_t k = std::min<std::uint64_t>(line.indent, settings.indent_width);
        if (k == 0) {
            return {};
        }
        plan.reps.push_back({"", line.start, line.start + k});
        std::uint64_t caret = offset >= k ? offset - k : 0;
        plan.selection = Selection{caret, caret};
        return plan;
    }

    // The list ends. Text typed right under its last item would continue
    // that item lazily, so a blank line goes between them.
    const bool after_item =
        line.index > 0 && !util::is_blank(scan::line_at(rope, line.index - 1).text);
    std::string ending(after_item ? line_ending_text(settings.dominant_ending) : "");
    std::uint64_t caret =
        rope.char_to_utf16(static_cast<std::size_t>(line.start)) + text::measure(ending).utf16;
    plan.reps.push_back({std::move(ending), line.start, line.end});
    plan.selection = Selection{caret, caret};
    return plan;
}

RawPlan indent_list_item(const text::Rope& rope, const std::vector<ListContext>& stack,
                         std::uint64_t caret_char, std::uint64_t offset, std::uint64_t sel_start,
                         std::uint64_t sel_end, const EditSettings& settings, bool outdent) {
    auto found = innermost_item(rope, stack, caret_char);
    if (!found) {
        return {};
    }
    const scan::Line& line = found->line;
    const ListContext* parent = numbered_parent(stack, line);
    if (outdent && parent && is_empty_item(found->item.rest)) {
        return next_numbered_item(rope, line, *parent);
    }
    // Under a numbered item, a nested item stands at its content column.
    std::uint64_t width = settings.indent_width;
    if (!outdent) {
        if (auto sibling = previous_sibling(rope, line); sibling && sibling->second.ordered) {
            width = content_column(sibling->first, sibling->second) - line.indent;
        }
    } else if (parent) {
        width = line.indent - parent->indent;
    }
    std::vector<scan::Line> children = scan::child_lines(rope, line.index, line.indent);
    RawPlan plan;
    std::int64_t shift = 0;
    if (!outdent) {
        std::string spaces(static_cast<std::size_t>(width), ' ');
        const std::string& marker = found->item.marker;
        if (found->item.ordered && marker != "1" + std::string(1, delimiter_of(marker)) &&
            starts_nested_list(rope, line, line.indent + width)) {
            // Only a list numbered from 1 may start inside an item's text;
            // any other number would read as that text's continuation.
            std::string renumbered = spaces + std::string(line.indent, ' ') + "1";
            renumbered += delimiter_of(marker);
            const std::uint64_t marker_end = line.start + line.indent + chars_of(marker);
            const auto shrink = static_cast<std::int64_t>(chars_of(marker)) - 2;
            plan.reps.push_back({std::move(renumbered), line.start, marker_end});
            shift = -(caret_char >= marker_end ? shrink : 0);
        } else {
            plan.reps.push_back({spaces, line.start, line.start});
        }
        for (const scan::Line& child : children) {
            plan.reps.push_back({spaces, child.start, child.start});
        }
        shift += static_cast<std::int64_t>(width);
    } else {
        if (line.indent == 0) {
            return {};
        }
        std::uint64_t k = std::min(line.indent, width);
        plan.reps.push_back({"", line.start, line.start + k});
        for (const scan::Line& child : children) {
            std::uint64_t ck = std::min(child.indent, width);
            if (ck > 0) {
                plan.reps.push_back({"", child.start, child.start + ck});
            }
        }
        shift = -static_cast<std::int64_t>(k);
    }
    if (sel_start >= sel_end) {
        std::uint64_t caret = shift >= 0 ? offset + static_cast<std::uint64_t>(shift)
                              : offset >= static_cast<std::uint64_t>(-shift)
                                  ? offset - static_cast<std::uint64_t>(-shift)
                                  : 0;
        plan.selection = Selection{caret, caret};
    }
    return plan;
}

RawPlan toggle_checkbox(const text::Rope& rope, std::uint64_t offset) {
    if (offset > rope.len_utf16()) {
        return {};
    }
    const std::uint64_t c = rope.utf16_to_char(static_cast<std::size_t>(offset));
    scan::Line line = scan::line_at(rope, scan::line_index_at_char(rope, c));
    auto item = scan::list_item(line);
    if (!item) {
        return {};
    }
    std::uint64_t p = line.start + line.indent + chars_of(item->marker);
    std::string_view rest(item->rest);
    std::size_t skipped = 0;
    if (p < line.end) {
        while (skipped < rest.size() && (rest[skipped] == ' ' || rest[skipped] == '\t')) {
            ++skipped;
        }
        p += skipped;
    }
    RawPlan plan;
    std::uint64_t shift = 0;
    switch (blocks::walk::parse_task_marker(rest.substr(skipped))) {
    case blocks::TaskState::None:
        if (blocks::walk::bare_task_box(rest) != blocks::TaskState::None) {
            // A box typed without its blank gets it, rather than a second box.
            p += 3;
            plan.reps.push_back({" ", p, p});
            shift = 1;
        } else {
            plan.reps.push_back({"[ ] ", p, p});
            shift = 4;
        }
        break;
    case blocks::TaskState::Unchecked:
        plan.reps.push_back({"x", p + 1, p + 2});
        break;
    case blocks::TaskState::Checked:
        plan.reps.push_back({" ", p + 1, p + 2});
        break;
    }
    std::uint64_t caret = offset + (c >= p ? shift : 0);
    plan.selection = Selection{caret, caret};
    return plan;
}

} // namespace quillet::edit::list
