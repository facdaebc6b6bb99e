/*
 * Drives a snapshot history that keeps rows in a SQLite database and the texts as blob files, one
 * folder per document, and checks that the two stay in step. A test builds a History over the
 * fixture's store and manual clock, takes snapshots, and then compares the listing, the blob
 * folder and the prune report. Time moves only when a test moves the clock, so save spacing and
 * age limits are pinned to the millisecond. Some tests change rows or blobs directly to reach
 * states that the calls they make would not produce.
 */
#include "db/scratch.h"
#include "history/snapshots.h"
#include "paths/paths.h"
#include "store/store.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <zstd.h>

namespace quillet::history::snapshots {
namespace {

using test::storage::mode_of;
using test::storage::query_int;
using test::storage::read_file;
using test::storage::Scratch;
using test::storage::write_file;

// Milliseconds, the unit of taken_at. Blob names start with this number in decimal, so tests build
// the expected names from it.
constexpr std::int64_t kT0 = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Member order matters: store needs both dir and clock, and root and file are built from dir.
// Destruction runs in reverse, so the store is gone before the scratch folder.
struct HistoryTest : ::testing::Test {
    Scratch dir;
    util::ManualClock clock{kT0};
    store::Store store = store::Store::open(dir / "global.db", clock).value();
    // The fixture does not create this folder; the check of its mode relies on History doing so.
    std::filesystem::path root = dir / "history";
    std::filesystem::path file = dir / "docs" / "note.md";

    HistoryTest() {
        std::filesystem::create_directories(file.parent_path());
        write_file(file, "on disk");
    }

    // Histories made in one test share the folder, the pool and the clock, so two with different
    // limits work on the same snapshots.
    History make(Limits limits = {}) { return History(root, store.pool(), limits, clock); }

    // The folder depends on path_key, which gives the canonical path for an existing file and the
    // path as passed for a missing one. Creating or removing the file between calls can therefore
    // change the result.
    std::filesystem::path folder_of(const std::filesystem::path& p) {
        return root / paths::path_hash(path_key(p));
    }

