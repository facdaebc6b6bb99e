// Incremental reparse: after an edit, parse again only a region of whole
// lines around it, widen the region until the new blocks fit, and splice them
// into the block list, carrying ids over from the blocks they replace.
#pragma once

#include "blocks/block.h"
#include "blocks/block_list.h"
#include "text/rope.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::blocks::splice {

// An edit in bytes of the UTF-8 text: [old_start, old_end) of the old text
// became [new_start, new_end) of the new one.
struct TextEdit {
    std::uint64_t old_start = 0;
    std::uint64_t old_end = 0;
    std::uint64_t new_start = 0;
    std::uint64_t new_end = 0;
};

// A region that has not settled after this many widenings is given up for a
// full parse.
inline constexpr int kMaxPasses = 256;

struct ReparseResult {
    // A heading, code fence, front matter or HTML block changed, came or
    // went (one parsed again as it was, clear of the edit, does not count):
    // a cached outline is out of date.
    bool outline_changed = false;
    // The headings are other blocks than before: one changed, came or went.
    // Typing inside a code fence, HTML block or front matter changes such a
    // block (`outline_changed`) but leaves the headings as they were, moved.
    bool headings_changed = false;
    // The headings parsed again are the blocks they replaced, one for one:
    // the same ids at the same levels in the same order, their texts and
    // places maybe not. Unless a heading was removed whole (the reparse does
    // not see those), the outline keeps its shape.
    bool headings_kept = false;
    // Every block was parsed again.
    bool whole = false;
    // Otherwise the ids of the blocks parsed again: only these may hold
    // other text than the block that had the id before.
    std::vector<std::uint64_t> reparsed_ids;
    // Otherwise the bytes of the new text parsed again, whole lines holding
    // the edit's new text and every block parsed again; the blocks before
    // it and after it are those before the edit, the latter moved by it.
    // Empty when the edit changed nothing.
    std::uint64_t region_start = 0;
    std::uint64_t region_end = 0;
};

// `rope` is already edited. Never fails. The region's edges lie on Markdown
// line boundaries (LF, CR, CR LF), which are also rope line boundaries; it
// takes in link reference definitions at its edges, and widens to wherever
// front matter opened or closed by the edit reaches.
ReparseResult reparse(const text::Rope& rope, const TextEdit& edit, BlockList& blocks,
                      std::uint64_t& next_block_id, const ParseOptions& options);

// Moves the blocks by the edit and drops those left empty; line ranges are not touched.
void shift_blocks(BlockList& blocks, const TextEdit& edit);

// Gives every new block the id of an overlapping, unused old block of the
// same kind, or a fresh id.
void carry_ids(const std::vector<Block>& old_blocks, std::vector<Block>& new_blocks,
               std::uint64_t& next_block_id);

void full_reparse(const text::Rope& rope, BlockList& blocks, std::uint64_t& next_block_id,
                  const ParseOptions& options);

// Line helpers, in bytes; each gives 0 for an empty text.
std::size_t line_start(const text::Rope& rope, std::size_t x);
std::size_t next_line_end(const text::Rope& rope, std::size_t x);
std::size_t extend_to_line_end(const text::Rope& rope, std::size_t x);
bool is_blank(const text::Rope& rope, std::size_t from, std::size_t to);

} // namespace quillet::blocks::splice
