/*
 * Takes a workspace's index through its life on disk: choosing where the database goes, opening,
 * migrating or rebuilding it, resetting it and querying it. The tests work on a folder inside a
 * scratch directory and often look at the same database file through a second connection, so they
 * check what is stored as well as what the index reports. Data usually goes in as plain SQL
 * through the index's own pool, without any indexing run. Where a test changes the file between
 * two opens, the first index must be closed before the change and the connection that made it
 * before the next open, which is why inner blocks and temporaries mark those steps.
 */
#include "db/scratch.h"
#include "index/index.h"
#include "index/location.h"
#include "index/schema.h"
#include "paths/paths.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::index {
namespace {

using test::storage::query_int;
using test::storage::read_file;
using test::storage::schema_dump;
using test::storage::ScopedEnv;
using test::storage::Scratch;
using test::storage::write_file;

// Gives the caller a connection of its own, outside the pool of any index. Tests use it to prepare
// a file before an open, to alter it between two opens, or to read back what an open left. It
// lives as long as the caller's variable, so a block around it decides when the file is let go.
db::Connection raw(const std::filesystem::path& path) {
    auto conn = db::Connection::open(path.string());
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

// Keeps the support folder inside the scratch folder.
struct SupportInScratch {
    // The order of these two members matters: the value for xdg is built from dir, so dir must be
    // constructed first. Destruction runs the other way round, so the scratch folder outlives the
    // variable that points into it.
    Scratch dir;
    ScopedEnv xdg{"XDG_DATA_HOME", (dir / "data").string()};
};

TEST(IndexLocation, WritableWorkspaceGetsThePortableIndex) {
    SupportInScratch env;
    auto root = env.dir / "ws";
    std::filesystem::create_directory(root);
    auto location = resolve_db_path(root);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(*location, (IndexLocation{root / ".Quillet" / "index.db", true}));
    EXPECT_TRUE(std::filesystem::is_directory(root / ".Quillet"));
    // Resolving a usable portable place must not leave a support folder behind as a side effect.
    EXPECT_FALSE(std::filesystem::exists(env.dir / "data"));
}

TEST(IndexLocation, ReadOnlyOrUncreatableFolderFallsBackToTheSupportFolder) {
    SupportInScratch env;
    auto read_only = env.dir / "ro";
    // The folder already exists here, so creating it again would report no problem. Only the
    // missing write permission (0555 is read and enter for everybody) can tell the resolver that a
    // database cannot be made in it.
    std::filesystem::create_directories(read_only / ".Quillet");
    std::filesystem::permissions(read_only / ".Quillet", std::filesystem::perms(0555));
    auto blocked = env.dir / "blocked";
    std::filesystem::create_directory(blocked);
    // The other way to fail: a plain file holds the name, so the folder itself cannot be created.
    write_file(blocked / ".Quillet", "a file where the folder would go");

    for (const auto& root : {read_only, blocked}) {
        auto location = resolve_db_path(root);
        ASSERT_TRUE(location.has_value()) << root;
        // The fallback folder is named by a hash of the root, so workspaces that share the one
        // support folder keep separate databases. The false below marks the location as not
        // portable.
        auto expected = env.dir / "data" / "Quillet" / "indexes" / paths::path_hash(root);
        EXPECT_EQ(*location, (IndexLocation{expected / "index.db", false}));
        EXPECT_TRUE(std::filesystem::is_directory(expected));
    }
}

TEST(IndexLocation, NoSupportFolderForTheFallbackIsAnError) {
    Scratch dir;
    // Without XDG_DATA_HOME the usual default lies below HOME, so both have to go before the
    // fallback has nowhere left to point.
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    std::filesystem::create_directory(dir / "ws");
    // Even an empty file is enough to block the portable folder and force the fallback.
    write_file(dir / "ws" / ".Quillet", "");
    auto location = resolve_db_path(dir / "ws");
    ASSERT_FALSE(location.has_value());
    EXPECT_EQ(location.error(),
              IndexError(IndexError::Message{"no home directory for the index fallback"}));
}

TEST(IndexOpen, RootMustBeADirectory) {
    SupportInScratch env;
    // The path exists but is a file, so a check for mere existence would let it through.
    write_file(env.dir / "file.md", "# x");
    auto index = Index::open(env.dir / "file.md", false);
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error(), IndexError(IndexError::Message{"workspace root is not a directory: " +
                                                            (env.dir / "file.md").string()}));
}

TEST(IndexOpen, RootThroughASymbolicLinkIsStoredResolved) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "real");
    std::filesystem::create_directory_symlink(env.dir / "real", env.dir / "link");
    // The index is opened by the link's name, yet root and database path must both come back under
    // the real folder. The second argument is the flag read back through experimental_formats()
    // below.
    auto index = Index::open(env.dir / "link", true);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ((*index)->root(), env.dir / "real");
    EXPECT_EQ((*index)->db_path(), env.dir / "real" / ".Quillet" / "index.db");
    EXPECT_TRUE((*index)->portable());
    EXPECT_TRUE((*index)->experimental_formats());
}

