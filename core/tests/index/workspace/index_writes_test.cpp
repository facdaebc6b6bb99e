#include "index/index.h"
#include "index/links/extract.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/workspace_fixture.h"
#include "util/clock.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::index::workspace {
namespace {

class IndexWritesTest : public testing::TempWorkspace {
protected:
    void SetUp() override {
        TempWorkspace::SetUp();
        auto opened = Index::open(root_, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        index_ = *opened;
        pool_ = *index_->pool_snapshot();
    }
    void TearDown() override {
        pool_.reset();
        index_.reset();
        TempWorkspace::TearDown();
    }

    // The rows of a query, each row's columns joined by "|" (NULL as "-").
    std::vector<std::string> rows(const std::string& sql) {
        auto conn = pool_->get();
        EXPECT_TRUE(conn.has_value());
        auto stmt = conn->get().prepare(sql);
        EXPECT_TRUE(stmt.has_value()) << sql;
        std::vector<std::string> out;
        while (stmt->step().value_or(false)) {
            std::string row;
            for (int c = 0; c < stmt->column_count(); ++c) {
                row += (c ? "|" : "") + (stmt->is_null(c) ? std::string("-") : stmt->bytes(c));
            }
            out.push_back(row);
        }
        return out;
    }

    static ParsedFile note(std::string path, std::vector<links::ExtractedLink> links = {},
                           std::vector<std::string> tags = {}) {
        ParsedFile file;
        file.path = std::move(path);
        file.headings = {{"Title", 0, 1}};
        file.sections = {{0, "Title", "Body"}};
        file.links = std::move(links);
        file.tags = std::move(tags);
        file.mtime = 1000;
        file.size = 42;
        return file;
    }

    static links::ExtractedLink wiki(std::string target) {
        links::ExtractedLink link;
        link.kind = links::LinkKind::Wiki;
        link.target = std::move(target);
        link.line = 3;
        link.utf16_start = 7;
        link.context = "see [[" + link.target + "]]";
        return link;
    }

    std::shared_ptr<Index> index_;
    db::PoolHandle pool_;
};

// The writer takes each section's tokens from the parse worker when they
// were made from the text it writes, and tokenizes any other text itself.
TEST_F(IndexWritesTest, SectionsTakeTheTokensMadeForTheirText) {
    auto made = note("made.md");
    made.sections = {{0, "Title", "apples and pears"}, {10, "Second", "more apples"}};
    made.tokens = search_tokens(made);
    ASSERT_TRUE(made.tokens.has_value());
    ASSERT_EQ(made.tokens->sections.size(), 2u);
    // The tokens handed on are the ones used: a made-up body token shows.
    auto other = note("other.md");
    other.sections = {{0, "Title", "zebra"}};
    made.tokens->sections[1].second = search_tokens(other)->sections[0].second;
    made.tokens->sections[1].second.set_text("more apples");
    // Tokens of an older text are not used for the new one.
    auto stale = note("stale.md");
    stale.sections = {{0, "Title", "old words"}};
    stale.tokens = search_tokens(stale);
    stale.sections[0].body = "fresh words";
    ASSERT_EQ(write_batch(pool_, {made, stale}), 2u);
    auto matching = [&](const std::string& query) {
        return rows("SELECT path, heading FROM fts WHERE fts MATCH '" + query + "' ORDER BY rowid");
    };
    EXPECT_EQ(matching("apple"), (std::vector<std::string>{"made.md|Title"}));
    EXPECT_EQ(matching("zebra"), (std::vector<std::string>{"made.md|Second"}));
    EXPECT_EQ(matching("fresh"), (std::vector<std::string>{"stale.md|Title"}));
    EXPECT_TRUE(matching("old").empty());
    EXPECT_EQ(matching("made"), (std::vector<std::string>{"made.md|Title", "made.md|Second"}));
}

TEST_F(IndexWritesTest, WritesEveryTableAndRewritesInPlace) {
    util::ManualClock clock(5000);
    auto first = note("notes/Project Plan.md", {wiki("other")}, {"a", "b"});
    first.front_matter = "---\ntags: [a]\n---";
    ASSERT_EQ(write_batch(pool_, {first}, clock), 1u);
    EXPECT_EQ(rows("SELECT id, path, mtime, size, hash, frontmatter, last_indexed, name_lower "
                   "FROM files"),
              (std::vector<std::string>{
                  "1|notes/Project Plan.md|1000|42|-|---\ntags: [a]\n---|5000|project plan"}));
    EXPECT_EQ(rows("SELECT file_id, level, text, byte_offset FROM headings"),
              (std::vector<std::string>{"1|1|Title|0"}));
    EXPECT_EQ(rows("SELECT path, heading, body, offset_utf16 FROM fts"),
              (std::vector<std::string>{"notes/Project Plan.md|Title|Body|0"}));
    EXPECT_EQ(rows("SELECT tag FROM tags ORDER BY tag"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(
        rows("SELECT from_file, to_file, to_target, anchor, line, kind, utf16_offset, context "
             "FROM links"),
        (std::vector<std::string>{"1|-|other|-|3|wiki|7|see [[other]]"}));

    // Written again: same id, old rows replaced, not added to.
    auto second = note("notes/Project Plan.md", {}, {"c"});
    second.mtime = 2000;
    clock.set_ms(6000);
    ASSERT_EQ(write_batch(pool_, {second}, clock), 1u);
    EXPECT_EQ(rows("SELECT id, mtime, frontmatter, last_indexed FROM files"),
              (std::vector<std::string>{"1|2000|-|6000"}));
    EXPECT_EQ(rows("SELECT tag FROM tags"), (std::vector<std::string>{"c"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM links"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM fts"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM headings"), (std::vector<std::string>{"1"}));

    auto known = load_known(pool_);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->at("notes/Project Plan.md"),
              (std::pair<std::int64_t, std::int64_t>{2000, 42}));
}

// Headings and tags go in several to a statement: more of them than one
// statement takes keep their order and their ids.
TEST_F(IndexWritesTest, ManyHeadingsAndTagsKeepTheirOrder) {
    auto many = note("many.md");
    std::vector<std::string> headings;
    std::vector<std::string> tags;
    for (int i = 0; i < 37; ++i) {
        many.headings.push_back({"H" + std::to_string(i), std::uint64_t(10 * i), 2});
        headings.push_back(std::to_string(i + 2) + "|1|2|H" + std::to_string(i) + "|" +
                           std::to_string(10 * i));
    }
    for (int i = 0; i < 33; ++i) {
        many.tags.push_back("t" + std::to_string(100 + i));
        tags.push_back("1|t" + std::to_string(100 + i));
    }
    ASSERT_EQ(write_batch(pool_, {many}), 1u);
    headings.insert(headings.begin(), "1|1|1|Title|0");
    EXPECT_EQ(rows("SELECT id, file_id, level, text, byte_offset FROM headings ORDER BY id"),
              headings);
    EXPECT_EQ(rows("SELECT file_id, tag FROM tags ORDER BY rowid"), tags);
}

TEST_F(IndexWritesTest, LinksResolveToFilesLaterInTheSameBatch) {
    ASSERT_EQ(
        write_batch(pool_, {note("a.md", {wiki("b")}), note("b.md"), note("c.md", {wiki("a")})}),
        3u);
    EXPECT_EQ(rows("SELECT f.path, t.path FROM links l JOIN files f ON f.id = l.from_file "
                   "JOIN files t ON t.id = l.to_file ORDER BY f.path"),
              (std::vector<std::string>{"a.md|b.md", "c.md|a.md"}));
}

TEST_F(IndexWritesTest, AFailingFileRollsBackTheWholeBatch) {
    ASSERT_EQ(write_batch(pool_, {note("kept.md")}), 1u);
    // A repeated tag breaks the tags table's key: the third file fails.
    auto written = write_batch(pool_, {note("x.md"), note("y.md"), note("z.md", {}, {"t", "t"})});
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().is<IndexError::Message>());
    EXPECT_EQ(rows("SELECT path FROM files"), (std::vector<std::string>{"kept.md"}));
    EXPECT_EQ(rows("SELECT path FROM fts"), (std::vector<std::string>{"kept.md"}));
    // The connection is usable again afterwards.
    EXPECT_EQ(write_batch(pool_, {note("x.md")}), 1u);
}

TEST_F(IndexWritesTest, DeletingDropsRowsAndUnhooksIncomingLinks) {
    ASSERT_EQ(write_batch(pool_, {note("a.md", {wiki("b")}, {"t"}), note("b.md", {wiki("a")})}),
              2u);
    ASSERT_TRUE(delete_paths(pool_, {"a.md", "not-indexed.md"}).has_value());
    EXPECT_EQ(rows("SELECT path FROM files"), (std::vector<std::string>{"b.md"}));
    EXPECT_EQ(rows("SELECT path FROM fts"), (std::vector<std::string>{"b.md"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM tags"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(rows("SELECT to_target, to_file FROM links"), (std::vector<std::string>{"a|-"}));
    EXPECT_TRUE(delete_paths(pool_, {}).has_value());
}

TEST_F(IndexWritesTest, FullTextRowsAreReplacedByExactPath) {
    // Rows are found by the words of the file's name, or of the whole path
    // when the name has none.
    const std::vector<std::string> paths = {"a.md",        "b/a.md", "a.md.md", "say \"hi\" (1).md",
                                            "Ünï cödé.md", "_.md",   "—.md",    "b/.md"};
    std::vector<ParsedFile> batch;
    for (const auto& path : paths) {
        batch.push_back(note(path));
    }
    ASSERT_EQ(write_batch(pool_, batch), paths.size());
    ASSERT_EQ(write_batch(pool_, batch), paths.size()); // rewritten: replaced, not doubled
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT path) FROM fts"),
              (std::vector<std::string>{"8|8"}));
    ASSERT_TRUE(delete_paths(pool_, {"a.md", "say \"hi\" (1).md", "Ünï cödé.md", "—.md", "b/.md"}));
    EXPECT_EQ(rows("SELECT path FROM fts ORDER BY path"),
              (std::vector<std::string>{"_.md", "a.md.md", "b/a.md"}));
}

TEST_F(IndexWritesTest, FullTextRowsFollowTheBatchOrderAndARepeatedPathKeepsItsLastRows) {
    auto again = note("a.md");
    again.sections = {{0, "Title", "Second"}};
    ASSERT_EQ(write_batch(pool_, {note("a.md"), note("b.md"), again}), 3u);
    EXPECT_EQ(rows("SELECT path, body FROM fts ORDER BY rowid"),
              (std::vector<std::string>{"b.md|Body", "a.md|Second"}));
    // Rewritten files get rows after every row kept, in the batch's order.
    ASSERT_EQ(write_batch(pool_, {note("c.md"), note("a.md")}), 2u);
    EXPECT_EQ(rows("SELECT path, body FROM fts ORDER BY rowid"),
              (std::vector<std::string>{"b.md|Body", "c.md|Body", "a.md|Body"}));
    EXPECT_EQ(rows("SELECT path FROM fts WHERE fts MATCH 'second'"), std::vector<std::string>{});
}

links::ExtractedLink relative(std::string target) {
    links::ExtractedLink link;
    link.kind = links::LinkKind::Relative;
    link.target = std::move(target);
    return link;
}

// The targeted re-resolution of a writer's LinkTargets must leave the same
// links as re-resolving every unresolved link after each batch.
TEST_F(IndexWritesTest, TargetedResolutionMatchesResolvingEverything) {
    auto other_root = base_ / "other";
    std::filesystem::create_directories(other_root);
    auto other = Index::open(other_root, false);
    ASSERT_TRUE(other.has_value());
    auto other_pool = *(*other)->pool_snapshot();

    // "plan.md" is waiting under two keys; once notes/plan.md resolves it (by
    // name), the root plan.md of a later batch takes it over (exact path).
    std::vector<std::vector<ParsedFile>> batches = {
        {note("a.md", {wiki("Later"), wiki("dir/Deep"), relative("sub/x.md"), wiki("nowhere")}),
         note("sub/b.md", {relative("../a.md"), relative("./x.md"), wiki(" /b ")})},
        {note("later.md", {wiki("a.md"), wiki("C")}), note("sub/x.md"),
         note("elsewhere/deep.markdown", {relative("../missing.md")}),
         note("x.md", {wiki("plan.md")})},
        {note("c.txt"), note("dir/deep.md"), note("b.md"), note("notes/plan.md")},
        {note("plan.md")},
    };
    // The first batch goes in without a cache on both, so the cache starts
    // from links already stored.
    ASSERT_TRUE(write_batch(pool_, batches[0]).has_value());
    ASSERT_TRUE(write_batch(other_pool, batches[0]).has_value());
    std::optional<LinkTargets> targets;
    {
        auto conn = other_pool->get();
        auto loaded = LinkTargets::load(conn->get());
        ASSERT_TRUE(loaded.has_value());
        targets = std::move(*loaded);
    }
    for (std::size_t i = 1; i < batches.size(); ++i) {
        ASSERT_TRUE(write_batch(pool_, batches[i]).has_value());
        ASSERT_TRUE(write_batch(other_pool, batches[i], util::system_clock(), &*targets));
    }
    const std::string links_sql =
        "SELECT f.path, l.to_target, t.path FROM links l JOIN files f ON f.id = l.from_file "
        "LEFT JOIN files t ON t.id = l.to_file ORDER BY f.path, l.to_target";
    auto expected = rows(links_sql);
    std::swap(pool_, other_pool);
    EXPECT_EQ(rows(links_sql), expected);
    std::swap(pool_, other_pool);

    // A deletion takes " /b " its file; it finds another one (sub/b.md, by
    // name), as a full pass would, and keeps it through the next batch.
    ASSERT_TRUE(delete_paths(pool_, {"b.md"}).has_value());
    ASSERT_TRUE(delete_paths(other_pool, {"b.md"}).has_value());
    ASSERT_TRUE(write_batch(pool_, {note("z.md")}).has_value());
    {
        auto conn = other_pool->get();
        auto loaded = LinkTargets::load(conn->get());
        ASSERT_TRUE(loaded.has_value());
        targets = std::move(*loaded);
    }
    ASSERT_TRUE(write_batch(other_pool, {note("z.md")}, util::system_clock(), &*targets));
    auto after = rows(links_sql);
    EXPECT_NE(std::find(after.begin(), after.end(), "sub/b.md| /b |sub/b.md"), after.end());
    std::swap(pool_, other_pool);
    EXPECT_EQ(rows(links_sql), after);
    std::swap(pool_, other_pool);
    EXPECT_EQ(expected.size(), 11u);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "x.md|plan.md|plan.md"), expected.end());
    // Only "nowhere" and "../missing.md" find no file.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM links WHERE to_file IS NULL"),
              (std::vector<std::string>{"2"}));
}

// Whatever order files are written in, every link ends up where a fresh
// resolution against all the files names. A wiki link resolved early must
// move when a file it names better comes later: a nearer or shorter path of
// the same name, an exact path or an extension match. Each case is written
// as the given batches, with and without the writer's LinkTargets.
TEST_F(IndexWritesTest, WikiLinksMoveToABetterFileThatComesLater) {
    struct Case {
        const char* name;
        std::vector<std::vector<ParsedFile>> batches;
        std::vector<std::string> links; // from, target, file
    };
    const std::vector<Case> cases = {
        {"shorter path, next batch",
         {{note("y/deep/n.md"), note("a.md", {wiki("n")})}, {note("x/n.md")}},
         {"a.md|n|x/n.md"}},
        {"shorter path, later in the same batch",
         {{note("y/deep/n.md"), note("a.md", {wiki("n")}), note("x/n.md")}},
         {"a.md|n|x/n.md"}},
        {"the linking file's folder",
         {{note("n.md"), note("y/deep/a.md", {wiki("N")})}, {note("y/deep/n.md")}},
         {"y/deep/a.md|N|y/deep/n.md"}},
        {"an exact path before a name",
         {{note("notes/plan.md"), note("x.md", {wiki("plan.md")})}, {note("plan.md")}},
         {"x.md|plan.md|plan.md"}},
        {"an extension before a name",
         {{note("x/n.md"), note("a.md", {wiki("n.md")})}, {note("n.md.md")}},
         {"a.md|n.md|n.md.md"}},
        {"an exact path before an extension",
         {{note("n.md.md"), note("a.md", {wiki("n.md")})}, {note("n.md")}},
         {"a.md|n.md|n.md"}},
        {"a worse file changes nothing",
         {{note("x/n.md"), note("a.md", {wiki("n"), relative("x/n.md")})},
          {note("y/deep/n.md"), note("n.txt.md")}},
         {"a.md|n|x/n.md", "a.md|x/n.md|x/n.md"}},
        // A target ending in "/" names by extension a file whose whole name
        // is the extension ("n/" + ".md"), a name that shares nothing with
        // the target's own last component.
        {"a folder target's file, waiting",
         {{note("a.md", {wiki("n/"), wiki(" /m/ "), wiki("n/.")})},
          {note("n/.md"), note("m/.md"), note("n/..md")}},
         {"a.md| /m/ |m/.md", "a.md|n/|n/.md", "a.md|n/.|n/..md"}},
        {"a folder target's file before a name",
         {{note("n.md"), note("a.md", {wiki("n/")})}, {note("n/.md")}},
         {"a.md|n/|n/.md"}},
        {"a folder target's earlier extension",
         {{note("n/.txt"), note("a.md", {wiki("n/"), wiki("n/.")})},
          {note("n/.md"), note("n/..txt")}},
         {"a.md|n/|n/.md", "a.md|n/.|n/..txt"}},
        {"resolved by a later batch, then a better file",
         {{note("a.md", {wiki("n")})}, {note("y/deep/n.md")}, {note("x/n.md")}},
         {"a.md|n|x/n.md"}},
        // The rewritten file's new link takes the id of its old one.
        {"resolved by a later batch, then rewritten",
         {{note("a.md", {wiki("b")})}, {note("b.md")}, {note("a.md", {wiki("nowhere")})}},
         {"a.md|nowhere|-"}},
    };
    const std::string links_sql =
        "SELECT f.path, l.to_target, t.path FROM links l JOIN files f ON f.id = l.from_file "
        "LEFT JOIN files t ON t.id = l.to_file ORDER BY f.path, l.to_target";
    enum class Mode { Plain, Cached, Holding };
    int made = 0;
    for (const auto& c : cases) {
        for (Mode mode : {Mode::Plain, Mode::Cached, Mode::Holding}) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::Cached    ? ", with LinkTargets"
                                                : mode == Mode::Holding ? ", targets held"
                                                                        : ""));
            const auto root = base_ / ("case" + std::to_string(made++));
            std::filesystem::create_directories(root);
            auto index = Index::open(root, false);
            ASSERT_TRUE(index.has_value());
            auto pool = *(*index)->pool_snapshot();
            std::optional<LinkTargets> targets;
            if (mode != Mode::Plain) {
                auto conn = pool->get();
                auto loaded = LinkTargets::load(conn->get());
                ASSERT_TRUE(loaded.has_value());
                targets = std::move(*loaded);
                targets->set_holding(mode == Mode::Holding);
            }
            for (const auto& batch : c.batches) {
                ASSERT_TRUE(
                    write_batch(pool, batch, util::system_clock(), targets ? &*targets : nullptr));
            }
            if (mode == Mode::Holding) {
                auto conn = pool->get();
                ASSERT_TRUE(write_held_targets(conn->get(), *targets));
                EXPECT_FALSE(targets->holds_any());
            }
            std::swap(pool_, pool);
            EXPECT_EQ(rows(links_sql), c.links);
            std::swap(pool_, pool);
        }
    }
}

