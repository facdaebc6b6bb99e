/*
 * Opens SQLite databases through a pool and checks what is left on disk and what is reported.
 * open() creates the file, runs the scripts that are newer than the stored version and hands back
 * a pool. A file that is damaged or has another schema is thrown away and built again, while one
 * that is locked, newer or out of reach is reported and kept. Tests look at the file through a
 * plain connection of their own, usually after the pool is closed. The last tests cover waiting in
 * the pool, the statement cache, typed reads and transactions.
 */
#include "db/database.h"
#include "db/pool.h"
#include "db/scratch.h"
#include "db/sqlite.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quillet::db {
namespace {

using test::storage::query_int;
using test::storage::read_file;
using test::storage::Scratch;
using test::storage::write_file;

// Each script leaves a trace in `log`, so tests can see which ones ran.
constexpr std::array<std::string_view, 3> kScripts = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL);\n"
    "CREATE TABLE log (n INTEGER NOT NULL);\n"
    "INSERT INTO log VALUES (1);\n",
    "INSERT INTO log VALUES (2);\n",
    "CREATE TABLE notes (body TEXT);\n"
    "INSERT INTO log VALUES (3);\n",
};

// Goes to the file without open(), so no script runs and no schema is compared. Tests use it to
// see what is really stored, or to spoil it on purpose.
Connection raw(const std::filesystem::path& path) {
    auto conn = Connection::open(path.string());
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
}

// Gives -1 when the version cannot be read, which differs from the 0 of a database without a
// version. The connection is closed again on return, so it holds nothing open for the next step.
std::int64_t version_of(const std::filesystem::path& path) {
    auto conn = raw(path);
    return current_version(conn).value_or(-1);
}

TEST(DbOpen, CreatesMissingFoldersAndRunsEveryScriptOnce) {
    Scratch dir;
    auto path = dir / "a" / "b" / "test.db";
    {
        // The inner block closes the pool before the file is looked at. All four connections are
        // idle at once, so open() itself keeps none of them.
        auto pool = open(path, kScripts, 4);
        ASSERT_TRUE(pool.has_value()) << pool.error().to_string();
        EXPECT_EQ((*pool)->size(), 4u);
        EXPECT_EQ((*pool)->idle(), 4u);
    }
    auto conn = raw(path);
    // The first script makes the table but puts no row in it. The row comes from the migration,
    // which must replace it at each step and not add one, or there would be three.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM schema_version"), 1);
    EXPECT_EQ(query_int(conn, "SELECT version FROM schema_version"), 3);
    // The numbers in the log are joined to one, so 123 shows in a single check that each script
    // ran once and in order. A repeated first script would give 1123.
    EXPECT_EQ(query_int(conn, "SELECT CAST(group_concat(n, '') AS INTEGER) FROM log"), 123);

    // Opening again with the same scripts runs none of them.
    ASSERT_TRUE(open(path, kScripts, 4).has_value());
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 3);
}

// A new file takes the asked page size, though the log is on before the
// scripts write; a file that already holds pages keeps its own.
TEST(DbOpen, PageSizeIsSetForNewFilesOnly) {
    Scratch dir;
    OpenOptions large;
    large.page_size = 16384;
    auto made = dir / "new.db";
    ASSERT_TRUE(open(made, kScripts, 2, large).has_value());
    auto fresh = raw(made);
    EXPECT_EQ(query_int(fresh, "PRAGMA page_size"), 16384);

    auto old = dir / "old.db";
    ASSERT_TRUE(open(old, kScripts, 2).has_value());
    ASSERT_TRUE(open(old, kScripts, 2, large).has_value());
    auto conn = raw(old);
    // The second open asks for 16384, but the file already has pages of SQLite's default size and
    // keeps them. The three log rows show that it was not rebuilt to get the new size.
    EXPECT_EQ(query_int(conn, "PRAGMA page_size"), 4096);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 3);
}

TEST(DbOpen, OlderDatabaseRunsOnlyTheNewerScripts) {
    Scratch dir;
    auto path = dir / "test.db";
    // Only the first script, as an older program would have had it. The second open then has to
    // run scripts 2 and 3 alone: running the first again would fail on its CREATE TABLE.
    ASSERT_TRUE(open(path, std::span(kScripts).first(1), 1).has_value());
    EXPECT_EQ(version_of(path), 1);
    ASSERT_TRUE(open(path, kScripts, 1).has_value());
    auto conn = raw(path);
    EXPECT_EQ(query_int(conn, "SELECT version FROM schema_version"), 3);
    EXPECT_EQ(query_int(conn, "SELECT CAST(group_concat(n, '') AS INTEGER) FROM log"), 123);
}

