// BlockList: the document's block index with its offsets shifted lazily.
//
// An edit moves every block after it. Moving them all at once would make each
// keystroke cost the whole list, so the list keeps a few pending shifts
// (bytes and lines), each for the blocks from an index onward, and applies
// them only to the blocks read exactly, or between two shifts it merges when
// it runs out of room. Typing then costs nothing per block wherever the
// caret is and however far it jumped: each place typed at keeps its own
// shifts, and a jump moves no block between. Reading the whole list
// (`settled`) costs the rest once.
#pragma once

#include "blocks/block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
        settle(0, blocks_.size());
        return blocks_;
    }
    void assign(std::vector<Block> blocks) {
        blocks_ = std::move(blocks);
        shift_count_ = 0;
        list_marks_.clear();
    }

    // True offsets of block i, without settling anything.
    // (Entries hold 32-bit offsets: the sums are taken in 32 bits, as Block::move_by does.)
    std::uint64_t byte_start(std::size_t i) const {
        return static_cast<std::uint32_t>(blocks_[i].byte_start() + bytes_for(i));
    }
    std::uint64_t byte_end(std::size_t i) const {
        return byte_start(i) + (blocks_[i].byte_end() - blocks_[i].byte_start());
    }
    std::uint64_t line_start(std::size_t i) const {
        return static_cast<std::uint32_t>(blocks_[i].line_start() + lines_for(i));
    }
    std::uint64_t line_end(std::size_t i) const {
        return line_start(i) + (blocks_[i].line_end() - blocks_[i].line_start());
    }
    const BlockKind& kind(std::size_t i) const { return blocks_[i].kind(); }
    // A copy of block i with its true offsets, without settling anything.
    Block at(std::size_t i) const {
        Block b = blocks_[i];
        b.move_by(static_cast<std::int64_t>(bytes_for(i)), static_cast<std::int64_t>(lines_for(i)));
        return b;
    }

    // Block i with its true offsets, open for change.
    Block& exact(std::size_t i) {
        settle(i, i + 1);
        forget_list_marks(i, i + 1);
        return blocks_[i];
    }
    // Blocks [first, last) with their true offsets, valid until the next change.
    std::span<const Block> exact_range(std::size_t first, std::size_t last) const {
        settle(first, last);
        return std::span<const Block>(blocks_).subspan(first, last - first);
    }

    // Binary searches over the true offsets (they ascend with the index).
    std::size_t count_ending_by(std::uint64_t x) const;          // byte_end <= x
    std::size_t count_ending_before(std::uint64_t x) const;      // byte_end < x
    std::size_t count_starting_before(std::uint64_t x) const;    // byte_start < x
    std::size_t count_starting_by(std::uint64_t x) const;        // byte_start <= x
    std::size_t count_lines_ending_by(std::uint64_t line) const; // line_end <= line

    // Moves every block from index `i` on by `bytes` and `lines`.
    void shift_from(std::size_t i, std::int64_t bytes, std::int64_t lines);

    // Replaces blocks [first, last) with `fresh`.
    void replace(std::size_t first, std::size_t last, std::vector<Block> fresh);

    // Removes the blocks of [first, last) whose range became empty.
    void erase_empty(std::size_t first, std::size_t last);

    // What the lists module read about block i (blocks/lists.h), 0 until it
    // notes it. A block's mark reads the block before it and the text
    // between them, so a change of either, or of the offsets between them,
    // clears it: the marks kept are those a fresh read would give.
    std::uint8_t list_mark(std::size_t i) const {
        return i < list_marks_.size() ? list_marks_[i] : 0;
    }
    void set_list_mark(std::size_t i, std::uint8_t mark) const {
        if (list_marks_.size() != blocks_.size()) {
            list_marks_.assign(blocks_.size(), 0);
        }
        list_marks_[i] = mark;
    }
    // The marks, one per block (0 where none is kept), or none at all.
    std::span<const std::uint8_t> list_marks() const { return list_marks_; }

private:
    // Blocks [from, size) are `bytes` and `lines` behind their true place,
    // on top of the shifts from lower indices.
    struct Shift {
        std::size_t from = 0;
        std::int64_t bytes = 0;
        std::int64_t lines = 0;
    };
    // Enough for typing in a few places in turn (each place read exactly
    // takes up to two); one more merges the two nearest, which costs the
    // blocks between them.
    static constexpr std::size_t kMaxShifts = 8;

    std::uint64_t bytes_for(std::size_t i) const {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < shift_count_ && shifts_[k].from <= i; ++k) {
            sum += shifts_[k].bytes;
        }
        return static_cast<std::uint64_t>(sum);
    }
    std::uint64_t lines_for(std::size_t i) const {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < shift_count_ && shifts_[k].from <= i; ++k) {
            sum += shifts_[k].lines;
        }
        return static_cast<std::uint64_t>(sum);
    }
    // Makes the stored offsets of blocks [first, last) their true ones.
    void settle(std::size_t first, std::size_t last) const;
    // Applies shift k to its blocks up to the next shift, which takes it over.
    void merge_into_next(std::size_t k) const;
    // Merges the nearest shifts until at most `count` are left.
    void merge_down_to(std::size_t count) const;
    // Moves the start of every shift from index `at` on by `by` (blocks went
    // in or out before them), joining shifts that come to start together.
    void move_shifts(std::size_t at, std::int64_t by);
    static void move_block(Block& b, std::int64_t bytes, std::int64_t lines);
    // Clears the list marks of blocks [first, last) and of the block after.
    void forget_list_marks(std::size_t first, std::size_t last);

    mutable std::vector<Block> blocks_;
    // One per block once any is set, else none.
    mutable std::vector<std::uint8_t> list_marks_;
    // Ascending by `from`, each below size().
    mutable std::array<Shift, kMaxShifts + 1> shifts_{};
    mutable std::size_t shift_count_ = 0;
    // Where the last search ended: the next one starts there.
    mutable std::size_t hint_ = 0;
};

} // namespace quillet::blocks
