#include "edit/list.h"

#include "blocks/walk.h"
#include "edit/scan.h"
#include "util/unicode.h"

#include <algorithm>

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
            std::uint64_t next = level.ordinal ? *level.ordinal + 2 : 3;
            const std::uint64_t count = rope.len_lines();
            for (std::uint64_t i = line.index + 1; i < count; ++i) {
                scan::Line sibling = scan::line_at(rope, i);
                if (util::is_blank(sibling.text) || sibling.indent > line.indent) {
                    continue;
                }
                if (sibling.indent < line.indent) {
                    break;
                }
                auto item = scan::list_item(sibling);
                if (!item || !item->ordered) {
                    break;
                }
                std::uint64_t from = sibling.start + sibling.indent;
                plan.reps.push_back({std::to_string(next) + delimiter_of(item->marker), from,
                                     from + chars_of(item->marker)});
                ++next;
            }
        }
        return plan;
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
    const std::uint64_t width = settings.indent_width;
    std::vector<scan::Line> children = scan::child_lines(rope, line.index, line.indent);
    RawPlan plan;
    std::int64_t shift = 0;
    if (!outdent) {
        std::string spaces(static_cast<std::size_t>(width), ' ');
        plan.reps.push_back({spaces, line.start, line.start});
        for (const scan::Line& child : children) {
            plan.reps.push_back({spaces, child.start, child.start});
        }
        shift = static_cast<std::int64_t>(width);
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
        plan.reps.push_back({"[ ] ", p, p});
        shift = 4;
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
