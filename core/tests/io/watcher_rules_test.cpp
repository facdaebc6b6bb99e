// The watcher's rules without threads: event mapping, filter, the look at
// the disk, and when waiting changes fall due.
#include "io/watcher.h"
#include "io/watcher/pending.h"
#include "support/temp_dir.h"
#include "util/fnv.h"

#include <gtest/gtest.h>

namespace quillet::io::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = FileChangeKind;
using Event = BackendEventKind;

TEST(RawChangesTest, MapsEveryKindOfEvent) {
    const fs::path a = "/w/a.md";
    const fs::path b = "/w/b.md";
    const fs::path c = "/w/c.md";
    struct Case {
        BackendEvent event;
        std::vector<RawChange> expected;
    };
    // The rename mode matters for the ModifyName rows; the others carry Any. With two or more
    // paths, Any, To and Both give a removal and a creation. With a single path the same modes
    // give Renamed, because one name alone does not tell both ends of the move. An empty list
    // means that the event is ignored.
    const std::vector<Case> cases = {
        {{Event::Create, RenameMode::Any, {a, b}}, {{a, Kind::Created}, {b, Kind::Created}}},
        {{Event::Remove, RenameMode::Any, {a}}, {{a, Kind::Removed}}},
        {{Event::ModifyData, RenameMode::Any, {a}}, {{a, Kind::Modified}}},
        {{Event::ModifyMetadata, RenameMode::Any, {a}}, {{a, Kind::Modified}}},
        {{Event::ModifyAny, RenameMode::Any, {a}}, {{a, Kind::Modified}}},
        {{Event::ModifyOther, RenameMode::Any, {a}}, {{a, Kind::Modified}}},
        // Both names: the old one left, the new one arrived; extra paths are ignored.
        {{Event::ModifyName, RenameMode::Both, {a, b, c}},
         {{a, Kind::Removed}, {b, Kind::Created}}},
        {{Event::ModifyName, RenameMode::Any, {a, b}}, {{a, Kind::Removed}, {b, Kind::Created}}},
        {{Event::ModifyName, RenameMode::To, {a, b}}, {{a, Kind::Removed}, {b, Kind::Created}}},
        {{Event::ModifyName, RenameMode::To, {b}}, {{b, Kind::Renamed}}},
        {{Event::ModifyName, RenameMode::Both, {b}}, {{b, Kind::Renamed}}},
        {{Event::ModifyName, RenameMode::Any, {b}}, {{b, Kind::Renamed}}},
        // The old name alone is a file that left.
        {{Event::ModifyName, RenameMode::From, {a}}, {{a, Kind::Removed}}},
        {{Event::ModifyName, RenameMode::Other, {a}}, {{a, Kind::Modified}}},
        {{Event::Access, RenameMode::Any, {a}}, {}},
        {{Event::Any, RenameMode::Any, {a}}, {}},
        {{Event::Other, RenameMode::Any, {a}}, {}},
        {{Event::Create, RenameMode::Any, {}}, {}},
    };
    for (const auto& [event, expected] : cases) {
        EXPECT_EQ(raw_changes(event), expected)
            << "kind " << static_cast<int>(event.kind) << " rename "
            << static_cast<int>(event.rename) << " paths " << event.paths.size();
    }
}