TEST(DbOpen, VersionTableWithoutRowCountsAsZero) {
    Scratch dir;
    auto path = dir / "test.db";
    // The script has to bear a second run, because a lost version row makes open() start from 0 on
    // tables that already exist. That is why it says IF NOT EXISTS.
    constexpr std::array<std::string_view, 1> rerunnable = {
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);\n"
        "CREATE TABLE IF NOT EXISTS log (n INTEGER);\n"
        "INSERT INTO log VALUES (1);\n"};
    ASSERT_TRUE(open(path, rerunnable, 1).has_value());
    {
        auto conn = raw(path);
        ASSERT_TRUE(conn.exec("DELETE FROM schema_version").has_value());
        EXPECT_EQ(current_version(conn).value(), 0);
    }
    ASSERT_TRUE(open(path, rerunnable, 1).has_value());
    auto conn = raw(path);
    // Two rows, one from each run: the script did run again, and on the old file, since a rebuilt
    // one would hold a single row.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 2);
    EXPECT_EQ(current_version(conn).value(), 1);
}

TEST(DbOpen, GarbageFileIsReplacedByAFreshDatabase) {
    Scratch dir;
    auto path = dir / "test.db";
    std::string garbage(8192, '\x5a');
    write_file(path, garbage);
    // Left in place, these side files would belong to a database that is gone. They have to go
    // together with the main file before a new one is made.
    write_file(dir / "test.db-wal", "stale wal");
    write_file(dir / "test.db-shm", "stale shm");
    auto pool = open(path, kScripts, 2);
    ASSERT_TRUE(pool.has_value()) << pool.error().to_string();
    EXPECT_EQ(version_of(path), 3);
    EXPECT_NE(read_file(dir / "test.db-wal"), "stale wal");
}

// A table dropped or added by hand is a schema the scripts never build: every
// later query could fail on it, so the database counts as damaged.
TEST(DbOpen, SchemaOtherThanTheScriptsBuildIsRebuilt) {
    // A table missing, a table too many, an index too many and a column too many. None of them
    // touches the stored version, so only comparing the schema can find them.
    for (const char* change : {"DROP TABLE notes", "CREATE TABLE extra (x)",
                               "CREATE INDEX idx_log ON log(n)", "ALTER TABLE notes ADD y"}) {
        Scratch dir;
        auto path = dir / "test.db";
        ASSERT_TRUE(open(path, kScripts, 1).has_value());
        {
            auto conn = raw(path);
            ASSERT_TRUE(conn.exec(change).has_value()) << change;
            // Marks the old content. The log now has four rows, and the three found at the end can
            // only come from a rebuild.
            ASSERT_TRUE(conn.exec("INSERT INTO log VALUES (9)").has_value());
        }
        ASSERT_TRUE(open(path, kScripts, 1).has_value()) << change;
        auto conn = raw(path);
        EXPECT_EQ(read_schema(conn), built_schema(kScripts)) << change;
        EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 3) << change;
    }
}

// A damaged page that the schema does not show: found by a full read of the
// pages when asked for; otherwise the first statement that meets it marks
// its connection and, once given back, the pool.
TEST(DbOpen, DamagedPagesAreFoundByTheQuickCheckOrByTheFirstQuery) {
    Scratch dir;
    auto path = dir / "test.db";
    {
        // Closed at the end of this block. When its last connection closes, SQLite moves the
        // write-ahead log into the main file, so the page scrambled later is one that is really
        // read.
        auto pool = open(path, kScripts, 1);
        ASSERT_TRUE(pool.has_value());
        auto conn = (*pool)->get().value();
        // 2000 rows of 40 characters are some 80000 bytes, far more than the eight pages asked for
        // below.
        ASSERT_TRUE(conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 2000) INSERT INTO notes SELECT printf('%040d', i) FROM n")
                        .has_value());
    }
    std::int64_t pages = 0;
    {
        auto conn = raw(path);
        pages = query_int(conn, "PRAGMA page_count");
    }
    ASSERT_GT(pages, 8);
    // A page half way lies among the rows of notes, away from the schema on the first page. The
    // file therefore still opens and shows the right schema.
    test::storage::scramble_page(path, pages / 2);

    auto pool = open(path, kScripts, 1);
    ASSERT_TRUE(pool.has_value());
    EXPECT_FALSE((*pool)->damage_seen());
    {
        auto conn = (*pool)->get().value();
        // Adds up the length of each body, so the query has to go through the whole table and
        // cannot miss the damaged page.
        auto stmt = conn->prepare("SELECT count(*), sum(length(body)) FROM notes");
        ASSERT_TRUE(stmt.has_value());
        auto row = stmt->step();
        ASSERT_FALSE(row.has_value());
        EXPECT_TRUE(is_damage(row.error().code)) << row.error().message;
        EXPECT_TRUE(conn->damage_seen());
    }
    EXPECT_TRUE((*pool)->damage_seen());
    // Closes the pool's connection, so that the file is not held open while it is opened again and
    // replaced.
    pool->reset();

    OpenOptions checked;
    checked.quick_check = true;
    auto rebuilt = open(path, kScripts, 1, checked);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().to_string();
    auto conn = raw(path);
    // The rows are gone: damage is answered by a new database from the scripts, not by a repair.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM notes"), 0);
}