// Holding targets back, a batch leaves the links that its files resolve
// after they were written (by earlier files or earlier batches) without a
// target; they are set, every one, by write_held_targets. Links resolved as
// they are written are set at once as ever.
TEST_F(IndexWritesTest, HeldTargetsWaitForTheRunsEnd) {
    std::optional<LinkTargets> targets;
    {
        auto conn = pool_->get();
        auto loaded = LinkTargets::load(conn->get());
        ASSERT_TRUE(loaded.has_value());
        targets = std::move(*loaded);
    }
    targets->set_holding(true);
    const std::string links_sql =
        "SELECT f.path, l.to_target, t.path FROM links l JOIN files f ON f.id = l.from_file "
        "LEFT JOIN files t ON t.id = l.to_file ORDER BY f.path, l.to_target";
    ASSERT_TRUE(write_batch(pool_, {note("a.md", {wiki("b"), wiki("c")}), note("c.md")},
                            util::system_clock(), &*targets));
    ASSERT_TRUE(write_batch(pool_, {note("b.md", {wiki("a")})}, util::system_clock(), &*targets));
    EXPECT_EQ(rows(links_sql), (std::vector<std::string>{"a.md|b|-", "a.md|c|-", "b.md|a|a.md"}));
    EXPECT_TRUE(targets->holds_any());
    auto conn = pool_->get();
    ASSERT_TRUE(write_held_targets(conn->get(), *targets));
    EXPECT_EQ(rows(links_sql),
              (std::vector<std::string>{"a.md|b|b.md", "a.md|c|c.md", "b.md|a|a.md"}));
    // What the writer knows agrees with a reload.
    auto loaded = LinkTargets::load(conn->get());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->waiting_links().size(), targets->waiting_links().size());
}