TEST(FilterTest, FirstRootDecidesAndElsewhereOnlyWatchedFilesPass) {
    Filter filter;
    // Order matters here: a path is judged by the first root that contains it, and later roots are
    // not asked. The second root lies inside the first to show this, and the third is itself
    // hidden.
    filter.roots = {"/w", "/w/.hidden/inner", "/v/.dot"};
    // Maps each file to how often it is watched. The second entry also lies under a root, where
    // being watched by itself does not help it.
    filter.files = {{"/x/a.md", 1}, {"/w/.git/HEAD", 1}};
    // Paths are compared by whole components, so /wx is not under /w. Database names are matched
    // by their exact, case-sensitive ending: index.db is refused, while index.dbx, INDEX.DB and a
    // file named just db pass.
    const std::vector<std::pair<fs::path, bool>> cases = {
        {"/w/a.md", true},
        {"/w/sub/deep/a.md", true},
        {"/w", true},
        {"/w/.git/config", false},
        {"/w/sub/.cache/a.md", false},
        {"/w/.a.md", false},
        // A root inside a hidden folder of an earlier root never delivers.
        {"/w/.hidden/inner/a.md", false},
        // Hidden components above the root do not count.
        {"/v/.dot/a.md", true},
        // Roots take precedence over individually watched files.
        {"/w/.git/HEAD", false},
        {"/w/index.db", false},
        {"/w/sub/index.db-wal", false},
        {"/w/index.db-shm", false},
        {"/w/store.sqlite", false},
        {"/w/store.sqlite-wal", false},
        {"/w/store.sqlite-shm", false},
        {"/w/INDEX.DB", true},
        {"/w/index.dbx", true},
        {"/w/db", true},
        {"/w/\xff.db", true}, // not UTF-8: not recognised as a database
        {"/wx/a.md", false},
        {"/x/a.md", true},
        {"/x/b.md", false},
        {"/x", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(accepts(filter, path), expected) << path;
    }

    // With the order reversed, the inner root is asked first and sees just a.md, without a hidden
    // component. Under /w the same file was .hidden/inner/a.md and was refused.
    filter.roots = {"/w/.hidden/inner", "/w"};
    EXPECT_TRUE(accepts(filter, "/w/.hidden/inner/a.md"));
}

struct CheckOnDiskTest : ::testing::Test {
    // Declared before own_writes, which is constructed with it. Time moves when a test calls
    // advance(), so a record's expiry needs no waiting.
    util::ManualClock clock{1'000'000};
    OwnWrites own_writes{clock};
    quillet::test::TempDir dir;
};

TEST_F(CheckOnDiskTest, RegularFilesFoldersAndMissingPaths) {
    quillet::test::write_file(dir / "a.md", "text");
    fs::create_directory(dir / "folder");
    // The look at the disk follows links, so this one counts as the regular file it points to.
    fs::create_symlink(dir / "a.md", dir / "link.md");

    struct Case {
        fs::path path;
        Kind kind;
        std::optional<Kind> expected;
    };
    // An empty expectation means that the change is dropped. A folder is passed on for a removal
    // alone, and a missing path likewise, since there is no file left to report as created or
    // renamed.
    const std::vector<Case> cases = {
        {dir / "a.md", Kind::Created, Kind::Created},
        {dir / "a.md", Kind::Modified, Kind::Modified},
        {dir / "a.md", Kind::Renamed, Kind::Renamed},
        // The file is there again: no longer a removal.
        {dir / "a.md", Kind::Removed, Kind::Modified},
        {dir / "link.md", Kind::Created, Kind::Created},
        {dir / "folder", Kind::Created, std::nullopt},
        {dir / "folder", Kind::Modified, std::nullopt},
        {dir / "folder", Kind::Removed, Kind::Removed},
        {dir / "gone.md", Kind::Removed, Kind::Removed},
        {dir / "gone.md", Kind::Created, std::nullopt},
        {dir / "gone.md", Kind::Renamed, std::nullopt},
    };
    for (const auto& [path, kind, expected] : cases) {
        EXPECT_EQ(check_on_disk(path, kind, own_writes), expected)
            << path << " " << to_string(kind);
    }
}

TEST_F(CheckOnDiskTest, TheCoresOwnContentIsAnEcho) {
    const std::string bytes(200'000, 'x'); // read in more than one piece
    quillet::test::write_file(dir / "a.md", bytes);
    own_writes.record(dir / "a.md", bytes);
    EXPECT_EQ(check_on_disk(dir / "a.md", Kind::Modified, own_writes), std::nullopt);
    // A removal of a file that is there would count as a modification, as in the table above, but
    // the content is still the core's own and so it is dropped too.
    EXPECT_EQ(check_on_disk(dir / "a.md", Kind::Removed, own_writes), std::nullopt);

    // Someone else wrote after the core.
    quillet::test::write_file(dir / "a.md", bytes + "y");
    EXPECT_EQ(check_on_disk(dir / "a.md", Kind::Modified, own_writes), Kind::Modified);

    // The core's record has expired.
    quillet::test::write_file(dir / "a.md", bytes);
    clock.advance(30s);
    EXPECT_EQ(check_on_disk(dir / "a.md", Kind::Modified, own_writes), Kind::Modified);
}

// Every call takes the time as an argument, so these tests place changes at exact moments without
// sleeping. With a debounce of 150 ms, the limit of ten periods is 1500 ms.
struct PendingChangesTest : ::testing::Test {
    using TimePoint = PendingChanges::TimePoint;
    TimePoint start{};
    PendingChanges pending{150ms};
};

TEST_F(PendingChangesTest, LastKindWinsInFirstComeOrderAndDeliveryTrailsTheLastChange) {
    EXPECT_EQ(pending.deadline(), std::nullopt);
    pending.add("/w/b.md", Kind::Removed, start);
    pending.add("/w/a.md", Kind::Modified, start + 50ms);
    pending.add("/w/b.md", Kind::Created, start + 100ms);
    // The last change came at 100 ms, and 100 + 150 gives 250 ms. The limit for the oldest change,
    // 0 + 1500, lies later and does not matter yet.
    EXPECT_EQ(pending.deadline(), start + 250ms);
    EXPECT_FALSE(pending.due(start + 249ms));
    // The deadline itself already counts as due.
    EXPECT_TRUE(pending.due(start + 250ms));

    // b.md stays first because it first came at 0 ms, although its final kind arrived at 100 ms,
    // after a.md. Its removal has been replaced and is not delivered.
    EXPECT_EQ(pending.take(),
              (std::vector<FileChange>{{"/w/b.md", Kind::Created}, {"/w/a.md", Kind::Modified}}));
    // Taking the changes empties the list and clears the deadline with it.
    EXPECT_EQ(pending.size(), 0u);
    EXPECT_EQ(pending.deadline(), std::nullopt);
}

TEST_F(PendingChangesTest, AChangeEvery100msIsHeldBackAtMostTenPeriods) {
    // A file written every 100 ms never lets the 150 ms debounce expire...
    auto now = start;
    // The last addition is at 1400 ms, so the debounce alone would allow waiting until 1550 ms;
    // the limit counted from the first change, 1500 ms, comes earlier and wins. Before each
    // addition the deadline is still 50 ms away, as at 1400 ms, when it stands at 1300 + 150.
    for (int i = 0; i < 15; ++i, now += 100ms) {
        EXPECT_FALSE(pending.due(now)) << i;
        pending.add(i % 2 == 0 ? "/w/log.txt" : "/w/other.md", Kind::Modified, now);
    }
    // ...but the oldest waiting change is delivered ten periods after it came.
    EXPECT_EQ(pending.deadline(), start + 1500ms);
    EXPECT_FALSE(pending.due(start + 1499ms));
    EXPECT_TRUE(pending.due(start + 1500ms));
    // Fifteen additions alternate between two paths, so two changes are left.
    EXPECT_EQ(pending.take().size(), 2u);

    // The limit starts again with the next change.
    pending.add("/w/log.txt", Kind::Modified, start + 1600ms);
    // 1600 + 150 gives 1750 ms. Had the old starting point survived take(), the limit would still
    // stand at 1500 ms.
    EXPECT_EQ(pending.deadline(), start + 1750ms);
}

} // namespace
} // namespace quillet::io::watcher
