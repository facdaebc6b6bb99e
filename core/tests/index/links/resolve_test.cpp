/*
 * Checks how a link's target is turned into a file of the index, and how stored links are read
 * back as backlinks. Joining paths is tested on its own; everything else runs against a real index
 * in a temporary folder, opened afresh for each test. The tests insert rows for files and links
 * straight into the database, so no file exists on disk and no indexing runs. Links stored without
 * a target file stay that way until resolve_unresolved is called.
 */
#include "index/index.h"
#include "index/links/resolve.h"
#include "index/unicode.h"

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::index::links {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Targets start from the folder of the linking file, or from the root if they begin with a slash.
// Backslashes separate like slashes and empty segments vanish. A ".." at the root is ignored: in
// "x/../../../y.md" from notes/, the first removes x, the second notes and the third nothing,
// which leaves "y.md".
TEST(JoinRelative, Table) {
    struct Case {
        const char* from;
        const char* target;
        const char* joined;
    };
    const Case cases[] = {
        {"notes/a.md", "../b.md", "b.md"},
        {"notes/a.md", "../../b.md", "b.md"},
        {"notes/a.md", "./c/d.md", "notes/c/d.md"},
        {"notes/a.md", "/x/y.md", "x/y.md"},
        {"notes/a.md", "sub\\e.md", "notes/sub/e.md"},
        {"notes/a.md", "c//d.md", "notes/c/d.md"},
        {"a.md", "b.md", "b.md"},
        {"a.md", "///b.md", "b.md"},
        {"notes/a.md", "..\\..\\..\\etc\\x.md", "etc/x.md"}, // never above the root
        {"notes/a.md", "x/../../../y.md", "y.md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_relative(c.from, c.target), c.joined) << c.from << " + " << c.target;
    }
}

// An index seeded with files and links, written the way the indexer stores them.
class LinkIndex : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillet-links-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The temporary folder may be reached through a symbolic link, so the root is resolved to
        // its real path before the index opens it.
        root_ = fs::canonical(pattern);
        auto opened = Index::open(root_, false);
        ASSERT_TRUE(opened) << opened.error().to_string();
        index_ = *opened;
        auto pool = index_->pool_snapshot();
        ASSERT_TRUE(pool);
        pool_ = *pool;
        auto conn = pool_->get();
        ASSERT_TRUE(conn);
        // The connection is held for the whole test, so every helper and query goes through the
        // same one.
        conn_.emplace(std::move(*conn));
    }
    void TearDown() override {
        // The order matters: the connection goes back before its pool is released, then the index
        // is dropped, and the folder is deleted last.
        conn_.reset();
        pool_ = {};
        index_.reset();
        std::error_code ec;
        // The overload with an error code does not throw if the folder cannot be removed, so
        // cleanup cannot fail a test.
        fs::remove_all(root_, ec);
    }
    db::Connection& conn() { return conn_->get(); }

    // Adds a row only and returns its id, which tests compare with lookups or pass to add_link.
    std::int64_t add_file(const std::string& path) {
        std::string name =
            path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        auto dot = name.rfind('.');
        // Drops the last extension, so "notes/Plan.md" is stored under "plan". A name whose only
        // dot comes first, such as ".hidden", is kept whole.
        std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
        auto stmt = conn().prepare("INSERT INTO files(path, mtime, size, last_indexed, name_lower) "
                                   "VALUES (?1, 0, 0, 0, ?2)");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->bind_all(path, unicode::to_lower(stem)));
        EXPECT_TRUE(stmt->execute());
        return conn().last_insert_rowid();
    }
    // Passing nullopt as to stores an unresolved link, the kind that resolve_unresolved looks for.
    void add_link(std::int64_t from, std::optional<std::int64_t> to, const std::string& target,
                  LinkKind kind, std::int64_t line, std::int64_t offset,
                  const std::string& context) {
        auto stmt = conn().prepare(
            "INSERT INTO links(from_file, to_file, to_target, anchor, line, kind, utf16_offset, "
            "context) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7)");
        ASSERT_TRUE(stmt);
        // The 0 for the second parameter is a placeholder that keeps the others in position; the
        // branch below replaces it with the id or NULL before the statement runs.
        ASSERT_TRUE(
            stmt->bind_all(from, std::int64_t{0}, target, line, to_string(kind), offset, context));
        if (to) {
            ASSERT_TRUE(stmt->bind(2, *to));
        } else {
            ASSERT_TRUE(stmt->bind_null(2));
        }
        ASSERT_TRUE(stmt->execute());
    }
    // Unwraps the outer result, so a test sees only an id or nullopt; a database error is reported
    // as a failure here.
    std::optional<std::int64_t> wiki(const char* from, const char* target) {
        auto r = resolve_wiki(conn(), from, target);
        EXPECT_TRUE(r);
        return r ? *r : std::nullopt;
    }

    fs::path root_;
    std::shared_ptr<Index> index_;
    db::PoolHandle pool_;
    // Declared last and therefore destroyed first, which matches the order in TearDown.
    std::optional<db::PooledConnection> conn_;
};