    std::vector<std::string> blob_names(const std::filesystem::path& p) {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code overload a missing folder gives an empty list instead of an
        // exception. Callers that take front() need a blob to be there.
        for (const auto& e : std::filesystem::directory_iterator(folder_of(p), ec)) {
            names.push_back(e.path().filename().string());
        }
        // Directory order is unspecified, so exact comparisons need the sort.
        std::ranges::sort(names);
        return names;
    }

    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    void exec(std::string_view sql) {
        auto conn = store.pool()->get().value();
        ASSERT_TRUE(conn->exec(sql).has_value()) << sql;
    }
};

TEST_F(HistoryTest, SaveSnapshotsKeepTheirDistance) {
    auto history = make();
    ASSERT_TRUE(history.snapshot(file, SnapshotReason::Manual, "v1").value().has_value());
    // One millisecond short of five minutes. The gap counts from the newest snapshot of whatever
    // reason, here a Manual one.
    clock.advance(std::chrono::milliseconds(299'999));
    // A skipped save is a success holding an empty optional, not an error.
    EXPECT_FALSE(history.snapshot(file, SnapshotReason::Save, "v2").value().has_value());
    EXPECT_EQ(history.list(file).value().size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    // Exactly 300,000 ms after v1 is enough. The skipped v2 left no row, so it did not restart the
    // wait.
    auto saved = history.snapshot(file, SnapshotReason::Save, "v3").value();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->taken_at, kT0 + 300'000);
    EXPECT_EQ(saved->path, path_key(file));
    EXPECT_EQ(saved->bytes, 2u);
    EXPECT_FALSE(saved->compressed);

    // Other reasons are never skipped.
    for (auto reason : {SnapshotReason::Close, SnapshotReason::PreReload, SnapshotReason::Manual}) {
        // These land 1 to 3 ms after the last save, well inside the gap that would stop another
        // Save.
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(history.snapshot(file, reason, "x").value().has_value());
    }
    EXPECT_EQ(history.list(file).value().size(), 5u);
}

TEST_F(HistoryTest, SaveIsSkippedWhenTheNewestLiesInTheFuture) {
    auto history = make();
    ASSERT_TRUE(history.snapshot(file, SnapshotReason::Close, "v1").value().has_value());
    // The elapsed time is now minus ten days, which is below the gap. An unsigned difference would
    // wrap to a huge value and let the save through.
    clock.set_ms(kT0 - 10 * kDay);
    EXPECT_FALSE(history.snapshot(file, SnapshotReason::Save, "v2").value().has_value());
}

TEST_F(HistoryTest, SameMillisecondGetsCountedNamesAndPrivateFiles) {
    auto history = make();
    auto a = history.snapshot(file, SnapshotReason::PreReload, "one").value();
    auto b = history.snapshot(file, SnapshotReason::PreReload, "two").value();
    ASSERT_TRUE(a && b);
    const std::string t = std::to_string(kT0);
    // The counted name sorts first because '-' comes before '.' in ASCII, although it was written
    // second.
    EXPECT_EQ(blob_names(file),
              (std::vector<std::string>{t + "-pre-reload-1.md", t + "-pre-reload.md"}));
    EXPECT_EQ(read_file(folder_of(file) / (t + "-pre-reload.md")), "one");
    EXPECT_EQ(history.read(b->id).value(), "two");
    EXPECT_EQ(mode_of(folder_of(file)), 0700u);
    EXPECT_EQ(mode_of(folder_of(file) / (t + "-pre-reload.md")), 0600u);
    EXPECT_EQ(mode_of(root), 0700u);
}

TEST_F(HistoryTest, MissingFileIsKeyedByThePathAsPassed) {
    auto history = make();
    // Joining paths does not normalise them, so the "." part stays in the key. No ghost.md exists
    // on disk; the text comes from the caller.
    auto ghost = dir / "docs" / "." / "ghost.md";
    auto snap = history.snapshot(ghost, SnapshotReason::Manual, "boo").value();
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(snap->path, ghost.string());
    // An existing file is keyed by its canonical path.
    EXPECT_EQ(path_key(dir / "docs" / "." / "note.md"), file.string());
}

TEST_F(HistoryTest, ListingOrderAndUnknownReasons) {
    auto history = make();
    EXPECT_TRUE(history.list(file).value().empty());
    auto a = history.snapshot(file, SnapshotReason::Manual, "a").value();
    auto b = history.snapshot(file, SnapshotReason::Close, "b").value();
    clock.advance(std::chrono::milliseconds(5));
    auto c = history.snapshot(file, SnapshotReason::Manual, "c").value();
    // Reason texts are case-sensitive, so 'Save' is unknown. The listing then reports Manual
    // rather than failing or dropping the row.
    exec("UPDATE snapshots SET reason = 'Save' WHERE id = " + std::to_string(b->id));
    auto list = history.list(file).value();
    ASSERT_EQ(list.size(), 3u);
    // Newest first: c is 5 ms later, while a and b share a time and fall back to the higher id
    // first.
    EXPECT_EQ(list[0].id, c->id);
    EXPECT_EQ(list[1].id, b->id);
    EXPECT_EQ(list[1].reason, SnapshotReason::Manual);
    EXPECT_EQ(list[2].id, a->id);
    EXPECT_EQ(list[2], *a);
}

TEST_F(HistoryTest, ReasonTexts) {
    EXPECT_EQ(parse_reason("pre-reload"), SnapshotReason::PreReload);
    EXPECT_EQ(parse_reason("save"), SnapshotReason::Save);
    EXPECT_EQ(parse_reason("Save"), std::nullopt);
    EXPECT_EQ(parse_reason(""), std::nullopt);
    EXPECT_EQ(reason_text(SnapshotReason::Close), "close");
}

TEST_F(HistoryTest, ReadAndDeleteOfMissingIds) {
    auto history = make();
    auto read = history.read(42);
    ASSERT_FALSE(read.has_value());
    // Only reading treats a missing id as an error; the deletes below report false or a count of
    // 0.
    EXPECT_EQ(read.error(), StoreError(StoreError::NotFound{"snapshot 42"}));
    EXPECT_FALSE(history.delete_snapshot(42).value());
    EXPECT_EQ(history.delete_for_path(file).value(), 0u);
    EXPECT_EQ(history.total_bytes().value(), 0u);
}

TEST_F(HistoryTest, DeletingRemovesBlobsAndTheEmptyFolder) {
    auto history = make();
    auto a = history.snapshot(file, SnapshotReason::Manual, "aaaa").value();
    auto b = history.snapshot(file, SnapshotReason::Close, "bb").value();
    EXPECT_EQ(history.total_bytes().value(), 6u);
    EXPECT_TRUE(history.delete_snapshot(a->id).value());
    EXPECT_EQ(blob_names(file).size(), 1u);
    EXPECT_TRUE(history.delete_snapshot(b->id).value());
    EXPECT_FALSE(std::filesystem::exists(folder_of(file)));

    // The folder was just removed, so this snapshot has to create it again. The next one shares
    // its time and reason and gets a counted name, so both files must go for the folder to vanish.
    history.snapshot(file, SnapshotReason::Manual, "x").value();
    history.snapshot(file, SnapshotReason::Manual, "y").value();
    EXPECT_EQ(history.delete_for_path(file).value(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder_of(file)));
    EXPECT_TRUE(history.list(file).value().empty());
}

TEST_F(HistoryTest, MissingBlobListsButFailsToRead) {
    auto history = make();
    auto a = history.snapshot(file, SnapshotReason::Manual, "text").value();
    // Also checks that blob_path points at the real file: remove() ignores a missing one, and the
    // read below would then succeed.
    std::filesystem::remove(history.blob_path(a->path, blob_names(file).front()));
    EXPECT_EQ(history.list(file).value().size(), 1u);
    auto read = history.read(a->id);
    ASSERT_FALSE(read.has_value());
    ASSERT_TRUE(read.error().is<StoreError::Io>());
    EXPECT_EQ(read.error().as<StoreError::Io>().error.code(), std::errc::no_such_file_or_directory);
    // A blob that is already gone must not block the delete, or the row could never be cleared.
    EXPECT_TRUE(history.delete_snapshot(a->id).value());
}

TEST_F(HistoryTest, StoredBlobNamesNeverLeaveTheBlobFolder) {
    auto history = make();
    write_file(dir / "victim.txt", "secret");
    auto a = history.snapshot(file, SnapshotReason::Manual, "text").value();
    // A tampered row pointing outside its folder.
    const std::string escape = "../../victim.txt";
    // From history/<hash>, two steps up lead to the scratch folder, so the name would resolve to
    // victim.txt if it were joined unchecked.
    exec("UPDATE snapshots SET blob_name = '" + escape + "' WHERE id = " + std::to_string(a->id));
    auto read = history.read(a->id);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().is<StoreError::Io>());
    // The row is still removed; only the file outside the folder is left alone.
    EXPECT_TRUE(history.delete_snapshot(a->id).value());
    EXPECT_EQ(read_file(dir / "victim.txt"), "secret");
    EXPECT_FALSE(is_safe_blob_name("a/b"));
    EXPECT_FALSE(is_safe_blob_name(".."));
    EXPECT_FALSE(is_safe_blob_name(""));
    EXPECT_TRUE(is_safe_blob_name("1700000000000-save.md.zst"));
}

TEST_F(HistoryTest, CompressionAfterSevenDays) {
    auto history = make();
    const std::string text(5000, 'q');
    auto exact = history.snapshot(file, SnapshotReason::Manual, text).value();
    clock.advance(std::chrono::milliseconds(1));
    // Despite its name, this is the later of the two snapshots, by 1 ms.
    auto older = history.snapshot(file, SnapshotReason::Close, text).value();
    const std::string older_name = std::to_string(kT0 + 1) + "-close.md";

    // Now the first is exactly 7 days old, the second 1 ms less.
    clock.set_ms(kT0 + 7 * kDay);
    // The age test is strict: exactly seven days does nothing, and one more millisecond compresses
    // the first snapshot alone.
    EXPECT_EQ(history.prune().value(), PruneReport{});
    clock.set_ms(kT0 + 7 * kDay + 1);
    auto report = history.prune().value();
    EXPECT_EQ(report.compressed, 1u);

    auto list = history.list(file).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, exact->id);
    EXPECT_TRUE(list[1].compressed);
    EXPECT_LT(list[1].bytes, 5000u);
    EXPECT_FALSE(list[0].compressed);
    const std::string name = std::to_string(kT0) + "-manual.md.zst";
    EXPECT_EQ(blob_names(file), (std::vector<std::string>{name, older_name}));
    // Compression rewrites the row's byte count to the size on disk, which is what total_bytes
    // adds up.
    EXPECT_EQ(std::filesystem::file_size(folder_of(file) / name), list[1].bytes);
    EXPECT_EQ(mode_of(folder_of(file) / name), 0600u);
    EXPECT_EQ(history.read(exact->id).value(), text);
    EXPECT_EQ(history.total_bytes().value(), 5000u + list[1].bytes);
    (void)older;
}

// A damaged blob that expands far beyond what its frame records is cut off
// there instead of filling memory.
TEST_F(HistoryTest, DecompressionStopsAtTheRecordedSize) {
    auto history = make();
    auto snap = history.snapshot(file, SnapshotReason::Manual, "short text").value();
    clock.set_ms(kT0 + 8 * kDay);
    ASSERT_EQ(history.prune().value().compressed, 1u);
    const auto blob = folder_of(file) / (std::to_string(kT0) + "-manual.md.zst");
    const std::string packed = read_file(blob);
    ASSERT_EQ(history.read(snap->id).value(), "short text");

    // The recorded frame followed by a second one of 4 MiB of zeros.
    const std::string zeros(4 << 20, '\0');
    // The bound is the worst-case size, so compression cannot run out of room; the resize then
    // trims to the bytes really written.
    std::string extra(ZSTD_compressBound(zeros.size()), '\0');
    extra.resize(ZSTD_compress(extra.data(), extra.size(), zeros.data(), zeros.size(), 3));
    // Zstandard allows frames to follow one another, so a decoder reading on would produce 4 MiB
    // more. The first frame records 10 bytes, the length of "short text".
    write_file(blob, packed + extra);
    auto read = history.read(snap->id);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(),
              "zstd decompression failed: output passes the recorded size of 10");
}

TEST_F(HistoryTest, UnreadableBlobIsSkippedByCompressionAndTriedAgain) {
    auto history = make();
    auto a = history.snapshot(file, SnapshotReason::Manual, "text").value();
    auto blob = folder_of(file) / blob_names(file).front();
    std::filesystem::rename(blob, dir / "aside");
    clock.set_ms(kT0 + 8 * kDay);
    // One unreadable blob does not fail the whole prune. The row stays marked uncompressed, which
    // is why the next prune picks it up.
    EXPECT_EQ(history.prune().value().compressed, 0u);
    std::filesystem::rename(dir / "aside", blob);
    EXPECT_EQ(history.prune().value().compressed, 1u);
    EXPECT_EQ(history.read(a->id).value(), "text");
}

TEST_F(HistoryTest, AgeLimitReachesEvenTheNewest) {
    auto history = make();
    auto other = dir / "docs" / "other.md";
    history.snapshot(file, SnapshotReason::Manual, "old").value();
    clock.advance(std::chrono::milliseconds(1));
    history.snapshot(other, SnapshotReason::Manual, "kept").value();
    // The first snapshot is now 30 days and 1 ms old, the second exactly 30 days.
    clock.set_ms(kT0 + 30 * kDay + 1);
    auto report = history.prune().value();
    EXPECT_EQ(report.deleted, 1u);
    // Both were compressed first; the one exactly 30 days old survives.
    EXPECT_EQ(report.compressed, 2u);
    EXPECT_GT(report.freed_bytes, 0u);
    EXPECT_TRUE(history.list(file).value().empty());
    EXPECT_EQ(history.list(other).value().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder_of(file)));
}

TEST_F(HistoryTest, CountLimitKeepsTheNewestOfEachFile) {
    auto history = make(Limits{.max_per_file = 50});
    std::vector<std::int64_t> ids;
    // No prune call is needed: the 51st snapshot itself pushes out the first, leaving ids[1] as
    // the oldest.
    for (int i = 0; i < 51; ++i) {
        clock.advance(std::chrono::milliseconds(1));
        ids.push_back(history.snapshot(file, SnapshotReason::Manual, "v").value()->id);
    }
    auto list = history.list(file).value();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.back().id, ids[1]);
    EXPECT_EQ(list.front().id, ids.back());
    EXPECT_EQ(blob_names(file).size(), 50u);
}

