#include "ffi/write_allowlist.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quillet::ffi {

// Poisons the allowlist's lock the way a fault would: by unwinding while it is held.
struct WriteAllowlistProbe {
    static void poison(WriteAllowlist& allowlist) {
        try {
            auto guard = allowlist.roots_.lock();
            throw std::runtime_error("fault while adding a root");
        } catch (const std::runtime_error&) {
        }
    }
};

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(CanonicalOrRawTest, ResolvesWhatExistsAndKeepsTheRest) {
    quillet::test::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(canonical_or_raw(dir / "link/./../real/"), dir / "real");
    EXPECT_EQ(canonical_or_raw(dir / "missing/../x/"), dir / "missing/../x/");
    EXPECT_EQ(canonical_or_raw(""), fs::path());
}

TEST(WriteAllowlistTest, EqualRootsAreKeptOnceInFirstOrder) {
    quillet::test::TempDir dir;
    for (const char* name : {"b", "a", "ab"}) {
        fs::create_directory(dir / name);
    }
    WriteAllowlist allowlist;
    allowlist.add_root(dir / "b");
    allowlist.add_root(dir / "a/");
    allowlist.add_root(dir / "b/.");
    allowlist.add_root(dir / "ab"); // a sibling whose name starts with "a"
    allowlist.add_root(dir / "a");
    EXPECT_EQ(allowlist.roots(), (Paths{dir / "b", dir / "a", dir / "ab"}));
}

TEST(WriteAllowlistTest, MissingRootIsStoredAsGiven) {
    // Not canonicalised, so a trailing separator or dot cannot be dropped by
    // the file system: the component rule still sees one root.
    WriteAllowlist allowlist;
    allowlist.add_root("/nonexistent-quillet-root/x/");
    allowlist.add_root("/nonexistent-quillet-root/x/.");
    allowlist.add_root("/nonexistent-quillet-root//x");
    EXPECT_EQ(allowlist.roots(), Paths{"/nonexistent-quillet-root/x/"});
}

TEST(WriteAllowlistTest, RootThatAppearsLaterCanBeResolvedByTheChecker) {
    quillet::test::TempDir dir;
    WriteAllowlist allowlist;
    allowlist.add_root(dir / "later/");
    fs::create_directory(dir / "later");
    Paths roots = allowlist.roots();
    ASSERT_EQ(roots, Paths{dir / "later/"});
    EXPECT_EQ(canonical_or_raw(roots[0]), dir / "later");
}

TEST(WriteAllowlistTest, PoisonedLockAllowsNothingAndAddsNothing) {
    quillet::test::TempDir dir;
    WriteAllowlist allowlist;
    allowlist.add_root(dir.path());
    WriteAllowlistProbe::poison(allowlist);
    EXPECT_TRUE(allowlist.roots().empty());
    allowlist.add_root(dir.path()); // silently dropped
    EXPECT_TRUE(allowlist.roots().empty());
}

} // namespace
} // namespace quillet::ffi