// Stored paths are compared by case, so "notes/a.md" does not find "Notes/A.md". The relative link
// is joined to "Notes/A.md" before the lookup.
TEST_F(LinkIndex, FileIdIsExact) {
    auto id = add_file("Notes/A.md");
    EXPECT_EQ(*file_id(conn(), "Notes/A.md"), id);
    EXPECT_EQ(*file_id(conn(), "notes/a.md"), std::nullopt);
    EXPECT_EQ(*resolve_relative(conn(), "Notes/x.md", "./A.md"), id);
}

// The target may leave out the extension, and not just .md is tried: "Ideas" finds a .txt file and
// "page" an .mdx file. "Data.csv" is found as written.
TEST_F(LinkIndex, WikiPrefersExtensionsBeforeNames) {
    auto upper = add_file("Plan.md");
    add_file("notes/plan.md");
    EXPECT_EQ(wiki("x.md", "Plan"), upper);
    auto txt = add_file("Ideas.txt");
    EXPECT_EQ(wiki("x.md", "Ideas"), txt);
    auto exact = add_file("Data.csv");
    EXPECT_EQ(wiki("x.md", "Data.csv"), exact);
    auto mdx = add_file("page.mdx"); // tried whatever the experimental setting
    EXPECT_EQ(wiki("x.md", "page"), mdx);
}

// The name lookup ignores case. A file in the linking note's own folder wins even if its path is
// longer; otherwise the shortest path does, here notes/Plan.md with 13 characters over
// archive/2023/Plan.md with 20.
TEST_F(LinkIndex, WikiNameLookupOrdersBySameFolderThenLength) {
    auto notes = add_file("notes/Plan.md");
    auto archive = add_file("archive/2023/Plan.md");
    EXPECT_EQ(wiki("archive/2023/x.md", "plan"), archive);
    EXPECT_EQ(wiki("y.md", "plan"), notes);
    EXPECT_EQ(wiki("y.md", "  //plan \t"), notes);
    EXPECT_EQ(wiki("y.md", "other/PLAN.md"), notes); // the stem decides
    auto b = add_file("b/plan.md");
    // Added after b/plan.md, so a result that followed insertion order would pick the wrong file.
    auto a = add_file("a/plan.md");
    EXPECT_EQ(wiki("y.md", "plan"), a); // equal length: bytewise smaller
    (void)b;
    auto root_plan = add_file("plan.txt");
    EXPECT_EQ(wiki("z.md", "PLAN"), root_plan); // a root-level file shares the root's folder
    EXPECT_EQ(wiki("y.md", ""), std::nullopt);
    // Nothing is left once the spaces and the slash are stripped, so it counts as an empty target.
    EXPECT_EQ(wiki("y.md", " / "), std::nullopt);
    EXPECT_EQ(wiki("y.md", "missing"), std::nullopt);
}