TEST(IndexOpen, FreshIndexHasTheFinalSchema) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ((*index)->file_count().value(), 0);
    auto conn = raw((*index)->db_path());
    // The version must equal the number of the newest migration. A new script changes this 4, the
    // one in the migration test and the numbers in the newer-index test.
    EXPECT_EQ(query_int(conn, "SELECT version FROM schema_version"), 4);
    // Every pooled connection is defensive: the file may come from elsewhere.
    auto pooled = (*index)->pool_snapshot().value()->get().value();
    // Starting from -1 makes the check fail if the call never writes a result. The -1 passed as
    // the setting asks SQLite for the present state without changing it.
    int defensive = -1;
    sqlite3_db_config(pooled->raw(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(defensive, 1);
    // These settings belong to a connection, not to the file, so they are asked of a pooled
    // connection. Asking the raw one would say nothing about the pool.
    EXPECT_EQ(query_int(*pooled, "PRAGMA trusted_schema"), 0);
    // SQLite leaves foreign keys off unless a connection turns them on, and the cascades tested
    // further down depend on them.
    EXPECT_EQ(query_int(*pooled, "PRAGMA foreign_keys"), 1);
    // Unlike the settings above, the page size is stored in the file, so the raw connection can
    // see it.
    EXPECT_EQ(query_int(conn, "PRAGMA page_size"), INDEX_PAGE_SIZE);
    // The whole schema is compared with a stored dump, so any change to the scripts needs the
    // fixture changed with it.
    EXPECT_EQ(schema_dump(conn), read_file(std::filesystem::path(QUILLET_FIXTURES_DIR) / "storage" /
                                           "index_schema.txt"));
}

// A filling run builds the read indexes again from this list: each must be
// the very index the scripts create.
TEST(IndexOpen, ReadIndexesAreTheScriptsOwn) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    auto conn = raw((*index)->db_path());
    for (const auto& read_index : READ_INDEXES) {
        auto stmt =
            conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
        // value_or(false) folds a failed step and a missing row into one result, so a name in the
        // list that no script creates stops the test here, before its text is read.
        ASSERT_TRUE(stmt && stmt->bind(1, read_index.name) && stmt->step().value_or(false))
            << read_index.name;
        // The comparison is on the text of the statement, so even a different spacing between the
        // list and the script counts as a difference.
        EXPECT_EQ(stmt->bytes(0), read_index.create);
    }
}