TEST(DbOpen, FailingScriptFailsBothAttemptsWithBothErrors) {
    Scratch dir;
    auto path = dir / "test.db";
    // The first statement is good and the second is not, so the script fails with a table already
    // made. The check at the end shows that this table is taken back too.
    constexpr std::array<std::string_view, 1> broken = {"CREATE TABLE schema_version (version "
                                                        "INTEGER NOT NULL);\nSELEC nonsense;\n"};
    auto pool = open(path, broken, 4);
    ASSERT_FALSE(pool.has_value());
    ASSERT_TRUE(pool.error().is<DbError::Migration>());
    // The same text turns up twice in the message. The first attempt fails, the file is built
    // anew, and the script fails there in the same way; the second error leads and the first
    // follows as "initial".
    const std::string attempt = "migration error: migration 1 failed: near \"SELEC\": syntax error";
    EXPECT_EQ(pool.error().to_string(),
              "migration error: rebuild failed: " + attempt + " (initial: " + attempt + ")");
    // The failed script left nothing of itself behind.
    EXPECT_EQ(version_of(path), 0);
}

TEST(DbOpen, FileInPlaceOfParentFolderIsIoAndDeletesNothing) {
    Scratch dir;
    // A plain file where a folder is needed, so the parent folder cannot be made. This must end
    // before anything is deleted, as the last check shows.
    write_file(dir / "blocker", "keep me");
    auto pool = open(dir / "blocker" / "test.db", kScripts, 4);
    ASSERT_FALSE(pool.has_value());
    EXPECT_TRUE(pool.error().is<DbError::Io>());
    EXPECT_EQ(read_file(dir / "blocker"), "keep me");
}

TEST(DbOpen, NewerSchemaIsReportedAndKept) {
    Scratch dir;
    auto path = dir / "test.db";
    ASSERT_TRUE(open(path, kScripts, 1).has_value());
    {
        auto conn = raw(path);
        // Version 7 with three scripts stands for a file written by a later program. That is no
        // damage: rebuilding would lose good data, so the rows must still be there afterwards.
        ASSERT_TRUE(conn.exec("UPDATE schema_version SET version = 7").has_value());
    }
    auto pool = open(path, kScripts, 1);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().to_string(),
              "migration error: schema version 7 is newer than supported version 3");
    auto conn = raw(path);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 3);
}

TEST(DbOpen, LockedDatabaseIsReportedNotDeleted) {
    Scratch dir;
    auto path = dir / "test.db";
    {
        // A database of another program, in rollback-journal mode and held
        // with an exclusive lock.
        auto other = raw(path);
        ASSERT_TRUE(other.exec("CREATE TABLE data (x); INSERT INTO data VALUES (42);").has_value());
    }
    auto other = raw(path);
    // The row 43 is written but not committed while open() tries the file. A rebuild at this point
    // would delete the file under a running transaction.
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE; INSERT INTO data VALUES (43);").has_value());
    auto pool = open(path, kScripts, 1);
    ASSERT_FALSE(pool.has_value());
    EXPECT_TRUE(pool.error().is<DbError::Sqlite>()) << pool.error().to_string();
    EXPECT_EQ(pool.error().to_string(), "database error: database is locked");
    ASSERT_TRUE(other.exec("COMMIT").has_value());
    // 42 + 43: the other connection could still commit, and both rows are in the file it had all
    // along.
    EXPECT_EQ(query_int(other, "SELECT sum(x) FROM data"), 85);
}

