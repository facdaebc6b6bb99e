// The edit-command planner: turns one smart-editing command at the caret or
// selection into an EditPlan without changing the document.
#pragma once

#include "blocks/block.h"
#include "edit/command.h"
#include "edit/plan.h"
#include "text/rope.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::edit::planner {

// Plans `command` at UTF-16 caret `offset` with the selection
// [sel_start, sel_end). Never fails: every input it cannot use gives the
// empty plan.
EditPlan plan_command(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                      const blocks::ParseOptions& options, EditCommand command,
                      std::uint64_t offset, std::uint64_t sel_start, std::uint64_t sel_end,
                      const EditSettings& settings, const EditHints& hints);

// Drops no-op replacements, orders the rest last-first (start, then end,
// descending; stable), converts them to UTF-16 and drops any that overlaps
// one kept before it.
EditPlan finish(const text::Rope& rope, std::vector<RawRep> reps,
                std::optional<Selection> selection);
inline EditPlan finish(const text::Rope& rope, RawPlan raw) {
    return finish(rope, std::move(raw.reps), raw.selection);
}

// The block holding character `ch` (clamped to the text), or none.
const blocks::Block* block_at_char(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                                   std::uint64_t ch);

} // namespace quillet::edit::planner