TEST(IndexOpen, DatabaseOfTheFirstVersionIsMigratedAndEmptied) {
    SupportInScratch env;
    auto root = env.dir / "ws";
    std::filesystem::create_directories(root / ".Quillet");
    auto db_path = root / ".Quillet" / "index.db";
    {
        auto conn = raw(db_path);
        // Only the first script runs, which leaves a database as the first version made it. The
        // rows added next are there so that emptying can be seen: without them the zero counts
        // below would prove nothing.
        ASSERT_TRUE(db::migrate(conn, std::span(MIGRATIONS).first(1)).has_value());
        ASSERT_TRUE(conn.exec("INSERT INTO files(path, mtime, size, last_indexed) "
                              "VALUES ('a.md', 1, 2, 3);"
                              "INSERT INTO fts(path, heading, body) VALUES ('a.md', '', 'x');")
                        .has_value());
    }
    auto index = Index::open(root, false);
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    EXPECT_EQ((*index)->file_count().value(), 0);
    auto conn = raw(db_path);
    EXPECT_EQ(query_int(conn, "SELECT version FROM schema_version"), 4);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM fts"), 0);
    // Naming offset_utf16 makes this insert fail unless the migrated full-text table has that
    // column.
    EXPECT_TRUE(conn.exec("INSERT INTO fts(path, heading, body, offset_utf16) "
                          "VALUES ('a.md', '', 'x', 7)")
                    .has_value());
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM pragma_table_info('links') WHERE name IN "
                              "('kind', 'utf16_offset', 'context')"),
              3);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM pragma_table_info('files') "
                              "WHERE name = 'name_lower'"),
              1);
    // A table that does not exist gives no rows here, so the 2 proves both that images was created
    // and how many columns it has.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM pragma_table_info('images')"), 2);
}

// A portable index that came with the folder holds things of its own.
TEST(IndexOpen, ForeignSchemaObjectsGetTheIndexRebuilt) {
    // One object of each kind a schema can hold. The trigger shows why they matter: left in place,
    // it would empty the tags table each time a file row was inserted.
    const char* additions[] = {
        "CREATE TRIGGER t AFTER INSERT ON files BEGIN DELETE FROM tags; END;",
        "CREATE VIEW v AS SELECT path FROM files;",
        "CREATE TABLE extra (x);",
        "CREATE INDEX idx_extra ON files(size);",
    };
    for (const char* addition : additions) {
        // Each addition gets a new scratch folder, so a rebuild caused by one cannot hide that
        // another went unnoticed.
        SupportInScratch env;
        auto root = env.dir / "ws";
        std::filesystem::create_directory(root);
        // The returned index is a temporary and is closed at the end of this statement, before the
        // raw connection touches the file.
        ASSERT_TRUE(Index::open(root, false).has_value());
        auto db_path = root / ".Quillet" / "index.db";
        {
            auto conn = raw(db_path);
            ASSERT_TRUE(conn.exec(addition).has_value()) << addition;
        }
        auto index = Index::open(root, false);
        ASSERT_TRUE(index.has_value()) << addition;
        auto conn = raw(db_path);
        // The query looks for all four names each time, so it needs no knowledge of which one was
        // added. The open must succeed and the object must be gone; refusing the file would not
        // do.
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name IN "
                                  "('t', 'v', 'extra', 'idx_extra')"),
                  0)
            << addition;
    }
}

TEST(IndexOpen, NewerIndexIsReportedAndKept) {
    SupportInScratch env;
    auto root = env.dir / "ws";
    std::filesystem::create_directory(root);
    ASSERT_TRUE(Index::open(root, false).has_value());
    auto db_path = root / ".Quillet" / "index.db";
    {
        auto conn = raw(db_path);
        // One above the supported version is enough to count as newer.
        ASSERT_TRUE(conn.exec("UPDATE schema_version SET version = 5").has_value());
    }
    auto index = Index::open(root, false);
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error().to_string(),
              "migration error: schema version 5 is newer than supported version 4");
    auto conn = raw(db_path);
    // Unlike a foreign object, a newer version must not lead to a rebuild: the stored 5 shows that
    // the failed open left the file as it was.
    EXPECT_EQ(query_int(conn, "SELECT version FROM schema_version"), 5);
}

