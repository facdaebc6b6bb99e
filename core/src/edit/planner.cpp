/*
 * Routes a command to the inline, list or table planner and turns the raw result into a plan that
 * can be applied. Planning has two stages: inline commands and the task box toggle go straight to
 * their planner, while table and list commands first need the block context at the caret. The
 * planners answer in character positions, and finish is the one step that converts these to
 * UTF-16. No state is kept between calls, so the rope and the blocks passed in must describe the
 * same text.
 */
#include "edit/planner.h"

#include "blocks/context.h"
#include "edit/inline.h"
#include "edit/list.h"
#include "edit/table.h"

#include <algorithm>

namespace quillet::edit::planner {

using Kind = EditCommand::Kind;

const blocks::Block* block_at_char(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                                   std::uint64_t ch) {
    auto c = static_cast<std::size_t>(std::min<std::uint64_t>(ch, rope.len_chars()));
    auto index = blocks::block_index_at(rope, blocks, rope.char_to_byte(c));
    // The pointer leads into the caller's vector, so it is valid only while that vector is left
    // unchanged.
    return index ? &blocks[*index] : nullptr;
}

EditPlan finish(const text::Rope& rope, std::vector<RawRep> reps,
                std::optional<Selection> selection) {
    std::erase_if(reps, [](const RawRep& r) { return r.text.empty() && r.start == r.end; });
    // At an equal start the longer range must come first. With a deletion of [5, 8) and an
    // insertion at 5, the deletion is kept and the insertion, ending at 5, passes the overlap test
    // below; in the other order the deletion would end at 8, past 5, and be dropped.
    std::stable_sort(reps.begin(), reps.end(), [](const RawRep& a, const RawRep& b) {
        return a.start != b.start ? a.start > b.start : a.end > b.end;
    });
    const std::uint64_t chars = rope.len_chars();
    EditPlan plan;
    for (RawRep& r : reps) {
        auto start = static_cast<std::size_t>(std::min(r.start, chars));
        // The end is clamped to the already clamped start, so a reversed range becomes an
        // insertion at its start.
        auto end = static_cast<std::size_t>(std::clamp<std::uint64_t>(r.end, start, chars));
        text::Replacement rep{std::move(r.text), rope.char_to_utf16(start),
                              rope.char_to_utf16(end)};
        // Starts only descend, so comparing with the last kept replacement is enough to rule out
        // an overlap with the earlier ones. Ranges that merely touch are both kept.
        if (!plan.replacements.empty() && rep.end > plan.replacements.back().start) {
            continue;
        }
        plan.replacements.push_back(std::move(rep));
    }
    plan.post_selection = selection;
    return plan;
}

EditPlan plan_command(const text::Rope& rope, const std::vector<blocks::Block>& blocks,
                      const blocks::ParseOptions& options, EditCommand command,
                      std::uint64_t offset, std::uint64_t sel_start, std::uint64_t sel_end,
                      const EditSettings& settings, const EditHints& hints) {
    if (!settings.smart_enabled) {
        return {};
    }
    switch (command.kind) {
    case Kind::toggle_emphasis:
        return finish(rope,
                      inlines::toggle_inline_marker(rope, offset, sel_start, sel_end, blocks, "*"));
    case Kind::toggle_strong:
        return finish(
            rope, inlines::toggle_inline_marker(rope, offset, sel_start, sel_end, blocks, "**"));
    case Kind::insert_link:
        return finish(rope, inlines::insert_link(rope, blocks, sel_start, sel_end, hints));
    case Kind::insert_image:
        return finish(rope, inlines::insert_image(rope, blocks, sel_start, sel_end, hints));
    case Kind::insert_code:
        return finish(rope, inlines::insert_code(rope, blocks, offset, settings, hints));
    case Kind::toggle_checkbox:
        return finish(rope, list::toggle_checkbox(rope, offset));
    default:
        break;
    }

    auto ctx = blocks::context::context_at(rope, blocks, offset, options);
    // The offset must be checked before the conversion to a character position below. The commands
    // handled above get it unchecked.
    if (!ctx || ctx->plain_text || offset > rope.len_utf16()) {
        return {};
    }
    const std::uint64_t caret = rope.utf16_to_char(static_cast<std::size_t>(offset));
    switch (command.kind) {
    case Kind::table_next_cell:
    case Kind::table_prev_cell:
    case Kind::align_table: {
        // All three table commands plan nothing when the context block is not a table; only
        // align_table uses the column alignments stored in it.
        const auto* table = ctx->block.get_if<blocks::DetailedKind::Table>();
        if (table == nullptr) {
            return {};
        }
        if (command.kind == Kind::table_next_cell) {
            return finish(rope,
                          table::table_next_cell(rope, blocks, caret, settings.dominant_ending));
        }
        if (command.kind == Kind::table_prev_cell) {
            return finish(rope, table::table_prev_cell(rope, blocks, caret));
        }
        return finish(rope, table::align_table(rope, blocks, caret, table->alignments));
    }
    case Kind::continue_list:
        return finish(rope, list::continue_list(rope, ctx->list_stack, caret, offset, settings));
    case Kind::indent:
    case Kind::outdent:
        return finish(rope,
                      list::indent_list_item(rope, ctx->list_stack, caret, offset, sel_start,
                                             sel_end, settings, command.kind == Kind::outdent));
    default: // toggle_heading and paste_as_markdown plan nothing
        return {};
    }
}

} // namespace quillet::edit::planner
