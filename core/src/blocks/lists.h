// Which top-level list each list item block belongs to, and whether that
// list is loose, read from the block index and the text between and inside
// its items: each item is a block of its own, so the list around it is
// read across blocks, as the document's export reads it whole.
#pragma once

#include "blocks/block.h"
#include "blocks/block_list.h"
#include "text/rope.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet::blocks::lists {

// How many items on each side of the blocks asked about are read: a list of
// thousands of items costs no more than that to ask about.
inline constexpr std::size_t kListReach = 1000;

struct ListFacts {
    // The id of the list's first item (within kListReach items before the
    // first block asked about); 0 for a block that is no list item.
    std::uint64_t list = 0;
    // A blank line stands between two of its items (read within the reach),
    // or between two blocks of one of them.
    bool loose = false;
    bool operator==(const ListFacts&) const = default;
};

// The facts of blocks [first, last) of `blocks`, the index of `rope`.
std::vector<ListFacts> list_facts(const text::Rope& rope, const BlockList& blocks,
                                  std::size_t first, std::size_t last, const ParseOptions& options);

} // namespace quillet::blocks::lists