TEST(IndexSchema, DeletingAFileCascades) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    auto rc = (*index)->with_connection([](db::Connection& conn)
                                            -> std::expected<void, IndexError> {
        // Fixed ids let the other rows refer to the files. File 1 gets a heading, a tag and a
        // snapshot, and the two links run in opposite directions, 1 to 2 and 2 to 1, so that
        // deleting file 1 tries both ends of a link.
        auto ok = conn.exec(
            "INSERT INTO files(id, path, mtime, size, last_indexed) VALUES (1, 'a.md', 0, 0, 0), "
            "(2, 'b.md', 0, 0, 0);"
            "INSERT INTO headings(file_id, level, text, byte_offset) VALUES (1, 1, 'A', 0);"
            "INSERT INTO tags(file_id, tag) VALUES (1, 'x');"
            "INSERT INTO links(from_file, to_file, to_target, line) VALUES (1, 2, 'b.md', 1), "
            "(2, 1, 'a.md', 1);"
            "INSERT INTO snapshots(file_id, taken_at, blob_path, reason) VALUES (1, 0, 'p', 'r');"
            "DELETE FROM files WHERE id = 1;");
        EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().message);
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM headings"), 0);
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM tags"), 0);
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM snapshots"), 0);
        // The link from file 1 goes with its source. The link from file 2 stays, but its to_file
        // becomes null, since the text holding it still exists and now leads nowhere.
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM links"), 1);
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM links WHERE from_file = 2 AND "
                                  "to_file IS NULL"),
                  1);
        return {};
    });
    EXPECT_TRUE(rc.has_value());
    EXPECT_EQ((*index)->file_count().value(), 1);
}

TEST(IndexReset, EmptiesTheIndexWhileOldHandlesKeepAnswering) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    auto insert = [](db::Connection& conn) -> std::expected<void, IndexError> {
        auto rc = conn.exec("INSERT INTO files(path, mtime, size, last_indexed) "
                            "VALUES ('a.md', 0, 0, 0)");
        if (!rc) {
            return std::unexpected(IndexError::from_database_error(rc.error()));
        }
        return {};
    };
    ASSERT_TRUE((*index)->with_connection(insert).has_value());
    // Both the pool and a connection from it are taken before the reset, so they belong to the old
    // database. The row inserted just before tells the two apart: the old one has 1 file, the new
    // one 0.
    auto old_pool = (*index)->pool_snapshot();
    ASSERT_TRUE(old_pool.has_value());
    auto old_conn = (*old_pool)->get();
    ASSERT_TRUE(old_conn.has_value());

    ASSERT_TRUE((*index)->reset().has_value());
    EXPECT_EQ((*index)->file_count().value(), 0);
    // Pointers are compared: the reset must put a new pool in place, not empty the old one.
    EXPECT_NE((*index)->pool_snapshot().value(), *old_pool);
    // The old connection still reads the database it had open.
    EXPECT_EQ(query_int(old_conn->get(), "SELECT count(*) FROM files"), 1);
}

// The old pool closes after the reset: it must not take the new database's
// write-ahead log with it (both have the same file names).
TEST(IndexReset, ClosingTheOldPoolLeavesTheNewDatabaseWhole) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    auto old_pool = (*index)->pool_snapshot().value();
    {
        // Every old connection has read the old database.
        std::vector<db::PooledConnection> held;
        // Holding on to each connection makes the pool hand out a different one next time. If each
        // were returned at once, the same one could be read from again and again while the others
        // never opened the file.
        for (std::uint32_t i = 0; i < old_pool->size(); ++i) {
            held.push_back(old_pool->get().value());
            EXPECT_EQ(query_int(held.back().get(), "SELECT count(*) FROM files"), 0);
        }
    }
    ASSERT_TRUE((*index)->reset().has_value());
    ASSERT_TRUE((*index)
                    ->with_connection([](db::Connection& conn) -> std::expected<void, IndexError> {
                        EXPECT_TRUE(conn.exec("INSERT INTO files(path, mtime, size, last_indexed) "
                                              "VALUES ('kept.md', 0, 0, 0)")
                                        .has_value());
                        return {};
                    })
                    .has_value());
    // This drops the test's hold on the old pool and is not the index's own reset. It must come
    // after the insert: the last connection to close a database in write-ahead mode normally
    // removes the log, and here the new log may still be the only place that holds kept.md.
    old_pool.reset();
    // A connection opened now sees what the new pool wrote.
    auto conn = raw((*index)->db_path());
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM files"), 1);
    EXPECT_EQ((*index)->file_count().value(), 1);
}

