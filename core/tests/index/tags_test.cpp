/*
 * Checks tag normalisation and the two tag queries: the files that carry a tag, page by page, and
 * the tags that start with a prefix, with their counts. The normalisation is tested alone on a
 * table of strings. The queries run against a real index filled through add_file and add_tag, and
 * the fixture's helpers unwrap their results so that tests compare plain values. The last test
 * takes the tags table away to see how both queries report a failure.
 */
#include "index/tags.h"
#include "seeded_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::index {
namespace {

using tags::TagCount;
using tags::TagFilesPage;
using ::testing::ElementsAre;

// The order of steps shows in the results: outer white space goes first, then the leading "#"
// signs, then the case is lowered. "# project" keeps its inner space because nothing is trimmed
// after the signs are gone.
TEST(NormalizeTagTest, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"project", "project"},
        {"#Project", "project"},
        {"##project", "project"},
        {"  project \t", "project"},
        {"\u3000#PROJECT\u00A0", "project"},
        {"# project", " project"}, // white space after the signs stays
        {"a#b", "a#b"},
        {"###", ""},
        {"", ""},
        {"ÉTÉ", "été"},
        {"ΟΔΟΣ", "οδος"},   // final sigma
        {"ΣΟΦΙΑ", "σοφια"}, // non-final sigma
        {"İstanbul", "i\u0307stanbul"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(tags::normalize_tag(in), out) << in;
    }
}

class TagQueryTest : public testing::SeededIndex {
protected:
    // A failed query is recorded as a test failure and gives an empty page, so the calling test
    // goes on without reading a missing value.
    TagFilesPage files(std::string_view tag, std::optional<std::string> cursor,
                       std::uint32_t limit) {
        auto page =
            query([&](db::Connection& c) { return tags::files_with_tag(c, tag, cursor, limit); });
        EXPECT_TRUE(page.has_value()) << page.error().to_string();
        return page ? std::move(*page) : TagFilesPage{};
    }
    // Treats failure as files() does, with an empty list in place of the page.
    std::vector<TagCount> counts(std::string_view prefix, std::uint32_t limit) {
        auto found = query([&](db::Connection& c) { return tags::tags(c, prefix, limit); });
        EXPECT_TRUE(found.has_value()) << found.error().to_string();
        return found ? std::move(*found) : std::vector<TagCount>{};
    }
};

TEST_F(TagQueryTest, FilesWithTagNormalisesAndOrdersByBytes) {
    // Added out of order so that the sorting shows. By bytes, capitals come before small letters
    // and "é", which starts with 0xC3, comes last.
    for (std::string path : {"b.md", "B.md", "é.md", "a/z.md", "Z.md"}) {
        add_tag(add_file(path), "project");
    }
    // A longer tag with the same beginning must not match, since files are found by the whole tag.
    add_tag(add_file("other.md"), "projects");
    for (std::string tag : {"project", "#Project", "##project", "  project  ", "PROJECT"}) {
        auto page = files(tag, std::nullopt, 10);
        EXPECT_THAT(page.paths, ElementsAre("B.md", "Z.md", "a/z.md", "b.md", "é.md")) << tag;
        // Five paths do not fill a page of ten, so there is no cursor.
        EXPECT_FALSE(page.next.has_value());
    }
    // These normalise to an empty tag, which matches no file rather than all of them.
    for (std::string tag : {"", "  ", "#", "##"}) {
        auto page = files(tag, std::nullopt, 10);
        EXPECT_TRUE(page.paths.empty()) << tag;
        EXPECT_FALSE(page.next.has_value());
    }
    // Normalises to " project" with its leading space, which differs from the stored tag.
    EXPECT_TRUE(files("# project", std::nullopt, 10).paths.empty());
}