TEST_F(HistoryTest, BudgetDeletesOldestAcrossFilesButNeverANewest) {
    auto other = dir / "docs" / "other.md";
    write_file(other, "");
    auto history = make(Limits{.max_total_bytes = 1000});
    // Without pruning in between: write rows through a History with no budget.
    auto loose = make(Limits{.max_total_bytes = UINT64_MAX});
    // Even indexes belong to file, odd ones to other, in time order.
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        clock.advance(std::chrono::milliseconds(1));
        ids.push_back(
            loose.snapshot(file, SnapshotReason::Manual, std::string(300, 'a')).value()->id);
        clock.advance(std::chrono::milliseconds(1));
        ids.push_back(
            loose.snapshot(other, SnapshotReason::Manual, std::string(300, 'b')).value()->id);
    }
    EXPECT_EQ(history.total_bytes().value(), 2400u);
    auto report = history.prune().value();
    // 2400 -> 2100 -> 1800 -> 1500 -> 1200 -> 900: five oldest go.
    EXPECT_EQ(report.deleted, 5u);
    EXPECT_EQ(report.freed_bytes, 1500u);
    EXPECT_EQ(history.total_bytes().value(), 900u);
    // Indexes 0 to 4 went, which leaves 6 for file and 5 and 7 for other.
    EXPECT_EQ(history.list(file).value().size(), 1u);
    EXPECT_EQ(history.list(other).value().size(), 2u);

    // A budget below the newest snapshots leaves exactly those.
    auto tiny = make(Limits{.max_total_bytes = 10});
    // Only index 5 can go. The total stays at 600, above the budget of 10, because each file keeps
    // its newest.
    EXPECT_EQ(tiny.prune().value().deleted, 1u);
    EXPECT_EQ(history.list(file).value().front().id, ids[6]);
    EXPECT_EQ(history.list(other).value().front().id, ids[7]);
    EXPECT_EQ(tiny.total_bytes().value(), 600u);
}

TEST_F(HistoryTest, PruneFailureInsideSnapshotKeepsTheNewSnapshot) {
    auto history = make();
    history.snapshot(file, SnapshotReason::Manual, "a").value();
    // A row of a type the reader cannot take makes the age query fail.
    exec("INSERT INTO snapshots(path, taken_at, reason, blob_name, bytes) "
         "VALUES ('/x', 0, 'manual', 'n', 'not a number')");
    // Its time of 0 puts the planted row far past the age limit, so the prune inside this call
    // reads it and fails.
    auto snap = history.snapshot(file, SnapshotReason::Manual, "b");
    ASSERT_FALSE(snap.has_value());
    EXPECT_TRUE(snap.error().is<StoreError::Sqlite>());
    auto conn = store.pool()->get().value();
    // Both real rows are there, so an error from snapshot does not mean that the text was not
    // stored.
    EXPECT_EQ(query_int(*conn, "SELECT count(*) FROM snapshots WHERE blob_name != 'n'"), 2);
}

} // namespace
} // namespace quillet::history::snapshots