// A deleted file hands its incoming links on to the next best file at once,
// with or without the targets kept for the database; links with no other
// file wait, and the kept targets stay what a reload gives.
TEST_F(IndexWritesTest, DeletingAFileHandsItsLinksOnToTheNextBest) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept targets" : "no kept targets");
        const auto root = base_ / (kept ? "kept" : "plain");
        std::filesystem::create_directories(root);
        auto index = Index::open(root, false);
        ASSERT_TRUE(index.has_value());
        auto pool = *(*index)->pool_snapshot();
        ASSERT_TRUE(write_batch(pool, {note("x/n.md", {wiki("a")}), note("y/deep/n.md"),
                                       note("a.md", {wiki("n"), wiki("x/n"), wiki("only")}),
                                       note("only.md", {wiki("n")})}));
        if (kept) {
            auto conn = pool->get();
            auto loaded = LinkTargets::load(conn->get());
            ASSERT_TRUE(loaded.has_value());
            keep_targets(pool, std::move(*loaded));
        }
        ASSERT_TRUE(delete_paths(pool, {"x/n.md", "only.md"}).has_value());
        std::swap(pool_, pool);
        EXPECT_EQ(rows("SELECT f.path, l.to_target, t.path FROM links l JOIN files f ON f.id = "
                       "l.from_file LEFT JOIN files t ON t.id = l.to_file ORDER BY l.to_target"),
                  (std::vector<std::string>{"a.md|n|y/deep/n.md", "a.md|only|-",
                                            "a.md|x/n|y/deep/n.md"}));
        std::swap(pool_, pool);
        auto after = take_kept_targets(pool);
        ASSERT_EQ(after.has_value(), kept);
        if (kept) {
            auto conn = pool->get();
            auto loaded = LinkTargets::load(conn->get());
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(after->files(), loaded->files());
            auto ids = [](const LinkTargets& t) {
                std::vector<std::int64_t> out;
                for (const auto& w : t.waiting_links()) {
                    out.push_back(w.id);
                }
                return out;
            };
            EXPECT_EQ(ids(*after), ids(*loaded));
        }
    }
}