TEST(IndexQueries, EachQueryRunsOnAPooledConnection) {
    SupportInScratch env;
    std::filesystem::create_directory(env.dir / "ws");
    auto index = Index::open(env.dir / "ws", false);
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE((*index)
                    ->with_connection([](db::Connection& conn) -> std::expected<void, IndexError> {
                        EXPECT_TRUE(conn.exec("INSERT INTO files(path, mtime, size, "
                                              "last_indexed, name_lower) "
                                              "VALUES ('notes/a.md', 0, 0, 0, 'a'), "
                                              "('C# tips.md', 0, 0, 0, 'c# tips')")
                                        .has_value());
                        return {};
                    })
                    .has_value());
    // The source b.md has no row of its own, so resolving a link needs only the target to be
    // indexed.
    auto resolved = (*index)->resolve_link("b.md", "notes/a.md#intro", links::LinkKind::Relative);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().to_string();
    EXPECT_EQ(*resolved, links::LinkResolution(links::Resolved{"notes/a.md", "intro"}));
    // A bare "#" at the end counts as no anchor, not as an empty one.
    resolved = (*index)->resolve_link("b.md", "notes/a.md#", links::LinkKind::Relative);
    EXPECT_EQ(*resolved, links::LinkResolution(links::Resolved{"notes/a.md", std::nullopt}));
    // A link's target, its anchor already split off, may name a file whose
    // name holds a "#" ("[x](C%23%20tips.md)"): it leads there, as the
    // index's own reading of the link does, whatever its kind.
    for (const auto kind : {links::LinkKind::Relative, links::LinkKind::Wiki}) {
        // Split at its "#", this target would be "C" with the anchor " tips.md", and no such file
        // exists. The full name has to be tried as a file for the link to resolve.
        EXPECT_EQ((*index)->resolve_link("b.md", "C# tips.md", kind).value(),
                  links::LinkResolution(links::Resolved{"C# tips.md", std::nullopt}));
    }
    // A wiki link may leave out the extension; the row's name_lower, "c# tips", holds the name in
    // that form.
    EXPECT_EQ((*index)->resolve_link("b.md", "C# tips", links::LinkKind::Wiki).value(),
              links::LinkResolution(links::Resolved{"C# tips.md", std::nullopt}));
    // No links, tags or text were stored, so these four must answer with empty results, not with
    // errors.
    EXPECT_TRUE((*index)->backlinks("notes/a.md").value().empty());
    EXPECT_TRUE((*index)->search("anything", 10, std::nullopt).value().hits.empty());
    EXPECT_TRUE((*index)->tags("", 10).value().empty());
    EXPECT_TRUE((*index)->files_with_tag("x", 10, std::nullopt).value().paths.empty());
    auto pool = (*index)->pool_snapshot().value();
    // Each query has to give its connection back. One kept by any of the calls above would leave
    // the idle count below the pool size.
    EXPECT_EQ(pool->idle(), INDEX_POOL_SIZE);
}

// 300 rows in the full-text table of the index of `root`, then `damage`
// done to its closed database file.
void index_then_damage(const std::filesystem::path& root,
                       const std::function<void(const std::filesystem::path&)>& damage) {
    {
        auto index = Index::open(root, false).value();
        ASSERT_TRUE(
            index
                ->with_connection([](db::Connection& conn) -> std::expected<void, IndexError> {
                    // The %0200d pads each number to 200 digits, so 300 rows hold over 60,000
                    // characters and the full-text tables spread over many pages. Every row
                    // contains "alpha", which gives the later searches something to find.
                    EXPECT_TRUE(conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                          "FROM n WHERE i < 300) INSERT INTO fts SELECT 'n' || i "
                                          "|| '.md', 'h', printf('word%d alpha %0200d', i, i), 0 "
                                          "FROM n")
                                    .has_value());
                    return {};
                })
                .has_value());
        // A search that works before the damage shows that a later failure comes from the damage.
        // With 300 matching rows, the limit decides the 5.
        EXPECT_EQ(index->search("alpha", 5, std::nullopt).value().hits.size(), 5u);
    }
    // The block above has closed the index by now, so the damage is done to a file that no pool
    // has open.
    damage(root / ".Quillet" / "index.db");
}