TEST(DbOpen, PathWithNulByteFailsWithoutTouchingFiles) {
    Scratch dir;
    write_file(dir / "x", "keep");
    // The length 4 is needed because a string made from the bare literal would end at its first
    // byte, the NUL. C functions stop there as well and would take the path for "x", the file that
    // has to stay untouched.
    std::string name = (dir / "x").string() + std::string("\0.db", 4);
    auto pool = open(std::filesystem::path(name), kScripts, 1);
    ASSERT_FALSE(pool.has_value());
    EXPECT_TRUE(pool.error().is<DbError::Sqlite>());
    EXPECT_EQ(read_file(dir / "x"), "keep");
}

TEST(DbMigrate, FailingScriptRollsBackAndKeepsTheLastVersion) {
    Scratch dir;
    auto conn = raw(dir / "test.db");
    constexpr std::array<std::string_view, 3> scripts = {
        kScripts[0], "INSERT INTO log VALUES (2);\nINSERT INTO missing VALUES (1);\n", kScripts[2]};
    // Script 2 fails at its second insert. Its first insert is rolled back with it, script 1 keeps
    // its own commit, and script 3 is not reached, which leaves version 1 and one log row.
    auto rc = migrate(conn, scripts);
    ASSERT_FALSE(rc.has_value());
    EXPECT_EQ(rc.error().to_string(),
              "migration error: migration 2 failed: no such table: missing");
    EXPECT_EQ(current_version(conn).value(), 1);
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM log"), 1);
    // Non-zero means that no transaction is open, so the connection can be used again after the
    // failure.
    EXPECT_TRUE(sqlite3_get_autocommit(conn.raw()) != 0);
}

TEST(DbMigrate, EmptyListTouchesNothing) {
    Scratch dir;
    auto conn = raw(dir / "test.db");
    ASSERT_TRUE(migrate(conn, {}).has_value());
    // Not even a version table is made when there are no scripts.
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master"), 0);
}

TEST(DbFiles, RemovingMissingFilesIsQuiet) {
    Scratch dir;
    // Nothing exists under this name, and the call must simply return.
    remove_db_files(dir / "nothing.db");
    write_file(dir / "x.db", "a");
    write_file(dir / "x.db-wal", "b");
    write_file(dir / "x.db-shm", "c");
    write_file(dir / "x.db-journal", "d");
    remove_db_files(dir / "x.db");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.db"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.db-shm"));
    // The main file, the -wal and the -shm go; a rollback journal is not among the files removed.
    EXPECT_TRUE(std::filesystem::exists(dir / "x.db-journal"));
}

TEST(DbPool, ConnectionsCarryTheSharedSettings) {
    Scratch dir;
    auto pool = open(dir / "test.db", kScripts, 2);
    ASSERT_TRUE(pool.has_value());
    auto conn = (*pool)->get();
    ASSERT_TRUE(conn.has_value());
    // Read by hand, as the journal mode is text and query_int reads numbers. Among the numbers,
    // synchronous 1 is NORMAL and the busy timeout is in milliseconds.
    auto mode = conn->get().prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode && mode->step().value());
    EXPECT_EQ(mode->bytes(0), "wal");
    EXPECT_EQ(query_int(conn->get(), "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(query_int(conn->get(), "PRAGMA synchronous"), 1);
    EXPECT_EQ(query_int(conn->get(), "PRAGMA busy_timeout"), 5000);
}

TEST(DbPool, WaitsForAFreeConnectionAndTimesOut) {
    Scratch dir;
    auto pool = Pool::build((dir / "t.db").string(), 1, apply_pragmas, Connection::kDefaultFlags,
                            std::chrono::milliseconds(50));
    ASSERT_TRUE(pool.has_value());
    {
        // The only connection is held while a second one is asked for, so that call has to wait
        // out its 50 ms and fail. Leaving the block gives the held one back, and it counts as idle
        // again.
        auto held = (*pool)->get();
        ASSERT_TRUE(held.has_value());
        auto second = (*pool)->get();
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().message, "timed out waiting for connection");
    }
    EXPECT_EQ((*pool)->idle(), 1u);
}

TEST(DbPool, HandsAConnectionGivenBackToAWaitingThread) {
    Scratch dir;
    // A wait long enough that a busy machine cannot make it time out.
    auto pool = Pool::build((dir / "t.db").string(), 1, apply_pragmas, Connection::kDefaultFlags,
                            std::chrono::seconds(30));
    ASSERT_TRUE(pool.has_value());
    auto held = (*pool)->get();
    ASSERT_TRUE(held.has_value());
    std::atomic<bool> asking = false;
    std::thread waiter([&] {
        asking = true;
        auto conn = (*pool)->get();
        EXPECT_TRUE(conn.has_value());
    });
    // Waits until the other thread is about to ask. Whether it already waits inside get() or comes
    // just after the connection is given back, it must get it within the 30 seconds.
    while (!asking) {
        std::this_thread::yield();
    }
    { auto drop = std::move(*held); }
    waiter.join();
    // The waiter gave its connection back when its function ended, so after the join the pool is
    // full again.
    EXPECT_EQ((*pool)->idle(), 1u);
}

