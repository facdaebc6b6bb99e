// The inline commands: emphasis and strong toggles, link and image
// insertion, and completion of an opening code fence.
#pragma once

#include "blocks/block.h"
#include "edit/command.h"
#include "edit/plan.h"
#include "text/rope.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillet::edit::inlines {

// Unicode alphabetic or numeric, or "_".
bool is_word_char(char32_t c);

// Wraps the selection, or the word at the caret, in `marker` ("*" or "**"),
// or removes the markers around or just inside it.
RawPlan toggle_inline_marker(const text::Rope& rope, std::uint64_t offset, std::uint64_t sel_start,
                             std::uint64_t sel_end, const std::vector<blocks::Block>& blocks,
                             std::string_view marker);

RawPlan insert_link(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t sel_start, std::uint64_t sel_end, const EditHints& hints);

RawPlan insert_image(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                     std::uint64_t sel_start, std::uint64_t sel_end, const EditHints& hints);

// Completes an unclosed, empty opening fence on the caret's line.
RawPlan insert_code(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                    std::uint64_t offset, const EditSettings& settings, const EditHints& hints);

} // namespace quillet::edit::inlines