// Scrambles the first page of each of `tables`.
auto scramble(std::vector<std::string> tables) {
    // The names are captured by copy because the returned function runs after scramble itself has
    // ended.
    return [tables](const std::filesystem::path& db_path) {
        auto conn = raw(db_path);
        for (const std::string& table : tables) {
            // The root page is looked up by name because its number depends on how the file was
            // built. The lookup reads only the schema, so it still works for the second table once
            // the first is damaged.
            test::storage::scramble_page(
                db_path,
                query_int(conn, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
        }
    };
}

// Damage below an intact schema opens fine; the first query that meets it
// fails, and the index is then rebuilt by the next open instead of failing
// every search for ever.
TEST(IndexDamage, AQueryThatFindsDamageGetsTheIndexRebuiltOnTheNextOpen) {
    SupportInScratch env;
    auto root = env.dir / "ws";
    std::filesystem::create_directory(root);
    index_then_damage(root, scramble({"fts_idx", "fts_content"}));
    auto index = Index::open(root, false);
    ASSERT_TRUE(index.has_value());
    // Right after the open nothing has met the damage yet. The flag goes up only when the search
    // fails, and that is what the next open acts on.
    EXPECT_FALSE((*index)->needs_rebuild());
    auto found = (*index)->search("alpha", 5, std::nullopt);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE((*index)->needs_rebuild()) << found.error().to_string();
    // This resets the pointer inside the result and so closes the index; (*index)->reset() would
    // instead empty the database and hide what the next open does by itself.
    index->reset();

    auto reopened = Index::open(root, false);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().to_string();
    EXPECT_FALSE((*reopened)->needs_rebuild());
    auto again = (*reopened)->search("alpha", 5, std::nullopt);
    ASSERT_TRUE(again.has_value()) << again.error().to_string();
    // The rebuilt index starts empty: the 300 rows are gone until the files are indexed again.
    EXPECT_TRUE(again->hits.empty());
}

// The full-text table's configuration and structure are read at every open:
// damage there would fail every search, so the open starts a new index.
TEST(IndexDamage, ADamagedFullTextTableIsRebuiltByTheOpen) {
    SupportInScratch env;
    auto root = env.dir / "ws";
    std::filesystem::create_directory(root);
    index_then_damage(root, scramble({"fts_config", "fts_data"}));
    auto index = Index::open(root, false);
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    // The open has already replaced the damaged database, so no rebuild is left to ask for, and
    // the search below succeeds with no hits.
    EXPECT_FALSE((*index)->needs_rebuild());
    auto found = (*index)->search("alpha", 5, std::nullopt);
    ASSERT_TRUE(found.has_value()) << found.error().to_string();
    EXPECT_TRUE(found->hits.empty());
}

TEST(IndexLinks, TargetSplitsAtTheFirstHash) {
    struct Case {
        std::string_view target;
        LinkTarget expected;
    };
    // Only the first "#" splits, so "a#b#c" keeps "b#c" as its anchor. Nothing after the "#" means
    // no anchor, and nothing before it leaves an empty path, as in "#top".
    const Case cases[] = {
        {"notes/a.md#intro", {"notes/a.md", "intro"}},
        {"notes/a.md#", {"notes/a.md", std::nullopt}},
        {"notes/a.md", {"notes/a.md", std::nullopt}},
        {"a#b#c", {"a", "b#c"}},
        {"#top", {"", "top"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_link_target(c.target), c.expected) << c.target;
    }
}

} // namespace
} // namespace quillet::index
