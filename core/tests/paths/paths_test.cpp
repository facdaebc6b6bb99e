/*
 * Checks where the application's folders lie for given environment variables, and how a folder's
 * path becomes the hash that names its fallback index. Each case sets both variables before asking
 * for any path, and the other locations are then checked against the same expected support folder.
 */
#include "db/scratch.h"
#include "paths/paths.h"

#include <gtest/gtest.h>

namespace quillet::paths {
namespace {

using test::storage::ScopedEnv;

TEST(Paths, SupportFolderFollowsXdgThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::filesystem::path> expected;
    };
    // nullopt stands for an unset variable and "" for one that is set but empty.
    const Case cases[] = {
        {"/data", "/home/u", "/data/Quillet"},
        {std::nullopt, "/home/u", "/home/u/.local/share/Quillet"},
        {"", "/home/u", "/home/u/.local/share/Quillet"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {"rel/data", "/home/u", "/home/u/.local/share/Quillet"},
        {std::nullopt, std::nullopt, std::nullopt},
        // An empty HOME counts as unset, never as the current folder.
        {std::nullopt, "", std::nullopt},
        {"/data", std::nullopt, "/data/Quillet"},
    };
    for (const auto& c : cases) {
        // Both objects must live until the end of the loop body, because the path functions are
        // called under these values. An answer remembered from an earlier case would fail here.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(support_dir(), c.expected)
            << c.xdg.value_or("<unset>") << " / " << c.home.value_or("<unset>");
        if (c.expected) {
            EXPECT_EQ(global_db_path(), *c.expected / "global.db");
            EXPECT_EQ(history_root(), *c.expected / "history");
            EXPECT_EQ(recovery_dir(), *c.expected / "recovery");
            EXPECT_EQ(index_fallback_dir("/w"), *c.expected / "indexes" / path_hash("/w"));
        } else {
            // With no support folder each location is absent too, rather than a relative path.
            EXPECT_EQ(global_db_path(), std::nullopt);
            EXPECT_EQ(history_root(), std::nullopt);
            EXPECT_EQ(recovery_dir(), std::nullopt);
            EXPECT_EQ(index_fallback_dir("/w"), std::nullopt);
        }
    }
}

TEST(Paths, HashIsFnv1aOfThePathText) {
    // Empty input leaves the 64-bit FNV-1a starting value unchanged.
    EXPECT_EQ(path_hash(""), "cbf29ce484222325");
    EXPECT_EQ(path_hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(path_hash("foobar"), "85944171f73967e8");
    // Hashed unchanged: a trailing separator or another case is another folder.
    EXPECT_NE(path_hash("/Users/me/notes"), path_hash("/Users/me/notes/"));
    EXPECT_NE(path_hash("/Users/me/notes"), path_hash("/Users/me/Notes"));
    // Invalid bytes become U+FFFD first, so these two meet.
    EXPECT_EQ(path_hash("/w/\xff.md"), path_hash("/w/\xfe.md"));
    // U+FFFD is the bytes EF BF BD, so a path that already holds it gets the same hash.
    EXPECT_EQ(path_hash("/w/\xff.md"), path_hash("/w/\xef\xbf\xbd.md"));
    // This hash begins with a zero digit, so the size is 16 only if leading zeros are kept.
    EXPECT_EQ(path_hash("/x").size(), 16u);
}

} // namespace
} // namespace quillet::paths