TEST_F(TagQueryTest, FilesWithTagPagesByPath) {
    for (std::string path : {"e.md", "c.md", "a.md", "d.md", "b.md"}) {
        add_tag(add_file(path), "t");
    }
    auto p1 = files("t", std::nullopt, 2);
    EXPECT_THAT(p1.paths, ElementsAre("a.md", "b.md"));
    // The cursor is the last path of a full page, and the next page starts strictly after it, so
    // "b.md" is neither repeated nor skipped.
    EXPECT_EQ(p1.next, "b.md");
    auto p2 = files("t", p1.next, 2);
    EXPECT_THAT(p2.paths, ElementsAre("c.md", "d.md"));
    EXPECT_EQ(p2.next, "d.md");
    auto p3 = files("t", p2.next, 2);
    EXPECT_THAT(p3.paths, ElementsAre("e.md"));
    // One path where two were allowed means the end has been reached.
    EXPECT_FALSE(p3.next.has_value());
    // Exactly a full page at the end: one more, empty page without a cursor.
    auto p4 = files("t", "c.md", 2);
    EXPECT_THAT(p4.paths, ElementsAre("d.md", "e.md"));
    // The page before was full, so it carried a cursor although "e.md" was the last file.
    auto p5 = files("t", p4.next, 2);
    EXPECT_TRUE(p5.paths.empty());
    EXPECT_FALSE(p5.next.has_value());
    // Limit 0 is taken as 1.
    EXPECT_THAT(files("t", std::nullopt, 0).paths, ElementsAre("a.md"));
}

TEST_F(TagQueryTest, TagsByPrefixTakeWildcardsLiterally) {
    auto f1 = add_file("1.md");
    auto f2 = add_file("2.md");
    auto f3 = add_file("3.md");
    // The tags come in near pairs that tell a literal character from a wildcard. If "%" or "_"
    // acted as one, "50%" would also find "500" and "50x", and "a_" would also find "axb".
    for (auto [file, tag] : std::vector<std::pair<std::int64_t, std::string>>{{f1, "50%off"},
                                                                              {f1, "500"},
                                                                              {f2, "50x"},
                                                                              {f1, "a_b"},
                                                                              {f2, "axb"},
                                                                              {f3, "c\\d"},
                                                                              {f1, "cxd"},
                                                                              {f1, "work"},
                                                                              {f2, "work"},
                                                                              {f3, "work"},
                                                                              {f2, "writing"},
                                                                              {f3, "writing"}}) {
        add_tag(file, tag);
    }
    EXPECT_THAT(counts("50%", 10), ElementsAre(TagCount{"50%off", 1}));
    // Equal counts are ordered by the tag itself: "%" sorts before "0", and "0" before "x".
    EXPECT_THAT(counts("50", 10),
                ElementsAre(TagCount{"50%off", 1}, TagCount{"500", 1}, TagCount{"50x", 1}));
    EXPECT_THAT(counts("a_", 10), ElementsAre(TagCount{"a_b", 1}));
    EXPECT_THAT(counts("c\\", 10), ElementsAre(TagCount{"c\\d", 1}));
    // The prefix is normalised like a tag, so "#W" searches for "w". The higher count comes first.
    EXPECT_THAT(counts("#W", 10), ElementsAre(TagCount{"work", 3}, TagCount{"writing", 2}));
    // An empty prefix completes over all tags, the most used first.
    auto all = counts("", 3);
    // Seven tags are used once, and "50%off" is the first of them in byte order, so it takes the
    // third place.
    EXPECT_THAT(all,
                ElementsAre(TagCount{"work", 3}, TagCount{"writing", 2}, TagCount{"50%off", 1}));
    // A limit of 0 gives one tag, as it gives one path in the file query.
    EXPECT_EQ(counts("", 0).size(), 1u);
    EXPECT_TRUE(counts("zzz", 10).empty());
}

TEST_F(TagQueryTest, DatabaseFailuresAreMessages) {
    // The connection still works after this, so the failure comes from the queries' own
    // statements.
    exec("DROP TABLE tags");
    auto page = query([](db::Connection& c) { return tags::files_with_tag(c, "x", {}, 5); });
    ASSERT_FALSE(page.has_value());
    EXPECT_TRUE(page.error().is<IndexError::Message>());
    auto found = query([](db::Connection& c) { return tags::tags(c, "x", 5); });
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is<IndexError::Message>());
}

} // namespace
} // namespace quillet::index