// A rewritten file's links are deleted and inserted again, so a new link
// can get the id of a waiting link that was just deleted. The new link must
// still resolve to a file written later in the same batch.
TEST_F(IndexWritesTest, ALinkReusingTheIdOfAWaitingLinkStillResolves) {
    ASSERT_EQ(write_batch(pool_, {note("old.md"), note("x.md", {wiki("old")})}), 2u);
    ASSERT_TRUE(delete_paths(pool_, {"old.md"}).has_value()); // x.md's link now waits
    std::optional<LinkTargets> targets;
    {
        auto conn = pool_->get();
        auto loaded = LinkTargets::load(conn->get());
        ASSERT_TRUE(loaded.has_value());
        targets = std::move(*loaded);
    }
    ASSERT_EQ(write_batch(pool_, {note("x.md", {wiki("new")}), note("new.md")},
                          util::system_clock(), &*targets),
              2u);
    EXPECT_EQ(rows("SELECT f.path, l.to_target, t.path FROM links l "
                   "JOIN files f ON f.id = l.from_file LEFT JOIN files t ON t.id = l.to_file"),
              (std::vector<std::string>{"x.md|new|new.md"}));
}

TEST_F(IndexWritesTest, FullTextRowsLeftWithoutFilesAreDropped) {
    // As an upgrade that empties `files` but keeps `fts` leaves them.
    {
        auto conn = pool_->get();
        ASSERT_TRUE(conn->get()
                        .exec("INSERT INTO fts(path, heading, body, offset_utf16) "
                              "VALUES ('a.md', 'Old', 'old', 0), ('gone.md', '', 'x', 0)")
                        .has_value());
    }
    ASSERT_EQ(write_batch(pool_, {note("a.md")}), 1u);
    EXPECT_EQ(rows("SELECT path, heading FROM fts"), (std::vector<std::string>{"a.md|Title"}));
}