TEST_F(LinkIndex, ResolveAgainstDbForNavigation) {
    add_file("notes/a.md");
    add_file("b.md");
    add_file("Ideas/Later.md");
    struct Case {
        LinkKind kind;
        const char* target;
        std::optional<std::string> anchor;
        // A resolved link carries the file's path and anchor. An unresolved one carries only the
        // path the note would have, without the anchor.
        LinkResolution expected;
    };
    // An unresolved target without an extension gets ".md", while "new.txt" and "Data.csv" keep
    // theirs; the leading dot of ".hidden" does not count as one. Relative targets start from
    // notes/, but wiki targets start from the root, so "Ideas/Sooner" does not become
    // "notes/Ideas/Sooner.md".
    const Case cases[] = {
        {LinkKind::Relative, "../b.md", "Sec", Resolved{"b.md", "Sec"}},
        {LinkKind::Relative, "../new note", "Sec", Unresolved{"new note.md"}},
        {LinkKind::Relative, "../new.txt", std::nullopt, Unresolved{"new.txt"}},
        {LinkKind::Relative, "../../../up", std::nullopt, Unresolved{"up.md"}},
        {LinkKind::Wiki, "ideas/later", std::nullopt, Resolved{"Ideas/Later.md", std::nullopt}},
        {LinkKind::Wiki, "Ideas/Sooner", std::nullopt, Unresolved{"Ideas/Sooner.md"}},
        {LinkKind::Wiki, "Data.csv", "x", Unresolved{"Data.csv"}},
        {LinkKind::Wiki, " /Top ", std::nullopt, Unresolved{"Top.md"}},
        {LinkKind::Wiki, ".hidden", std::nullopt, Unresolved{".hidden.md"}},
        {LinkKind::Wiki, "../../escape", std::nullopt, Unresolved{"escape.md"}},
    };
    for (const auto& c : cases) {
        auto r = resolve_against_db(conn(), "notes/a.md", c.kind, c.target, c.anchor);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(*r, c.expected) << c.target;
    }
}

TEST_F(LinkIndex, UnresolvedLinksResolveOnceTheirFileArrives) {
    auto a = add_file("notes/a.md");
    add_link(a, std::nullopt, "../later.md", LinkKind::Relative, 1, 0, "see later");
    add_link(a, std::nullopt, "Later", LinkKind::Wiki, 2, 10, "wiki later");
    add_link(a, std::nullopt, "nowhere", LinkKind::Wiki, 3, 20, "nothing");
    ASSERT_TRUE(resolve_unresolved(conn()));
    // A path the index does not hold gives an empty list, not an error.
    EXPECT_THAT(*backlinks(conn(), "later.md"), IsEmpty());

    add_file("later.md");
    // Adding the file does not touch the links, so a second pass is needed. It now fills in the
    // relative and the wiki link, while "nowhere" stays unresolved.
    ASSERT_TRUE(resolve_unresolved(conn()));
    EXPECT_THAT(*backlinks(conn(), "later.md"),
                ElementsAre(Backlink{"notes/a.md", 1, "see later", 0},
                            Backlink{"notes/a.md", 2, "wiki later", 10}));
}

// Backlinks are sorted by source path, then line, then offset. The links are inserted out of that
// order on purpose: z.md comes first, and offset 9 comes before 2. A note's link to itself counts
// as well.
TEST_F(LinkIndex, BacklinksOrderAndOnlyResolvedLinks) {
    auto target = add_file("t.md");
    auto z = add_file("z.md");
    auto a = add_file("a/x.md");
    add_link(z, target, "t.md", LinkKind::Relative, 1, 5, "z1");
    add_link(a, target, "t", LinkKind::Wiki, 4, 9, "a4b");
    add_link(a, target, "t", LinkKind::Wiki, 4, 2, "a4a");
    add_link(a, std::nullopt, "t2", LinkKind::Wiki, 1, 0, "unresolved");
    add_link(target, target, "t", LinkKind::Wiki, 7, 0, "self");
    EXPECT_THAT(*backlinks(conn(), "t.md"),
                ElementsAre(Backlink{"a/x.md", 4, "a4a", 2}, Backlink{"a/x.md", 4, "a4b", 9},
                            Backlink{"t.md", 7, "self", 0}, Backlink{"z.md", 1, "z1", 5}));
    EXPECT_THAT(*backlinks(conn(), "not-indexed.md"), IsEmpty());
}

TEST_F(LinkIndex, DatabaseFailuresBecomeIndexErrors) {
    // With the table gone, both the read and the update fail in SQLite, and each must hand the
    // failure back as an error result.
    ASSERT_TRUE(conn().exec("DROP TABLE links"));
    auto r = backlinks(conn(), "t.md");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<IndexError::Message>());
    EXPECT_FALSE(resolve_unresolved(conn()));
}

} // namespace
} // namespace quillet::index::links
