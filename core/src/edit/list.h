// The list commands: Return in a list item, indent and outdent of an item
// with its nested lines, and the task box toggle.
#pragma once

#include "blocks/context.h"
#include "edit/command.h"
#include "edit/plan.h"
#include "text/rope.h"

#include <cstdint>
#include <vector>

namespace quillet::edit::list {

using blocks::context::ListContext;

RawPlan continue_list(const text::Rope& rope, const std::vector<ListContext>& stack,
                      std::uint64_t caret_char, std::uint64_t offset, const EditSettings& settings);

RawPlan indent_list_item(const text::Rope& rope, const std::vector<ListContext>& stack,
                         std::uint64_t caret_char, std::uint64_t offset, std::uint64_t sel_start,
                         std::uint64_t sel_end, const EditSettings& settings, bool outdent);

// Adds a task box to the list item on the caret's line or flips its state.
// Reads the line only, so it also works on list-like lines in code.
RawPlan toggle_checkbox(const text::Rope& rope, std::uint64_t offset);

} // namespace quillet::edit::list
