#include "io/own_writes.h"
#include "io/watcher.h"
#include "support/temp_dir.h"
#include "util/fnv.h"

#include <gtest/gtest.h>

namespace quillet::io::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::TempDir;

TEST(NormalizeTest, ResolvesLinksDotsAndMissingFiles) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    quillet::test::write_file(dir / "real/a.md", "x");

    EXPECT_EQ(normalize(dir / "link/a.md"), dir / "real/a.md");
    EXPECT_EQ(normalize(dir / "real/../real/./a.md"), dir / "real/a.md");
    // A file that does not exist keeps its name under the resolved folder.
    EXPECT_EQ(normalize(dir / "link/new.md"), dir / "real/new.md");
    // Neither the file nor its folder exist: the path comes back as given.
    EXPECT_EQ(normalize(dir / "gone/../x/new.md"), dir / "gone/../x/new.md");
    EXPECT_EQ(normalize("no-such-file.md"), fs::path("no-such-file.md"));
    EXPECT_EQ(normalize(""), fs::path(""));
}

struct OwnWritesTest : ::testing::Test {
    util::ManualClock clock{1'000'000};
    OwnWrites registry{clock};
    TempDir dir;
};

TEST_F(OwnWritesTest, MatchesWithinTheWindowOnly) {
    const std::string bytes = "hello";
    const auto hash = util::fnv1a64(bytes);
    registry.record(dir / "a.md", bytes);

    clock.advance(29'900ms);
    EXPECT_TRUE(registry.matches(dir / "a.md", 5, hash));
    EXPECT_TRUE(registry.matches(dir / "a.md", 5, hash)); // a match keeps the record
    EXPECT_FALSE(registry.matches(dir / "a.md", 4, hash));
    EXPECT_FALSE(registry.matches(dir / "a.md", 5, hash ^ 1));
    EXPECT_FALSE(registry.matches(dir / "b.md", 5, hash));

    clock.advance(100ms);
    EXPECT_FALSE(registry.matches(dir / "a.md", 5, hash));
    // The record is gone, not just too old: moving back does not revive it.
    clock.advance(-100ms);
    EXPECT_FALSE(registry.matches(dir / "a.md", 5, hash));
}

TEST_F(OwnWritesTest, NewestRecordOfAPathWins) {
    registry.record(dir / "a.md", "one");
    clock.advance(20s);
    registry.record(dir / "a.md", "two!");
    clock.advance(20s); // the first record would be stale by now
    EXPECT_FALSE(registry.matches(dir / "a.md", 3, util::fnv1a64("one")));
    EXPECT_TRUE(registry.matches(dir / "a.md", 4, util::fnv1a64("two!")));
}

TEST_F(OwnWritesTest, LooksUpThroughAnotherFormOfThePath) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    quillet::test::write_file(dir / "real/a.md", "text");
    registry.record(dir / "real/a.md", "text");
    EXPECT_TRUE(registry.matches(dir / "link/a.md", 4, util::fnv1a64("text")));
    EXPECT_TRUE(registry.matches(dir / "link/../real/./a.md", 4, util::fnv1a64("text")));

    // Recorded through the link before the file exists, asked by its real path.
    registry.record(dir / "link/b.md", "");
    EXPECT_TRUE(registry.matches(dir / "real/b.md", 0, util::fnv1a64("")));
}

TEST_F(OwnWritesTest, ClearAndPurgeForget) {
    registry.record(dir / "a.md", "a");
    registry.record(dir / "b.md", "b");
    registry.clear();
    EXPECT_FALSE(registry.matches(dir / "a.md", 1, util::fnv1a64("a")));

    registry.record(dir / "a.md", "a");
    clock.advance(30s);
    registry.record(dir / "b.md", "b");
    registry.purge_stale();
    clock.advance(-30s); // only a purged record stays unmatched after this
    EXPECT_FALSE(registry.matches(dir / "a.md", 1, util::fnv1a64("a")));
    EXPECT_TRUE(registry.matches(dir / "b.md", 1, util::fnv1a64("b")));
}

TEST(OwnWritesGlobalTest, IsOneRegistry) {
    EXPECT_EQ(&OwnWrites::global(), &OwnWrites::global());
}

} // namespace
} // namespace quillet::io::watcher