TEST(DbPool, PoolOutlivesItsOwnerWhileAConnectionIsOut) {
    Scratch dir;
    auto pool = open(dir / "t.db", kScripts, 1);
    ASSERT_TRUE(pool.has_value());
    auto conn = (*pool)->get();
    ASSERT_TRUE(conn.has_value());
    // Drops the owner's hold on the pool while a connection is still out. That connection has to
    // keep working, and keep alive the pool it will be given back to.
    pool->reset();
    EXPECT_EQ(query_int(conn->get(), "SELECT count(*) FROM log"), 3);
}

TEST(DbSqlite, StatementCacheReusesPreparedStatements) {
    auto conn = Connection::open(":memory:");
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->exec("CREATE TABLE t (x INTEGER, s TEXT)").has_value());
    for (int i = 0; i < 3; ++i) {
        auto insert = conn->prepare_cached("INSERT INTO t VALUES (?1, ?2)");
        ASSERT_TRUE(insert.has_value());
        // The empty optional is bound as NULL. The statement goes back to the cache at the end of
        // each turn, so three inserts leave one cached statement.
        ASSERT_TRUE(insert->bind_all(i, std::optional<std::string>{}).has_value());
        ASSERT_TRUE(insert->execute().has_value());
    }
    EXPECT_EQ(conn->cached_statements(), 1u);
    // A nested use of the same text gets a statement of its own.
    auto outer = conn->prepare_cached("SELECT x FROM t ORDER BY x");
    auto inner = conn->prepare_cached("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(outer && inner);
    ASSERT_TRUE(outer->step().value());
    ASSERT_TRUE(inner->step().value());
    ASSERT_TRUE(outer->step().value());
    // The rows are 0, 1 and 2. outer has stepped twice and stands on 1, inner once and stands on
    // 0. If they shared one statement, each step would move both.
    EXPECT_EQ(outer->get_int64(0).value(), 1);
    EXPECT_EQ(inner->get_int64(0).value(), 0);
    EXPECT_EQ(conn->cached_statements(), 2u);
}

TEST(DbSqlite, TypedReadsRejectOtherTypes) {
    auto conn = Connection::open(":memory:");
    ASSERT_TRUE(conn.has_value());
    auto stmt = conn->prepare("SELECT 'text', NULL, 5");
    ASSERT_TRUE(stmt && stmt->step().value());
    // SQLite itself would turn 'text' into 0 and say nothing. The typed reads give an error for a
    // wrong type, and NULL passes only through the optional ones.
    EXPECT_FALSE(stmt->get_int64(0).has_value());
    EXPECT_FALSE(stmt->get_text(1).has_value());
    EXPECT_EQ(stmt->get_optional_text(1).value(), std::nullopt);
    EXPECT_EQ(stmt->get_optional_int64(2).value(), 5);
}

TEST(DbSqlite, TransactionRollsBackUnlessCommitted) {
    Scratch dir;
    auto conn = raw(dir / "t.db");
    ASSERT_TRUE(conn.exec("CREATE TABLE t (x)").has_value());
    {
        // The transaction guards the whole connection, so statements run on conn belong to it.
        // Going out of scope without commit() undoes them, hence the count of 0 after this block
        // and 1 after the next.
        auto tx = Transaction::immediate(conn);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1)").has_value());
    }
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM t"), 0);
    {
        auto tx = Transaction::immediate(conn);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1)").has_value());
        ASSERT_TRUE(tx->commit().has_value());
    }
    EXPECT_EQ(query_int(conn, "SELECT count(*) FROM t"), 1);

    // IMMEDIATE takes the write lock at once: a second writer is refused at BEGIN.
    auto other = raw(dir / "t.db");
    // Without a timeout of 0 the second BEGIN could wait for the lock before it is refused.
    ASSERT_TRUE(other.exec("PRAGMA busy_timeout = 0").has_value());
    auto held = Transaction::immediate(conn);
    ASSERT_TRUE(held.has_value());
    auto refused = Transaction::immediate(other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, SQLITE_BUSY);
}

} // namespace
} // namespace quillet::db
