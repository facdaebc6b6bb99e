// The lazily shifted block list against a plain vector moved eagerly.
#include "blocks/block_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace quillet::blocks {
namespace {

Block block(std::uint64_t start, std::uint64_t end, std::uint64_t line) {
    Block b(BlockKind::Paragraph{}, start, end);
    b.set_id(start + 1);
    b.set_lines(line, line + 1);
    return b;
}

// Negative shifts work through unsigned wraparound: a start of 20 plus -5 cast to 64 bits comes
// out as 15. Both ends move alike, so the block keeps its length.
void move(Block& b, std::int64_t bytes, std::int64_t lines) {
    b.set_bytes(b.byte_start() + static_cast<std::uint64_t>(bytes),
                b.byte_end() + static_cast<std::uint64_t>(bytes));
    b.set_lines(b.line_start() + static_cast<std::uint64_t>(lines),
                b.line_end() + static_cast<std::uint64_t>(lines));
}

std::size_t count_if_model(const std::vector<Block>& model, auto holds) {
    return static_cast<std::size_t>(std::ranges::count_if(model, holds));
}

// Every read of the list agrees with the model: offsets one by one, and the
// searches while the offsets ascend.
void expect_same(const BlockList& list, const std::vector<Block>& model, std::mt19937& rng) {
    ASSERT_EQ(list.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(list.byte_start(i), model[i].byte_start()) << i;
        ASSERT_EQ(list.byte_end(i), model[i].byte_end()) << i;
        ASSERT_EQ(list.line_start(i), model[i].line_start()) << i;
        ASSERT_EQ(list.line_end(i), model[i].line_end()) << i;
    }
    // The counts are compared only while these keys ascend, which the random steps don't
    // guarantee: a replacement can put blocks at 10, 11 and 12 ahead of one that already starts at
    // 10.
    const bool ascending = std::ranges::is_sorted(model, {}, &Block::byte_start) &&
                           std::ranges::is_sorted(model, {}, &Block::byte_end) &&
                           std::ranges::is_sorted(model, {}, &Block::line_end);
    if (!ascending || model.empty()) {
        return;
    }
    for (int probe = 0; probe < 4; ++probe) {
        // Probes reach up to 9 bytes past the last block's end, so counts covering the whole list
        // can come up; the added 10 also keeps the divisor above zero.
        const std::uint64_t x = rng() % (model.back().byte_end() + 10);
        EXPECT_EQ(list.count_ending_by(x),
                  count_if_model(model, [&](const Block& b) { return b.byte_end() <= x; }));
        EXPECT_EQ(list.count_ending_before(x),
                  count_if_model(model, [&](const Block& b) { return b.byte_end() < x; }));
        EXPECT_EQ(list.count_starting_before(x),
                  count_if_model(model, [&](const Block& b) { return b.byte_start() < x; }));
        EXPECT_EQ(list.count_starting_by(x),
                  count_if_model(model, [&](const Block& b) { return b.byte_start() <= x; }));
        const std::uint64_t line = rng() % (model.back().line_end() + 3);
        EXPECT_EQ(list.count_lines_ending_by(line),
                  count_if_model(model, [&](const Block& b) { return b.line_end() <= line; }));
    }
}

// Shifts at random places (more than the list keeps pending at once, so
// they merge), with exact reads, replacements, removals and settling in
// between.
TEST(BlockListTest, RandomShiftsMatchMovingEveryBlock) {
    // The fixed seed makes a failing round and step repeat on the next run.
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        std::vector<Block> model;
        // The limit is drawn anew on each pass, but the first compares 0 with at least 1, so the
        // model starts with one block or more. Neighbours are 10 bytes and 2 lines apart.
        for (std::uint64_t i = 0; i < 1 + rng() % 60; ++i) {
            model.push_back(block(20 * i, 20 * i + 10, 3 * i));
        }
        BlockList list(model);
        for (int step = 0; step < 120; ++step) {
            const std::size_t n = model.size();
            // i may equal n, the end of the list: a shift there moves no block.
            const std::size_t i = rng() % (n + 1);
            switch (rng() % 7) {
            case 0:
            case 1:
            case 2: { // an edit before block i: never further back than the gap before it
                const std::int64_t room = i == 0 || i >= n
                                              ? 0
                                              : static_cast<std::int64_t>(model[i].byte_start() -
                                                                          model[i - 1].byte_end());
                // With a gap of 10 bytes the shift runs from -10 to 19, so at the furthest back
                // block i touches the one before it. Block 0 never moves back.
                const std::int64_t bytes = static_cast<std::int64_t>(rng() % 30) - room;
                const std::int64_t lines = static_cast<std::int64_t>(rng() % 3);
                list.shift_from(i, bytes, lines);
                for (std::size_t k = i; k < n; ++k) {
                    move(model[k], bytes, lines);
                }
                break;
            }
            case 3: // a block read exactly and changed in place
                if (i < n) {
                    Block& b = list.exact(i);
                    // Compared before the change, so shifts still pending must already show in the
                    // block returned.
                    ASSERT_EQ(b, model[i]);
                    b.set_bytes(b.byte_start(), b.byte_start() + 1);
                    model[i].set_bytes(model[i].byte_start(), model[i].byte_start() + 1);
                }
                break;
            case 4: { // blocks [first, i) replaced by as many or other blocks, or some put in
                // When i is 0, and otherwise one time in four, the range is empty and the step
                // only inserts.
                const std::size_t first = i == 0 || rng() % 4 == 0 ? i : rng() % i;
                const std::uint64_t from = first == 0 ? 0 : model[first - 1].byte_end();
                const std::uint64_t line = first == 0 ? 0 : model[first - 1].line_end();
                std::vector<Block> fresh;
                for (std::uint64_t k = 0; k < rng() % 4; ++k) {
                    fresh.push_back(block(from + k, from + k + 1, line));
                }
                list.replace(first, i, fresh);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(i));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(),
                             fresh.end());
                break;
            }
            case 5: { // blocks emptied by a removal, then dropped
                const std::size_t first = i == 0 ? 0 : rng() % i;
                // Every second block is emptied: with first 2 and i 5, blocks 2 and 4 go and 3
                // stays.
                for (std::size_t k = first; k < i; k += 2) {
                    Block& b = list.exact(k);
                    b.set_bytes(b.byte_start(), b.byte_start());
                    model[k].set_bytes(model[k].byte_start(), model[k].byte_start());
                }
                list.erase_empty(first, i);
                // The model drops empty blocks everywhere, the list within the given range; the
                // two agree because no other step makes an empty block and these go at once.
                std::erase_if(model, [](const Block& b) { return b.byte_start() >= b.byte_end(); });
                break;
            }
            default: { // a stretch read exactly
                const std::size_t first = i == 0 ? 0 : rng() % i;
                const std::span<const Block> exact = list.exact_range(first, i);
                ASSERT_TRUE(std::equal(exact.begin(), exact.end(),
                                       model.begin() + static_cast<std::ptrdiff_t>(first),
                                       model.begin() + static_cast<std::ptrdiff_t>(i)));
                break;
            }
            }
            expect_same(list, model, rng);
            // A fatal assertion inside expect_same returns from that helper alone, so the test has
            // to stop itself here.
            if (HasFailure()) {
                FAIL() << "round " << round << " step " << step;
            }
        }
        EXPECT_EQ(list.settled(), model);
    }
}

} // namespace
} // namespace quillet::blocks
