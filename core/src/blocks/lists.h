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

struct ListFacts {
    // The id of the list's first item; 0 for a block that is no list item.
    std::uint64_t list = 0;
    // A blank line stands between two of its items, or between two blocks
    // of one of them.
    bool loose = false;
    bool operator==(const ListFacts&) const = default;
};

// The facts of blocks [first, last) of `blocks`, the index of `rope`. The
// lists holding them are read whole, however long: a list's looseness and
// first item may lie thousands of items away from the blocks asked about.
// What each item adds is kept in `blocks` (its list marks) until an edit
// touches the item or the one before it, so reading a long list again
// after a key reads only the items the key touched from the text.
std::vector<ListFacts> list_facts(const text::Rope& rope, const BlockList& blocks,
                                  std::size_t first, std::size_t last, const ParseOptions& options);

// A list whose items are blocks [first, last), with its facts.
struct ListSpan {
    std::size_t first = 0;
    std::size_t last = 0;
    ListFacts facts;
    bool operator==(const ListSpan&) const = default;
};

// The lists holding any of blocks [first, last), whole, in order.
std::vector<ListSpan> list_spans(const text::Rope& rope, const BlockList& blocks, std::size_t first,
                                 std::size_t last, const ParseOptions& options);

} // namespace quillet::blocks::lists
