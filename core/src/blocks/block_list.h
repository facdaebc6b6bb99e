// BlockList: the document's block index with its offsets shifted lazily.
//
// An edit moves every block after it. Moving them all at once would make each
// keystroke cost the whole list, so the list keeps one pending shift (bytes
// and lines) for the blocks from an index onward and applies it only where it
// is read exactly, or when the shift point moves. Typing in one place then
// costs nothing per block; jumping elsewhere costs the distance jumped, once,
// and reading the whole list (`settled`) costs the rest once.
#pragma once

#include "blocks/block.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillet::blocks {

class BlockList {
public:
    BlockList() = default;
    explicit BlockList(std::vector<Block> blocks) : blocks_(std::move(blocks)) {}

    std::size_t size() const { return blocks_.size(); }
    bool empty() const { return blocks_.empty(); }

    // Every block with its true offsets.
    const std::vector<Block>& settled() const {
        settle_before(blocks_.size());
        return blocks_;
    }
    // The stored blocks: exact only before the bound of the last settle_before().
    const std::vector<Block>& stored() const { return blocks_; }
    void assign(std::vector<Block> blocks) {
        blocks_ = std::move(blocks);
        clear_pending();
    }

    // True offsets of block i, without settling anything.
    std::uint64_t byte_start(std::size_t i) const { return blocks_[i].byte_start + bytes_for(i); }
    std::uint64_t byte_end(std::size_t i) const { return blocks_[i].byte_end + bytes_for(i); }
    std::uint64_t line_start(std::size_t i) const { return blocks_[i].line_start + lines_for(i); }
    std::uint64_t line_end(std::size_t i) const { return blocks_[i].line_end + lines_for(i); }
    const BlockKind& kind(std::size_t i) const { return blocks_[i].kind; }

    // Block i with its true offsets, open for change.
    Block& exact(std::size_t i) {
        settle_before(i + 1);
        return blocks_[i];
    }

    // Binary searches over the true offsets (they ascend with the index).
    std::size_t count_ending_by(std::uint64_t x) const;          // byte_end <= x
    std::size_t count_ending_before(std::uint64_t x) const;      // byte_end < x
    std::size_t count_starting_before(std::uint64_t x) const;    // byte_start < x
    std::size_t count_starting_by(std::uint64_t x) const;        // byte_start <= x
    std::size_t count_lines_ending_by(std::uint64_t line) const; // line_end <= line

    // Makes the offsets of blocks [0, i) exact.
    void settle_before(std::size_t i) const;

    // Moves every block from index `i` on by `bytes` and `lines`.
    void shift_from(std::size_t i, std::int64_t bytes, std::int64_t lines);

    // Replaces blocks [first, last) with `fresh`.
    void replace(std::size_t first, std::size_t last, std::vector<Block> fresh);

    // Removes the blocks of [first, last) whose range became empty.
    void erase_empty(std::size_t first, std::size_t last);

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    std::uint64_t bytes_for(std::size_t i) const {
        return i >= from_ ? static_cast<std::uint64_t>(bytes_) : 0;
    }
    std::uint64_t lines_for(std::size_t i) const {
        return i >= from_ ? static_cast<std::uint64_t>(lines_) : 0;
    }
    void clear_pending() const {
        from_ = kNone;
        bytes_ = lines_ = 0;
    }
    static void move_block(Block& b, std::int64_t bytes, std::int64_t lines);

    mutable std::vector<Block> blocks_;
    // Blocks [from_, size) are `bytes_` and `lines_` behind their true place.
    mutable std::size_t from_ = kNone;
    mutable std::int64_t bytes_ = 0;
    mutable std::int64_t lines_ = 0;
    // Where the last search ended: the next one starts there.
    mutable std::size_t hint_ = 0;
};

} // namespace quillet::blocks