// A run's writer widens its connection's page cache (for many files) and
// defers checkpoints only while the run lasts. Filling an empty index, it
// also stops syncing, with the index marked for a rebuild until finish()
// has synced it all.
TEST_F(IndexWritesTest, RunWriterSettingsLastOnlyAsLongAsTheRun) {
    auto settings = [](db::Connection& conn) {
        std::vector<std::int64_t> out;
        for (const char* sql : {"PRAGMA cache_size", "PRAGMA wal_autocheckpoint",
                                "PRAGMA synchronous", "PRAGMA user_version"}) {
            auto stmt = conn.prepare(sql);
            out.push_back(stmt && stmt->step().value_or(false) ? stmt->get_int64(0).value_or(-1)
                                                               : -1);
        }
        return out;
    };
    auto pool = db::Pool::build((root_ / "single.db").string(), 1, [](db::Connection& conn) {
        return conn.exec("PRAGMA journal_mode = WAL; CREATE TABLE files(path TEXT)");
    });
    ASSERT_TRUE(pool.has_value());
    auto conn = [&] { return std::move(*(*pool)->get()); };
    const auto before = settings(*conn());
    ASSERT_EQ(before, (std::vector<std::int64_t>{-2000, 1000, 2, 0}));
    {
        RunWriter writer(conn(), true);
        EXPECT_TRUE(writer.filling());
        EXPECT_EQ(settings(writer.conn()), (std::vector<std::int64_t>{-16384, 16384, 0, 1}));
        ASSERT_TRUE(writer.conn().exec("INSERT INTO files VALUES ('a.md')"));
    }
    // Cut short: the mark stays for the next opening.
    EXPECT_EQ(settings(*conn()), (std::vector<std::int64_t>{-2000, 1000, 2, 1}));
    ASSERT_TRUE(conn()->exec("DELETE FROM files; PRAGMA user_version = 0"));
    {
        RunWriter writer(conn(), true);
        EXPECT_TRUE(writer.filling());
        ASSERT_TRUE(writer.conn().exec("INSERT INTO files VALUES ('a.md')"));
        writer.finish();
        EXPECT_EQ(settings(writer.conn())[3], 0);
    }
    EXPECT_EQ(settings(*conn()), before);
    {
        RunWriter writer(conn(), true);
        EXPECT_FALSE(writer.filling());
        EXPECT_EQ(settings(writer.conn()), (std::vector<std::int64_t>{-16384, 16384, 2, 0}));
    }
    EXPECT_EQ(settings(*conn()), before);
    // A run of a few files keeps the cache it finds.
    {
        RunWriter writer(conn(), false);
        EXPECT_EQ(settings(writer.conn()), (std::vector<std::int64_t>{-2000, 16384, 2, 0}));
    }
    EXPECT_EQ(settings(*conn()), before);
}

