// The block changes a reader takes to bring its blocks up to date.
#include "document/block_changes.h"

#include <gtest/gtest.h>

namespace quillet::document {
namespace {

TEST(BlockChangesTest, StepsTakenTogether) {
    BlockChanges changes;
    changes.note(2, BlockChange{.start = 10, .old_end = 20, .new_end = 25});
    changes.note(3, std::nullopt);
    changes.note(4, BlockChange{.start = 40, .old_end = 50, .new_end = 45});
    changes.note(5, BlockChange{.start = 5, .old_end = 8, .new_end = 8});

    EXPECT_EQ(changes.since(5, 5), BlockChange{});
    EXPECT_EQ(changes.since(4, 5), (BlockChange{5, 8, 8}));
    EXPECT_EQ(changes.since(3, 5), (BlockChange{5, 50, 45}));
    EXPECT_EQ(changes.since(2, 5), (BlockChange{5, 50, 45}));
    // 10..20 became 10..25; then 40..50 of that text (35..45 before)
    // 40..45; then 5..8 of that 5..8.
    EXPECT_EQ(changes.since(1, 5), (BlockChange{5, 45, 45}));
    EXPECT_EQ(changes.since(2, 4), std::nullopt); // 4 is not the latest
    EXPECT_EQ(changes.since(0, 5), std::nullopt); // before the first step noted
    EXPECT_EQ(changes.since(6, 5), std::nullopt);

    changes.note_whole(6);
    changes.note(7, BlockChange{.start = 1, .old_end = 2, .new_end = 3});
    EXPECT_EQ(changes.since(5, 7), std::nullopt);
    EXPECT_EQ(changes.since(6, 7), (BlockChange{1, 2, 3}));
}

TEST(BlockChangesTest, OldRevisionsAreForgotten) {
    BlockChanges changes;
    for (std::uint64_t revision = 2; revision < 2 + 2 * BlockChanges::kKept; ++revision) {
        changes.note(revision, BlockChange{.start = 0, .old_end = 1, .new_end = 2});
    }
    const std::uint64_t latest = 1 + 2 * BlockChanges::kKept;
    EXPECT_EQ(changes.since(latest - BlockChanges::kKept, latest),
              (BlockChange{0, 1, 1 + BlockChanges::kKept}));
    EXPECT_EQ(changes.since(latest - BlockChanges::kKept - 1, latest), std::nullopt);
}

} // namespace
} // namespace quillet::document