TEST(IndexProgressTest, EmitNeverWaitsAndDropsWhatDoesNotFit) {
    emit(std::nullopt, 1, 2); // no channel: nothing happens
    auto [tx, rx] = runtime::channel<IndexProgress>(1);
    std::optional<ProgressSender> sender(std::move(tx));
    emit(sender, 0, 3);
    emit(sender, 1, 3); // full: dropped
    EXPECT_EQ(rx.try_recv(), (IndexProgress{0, 3, std::nullopt}));
    EXPECT_EQ(rx.try_recv().error(), runtime::RecvError::Empty);
    rx.reset();
    emit(sender, 2, 3); // closed: dropped
}

TEST(IndexProgressTest, JoinErrorNamesTheFailedTask) {
    EXPECT_EQ(join_error(runtime::JoinError::panicked("boom")).to_string(),
              "database error: index task failed: task panicked: boom");
    EXPECT_EQ(join_error(runtime::JoinError::cancelled()),
              IndexError(IndexError::Message{"index task failed: task was cancelled"}));
}

// A rename finds the notes whose images may name a moved file by these keys
// alone: every image that names the file must be kept under one of them.
TEST(ImageKeys, AnImageIsKeptUnderAKeyOfTheFileItNames) {
    struct Case {
        const char* note;
        const char* text;
        const char* moved;
        bool found;
    };
    const Case cases[] = {
        {"notes/pic.md", "![x](../book/img/x.svg)", "book/img/x.svg", true},
        {"notes/pic.md", "![x](<../book/a b.png>)", "book/a b.png", true},
        {"notes/pic.md", "![x](../book/a%20b.png)", "book/a b.png", true},
        {"notes/pic.md", "![x](../book/ch1)", "book/ch1.md", true},
        {"pic.md", "![x](/book/ch1.md)", "book/ch1.md", true},
        {"notes/pic.md", "![[ch1]]", "book/ch1.md", true},
        {"notes/pic.md", "![[CH1]]", "book/ch1.md", true},
        {"notes/pic.md", "![[book/ch1]]", "book/ch1.md", true},
        {"notes/pic.md", "![[ch1.md]]", "book/ch1.md", true},
        {"notes/pic.md", "![[x.svg]]", "book/img/x.svg", true},
        {"notes/pic.md", "![[n]]", "book/n.md.md", true},
        {"notes/pic.md", "![[n.md]]", "book/n.md.md", true},
        {"notes/pic.md", "![[n/]]", "n/.md", true},
        {"notes/pic.md", "![x](../book/img/y.svg) ![[ch2]]", "book/img/x.svg", false},
        {"notes/pic.md", "![x](https://a.b/x.svg)", "x.svg", false},
        {"notes/pic.md", "[x](x.svg) [[x]]", "notes/x.svg", false},
    };
    for (const Case& c : cases) {
        const auto kept = image_keys(c.note, links::extract(c.text).images);
        ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end())) << c.text;
        const auto wanted = image_keys_naming(c.moved);
        const bool found = std::any_of(wanted.begin(), wanted.end(), [&](const std::string& key) {
            return std::binary_search(kept.begin(), kept.end(), key);
        });
        EXPECT_EQ(found, c.found) << c.note << ": " << c.text << " naming " << c.moved;
    }
}

TEST_F(IndexWritesTest, ImageKeysFollowTheirFile) {
    ParsedFile pic = note("pic.md");
    pic.image_keys = {"a.png", "b.png"};
    ASSERT_TRUE(write_batch(pool_, {pic, note("other.md")}).has_value());
    const std::string sql = "SELECT files.path, key FROM images "
                            "JOIN files ON files.id = images.file_id ORDER BY key";
    EXPECT_EQ(rows(sql), (std::vector<std::string>{"pic.md|a.png", "pic.md|b.png"}));
    pic.image_keys = {"c.png"};
    ASSERT_TRUE(write_batch(pool_, {pic}).has_value());
    EXPECT_EQ(rows(sql), (std::vector<std::string>{"pic.md|c.png"}));
    ASSERT_TRUE(delete_paths(pool_, {"pic.md"}).has_value());
    EXPECT_TRUE(rows(sql).empty());
}

} // namespace
} // namespace quillet::index::workspace
