/*
 * Checks the global store, which keeps recent files, workspaces and session values in a SQLite
 * database. StoreTest gives each test a new folder, a clock set by hand and an open Store; tests
 * change data through the Store and sometimes read or alter tables directly through a database
 * connection. Much of the recents coverage concerns `opened_at`, which must keep rising even when
 * the clock stands still or goes back, because the list order depends on it. The StoreOpen tests
 * open stores themselves, to cover damaged files, the default location and failures.
 */
#include "db/scratch.h"
#include "store/store.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace quillet::store {
namespace {

using test::storage::read_file;
using test::storage::schema_dump;
using test::storage::ScopedEnv;
using test::storage::Scratch;

// Member order matters: the store is built last, from the folder and the clock, and is destroyed
// first, before either of them goes away.
struct StoreTest : ::testing::Test {
    Scratch dir;
    util::ManualClock clock{1'700'000'000'000};
    Store store = Store::open(dir / "support" / "global.db", clock).value();

    std::vector<std::string> recents(std::uint32_t limit = 100) {
        return store.recents(limit).value();
    }
    // Reads the time straight from the table, since `recents` returns only paths. The path must be
    // present, or the step check fails.
    std::int64_t opened_at(const std::string& path) {
        auto conn = store.pool()->get().value();
        auto stmt = conn->prepare("SELECT opened_at FROM recents WHERE path = ?1").value();
        EXPECT_TRUE(stmt.bind(1, path).has_value());
        EXPECT_TRUE(stmt.step().value());
        return stmt.get_int64(0).value();
    }
};

TEST_F(StoreTest, SchemaMatchesTheGoldenFile) {
    auto conn = store.pool()->get().value();
    EXPECT_EQ(schema_dump(*conn), read_file(std::filesystem::path(QUILLET_FIXTURES_DIR) /
                                            "storage" / "store_schema.txt"));
    EXPECT_EQ(store.db_path(), dir / "support" / "global.db");
}

TEST_F(StoreTest, AddingAgainMovesToTheFrontWithoutDuplicates) {
    ASSERT_TRUE(store.add_recent("/a.md").has_value());
    clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(store.add_recent("/b.md").has_value());
    clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(store.add_recent("/a.md").has_value());
    EXPECT_EQ(recents(), (std::vector<std::string>{"/a.md", "/b.md"}));
    EXPECT_EQ(recents(1), (std::vector<std::string>{"/a.md"}));
    EXPECT_TRUE(recents(0).empty());
}

TEST_F(StoreTest, KeepsTheFiftyNewest) {
    // Counting from 0 to 50 makes 51 adds, one over the limit, so /f0.md drops out. The clock
    // never moves here, so the order rests on the store spacing the times itself.
    for (int i = 0; i <= 50; ++i) {
        ASSERT_TRUE(store.add_recent("/f" + std::to_string(i) + ".md").has_value());
    }
    auto list = recents(200);
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front(), "/f50.md");
    EXPECT_EQ(list.back(), "/f1.md");
}

TEST_F(StoreTest, SameMillisecondAndBackwardClockStillOrderNewestFirst) {
    ASSERT_TRUE(store.add_recent("/z.md").has_value());
    ASSERT_TRUE(store.add_recent("/a.md").has_value());
    // The clock has not moved, so the second add takes the newest stored time plus one:
    // 1700000000000 is followed by 1700000000001.
    EXPECT_EQ(opened_at("/a.md"), opened_at("/z.md") + 1);
    // Far behind the stored times. The next add must ignore the clock and continue from the newest
    // row, giving 1700000000002.
    clock.set_ms(5);
    ASSERT_TRUE(store.add_recent("/m.md").has_value());
    EXPECT_EQ(recents(), (std::vector<std::string>{"/m.md", "/a.md", "/z.md"}));
    EXPECT_EQ(opened_at("/m.md"), opened_at("/a.md") + 1);
}

TEST_F(StoreTest, NewestTimeSaturatesAtTheLargestValue) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    {
        auto conn = store.pool()->get().value();
        // The literal is the largest 64-bit signed value, so the newest time plus one would
        // overflow. The new row has to stay at that maximum, even though it then ties with the old
        // one.
        ASSERT_TRUE(
            conn->exec("INSERT INTO recents VALUES ('/old.md', 9223372036854775807)").has_value());
    }
    ASSERT_TRUE(store.add_recent("/new.md").has_value());
    EXPECT_EQ(opened_at("/new.md"), kMax);
}

TEST_F(StoreTest, ConcurrentAddsNeitherFailNorShareATime) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // The remainder limits each thread to 8 paths, so 120 adds leave 6 * 8 = 48 rows.
                // That stays below the limit of fifty, so nothing is trimmed and the count is
                // exact.
                if (!store.add_recent("/t" + std::to_string(t) + "/" + std::to_string(i % 8) +
                                      ".md")) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    auto conn = store.pool()->get().value();
    EXPECT_EQ(test::storage::query_int(*conn, "SELECT count(*) FROM recents"), 48);
    // Two threads that read the same newest time before writing would produce equal values and
    // lower this count.
    EXPECT_EQ(test::storage::query_int(*conn, "SELECT count(DISTINCT opened_at) FROM recents"), 48);
}

TEST_F(StoreTest, RemovingAndClearingRecents) {
    ASSERT_TRUE(store.add_recent("/a.md").has_value());
    // Removing an unknown path succeeds and leaves the other rows alone.
    ASSERT_TRUE(store.remove_recent("/missing.md").has_value());
    EXPECT_EQ(recents().size(), 1u);
    ASSERT_TRUE(store.add_recent("/b.md").has_value());
    ASSERT_TRUE(store.clear_recents().has_value());
    EXPECT_TRUE(recents().empty());
}

TEST_F(StoreTest, NonUtf8PathIsStoredWithReplacementCharacters) {
    // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows, so it is invalid and is
    // stored as U+FFFD, the bytes EF BF BD.
    const std::filesystem::path odd(std::string("/notes/caf\xe9.md"));
    ASSERT_TRUE(store.add_recent(odd).has_value());
    EXPECT_EQ(recents(), (std::vector<std::string>{"/notes/caf\xef\xbf\xbd.md"}));
    // Removal has to convert the path the same way as adding did, or the original path would not
    // find its row.
    ASSERT_TRUE(store.remove_recent(odd).has_value());
    EXPECT_TRUE(recents().empty());
}

TEST_F(StoreTest, WorkspacesKeepTheirFirstPlace) {
    ASSERT_TRUE(store.add_workspace("/w1", std::nullopt, true).has_value());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(store.add_workspace("/w2", "/w2/.Quillet/index.db", true).has_value());
    clock.advance(std::chrono::milliseconds(1));
    // Adding /w1 again replaces its index path and flag and leaves a single row, which is now
    // listed after /w2.
    ASSERT_TRUE(store.add_workspace("/w1", "/support/indexes/x/index.db", false).has_value());
    EXPECT_EQ(store.workspaces().value(),
              (std::vector<WorkspaceRecord>{{"/w2", "/w2/.Quillet/index.db", true},
                                            {"/w1", "/support/indexes/x/index.db", false}}));
    ASSERT_TRUE(store.remove_workspace("/w2").has_value());
    ASSERT_TRUE(store.remove_workspace("/nowhere").has_value());
    EXPECT_EQ(store.workspaces().value().size(), 1u);
}

TEST_F(StoreTest, WorkspaceWithoutIndexPathStoresNull) {
    ASSERT_TRUE(store.add_workspace("/w", std::nullopt, true).has_value());
    EXPECT_EQ(store.workspaces().value(),
              (std::vector<WorkspaceRecord>{{"/w", std::nullopt, true}}));
}

TEST_F(StoreTest, SessionValues) {
    // A missing key is a successful call with no value, not an error.
    EXPECT_EQ(store.session_get("window").value(), std::nullopt);
    ASSERT_TRUE(store.session_put("window", R"({"x":1})").has_value());
    ASSERT_TRUE(store.session_put("window", R"({"x":2})").has_value());
    EXPECT_EQ(store.session_get("window").value(), R"({"x":2})");
    ASSERT_TRUE(store.session_remove("window").has_value());
    ASSERT_TRUE(store.session_remove("window").has_value());
    EXPECT_EQ(store.session_get("window").value(), std::nullopt);
}

TEST_F(StoreTest, ValuesSurviveReopening) {
    ASSERT_TRUE(store.add_recent("/a.md").has_value());
    ASSERT_TRUE(store.session_put("k", "v").has_value());
    // The fixture's store is still open, so two stores share the file here and the second must see
    // what the first has written.
    auto again = Store::open(dir / "support" / "global.db", clock);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->recents(10).value(), (std::vector<std::string>{"/a.md"}));
    EXPECT_EQ(again->session_get("k").value(), "v");
}

// A damaged store opens rebuilt empty instead of failing every later call.
TEST(StoreOpen, DamagedDatabaseIsRebuiltEmpty) {
    enum class Damage { DroppedTable, ScrambledPage };
    for (Damage damage : {Damage::DroppedTable, Damage::ScrambledPage}) {
        Scratch dir;
        auto path = dir / "global.db";
        {
            auto store = Store::open(path).value();
            // Enough rows to spread the database over more than four pages, so the scrambling
            // below has a page in the middle to hit.
            for (int i = 0; i < 400; ++i) {
                ASSERT_TRUE(store.session_put("key" + std::to_string(i), std::string(40, 'v')));
            }
            ASSERT_TRUE(store.add_recent("/a.md").has_value());
        }
        {
            // Opened only after the store above has gone out of scope, and closed again before the
            // store is reopened.
            auto conn = db::Connection::open(path.string()).value();
            if (damage == Damage::DroppedTable) {
                ASSERT_TRUE(conn.exec("DROP TABLE recents").has_value());
            } else {
                auto pages = test::storage::query_int(conn, "PRAGMA page_count");
                ASSERT_GT(pages, 4);
                // With more than 4 pages this picks page 3 or later, for example 5 / 2 + 1 = 3.
                // Page 1, which holds the SQLite header, stays intact, so the file still looks
                // like a database.
                test::storage::scramble_page(path, pages / 2 + 1);
            }
        }
        auto store = Store::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().text();
        EXPECT_EQ(store->recents(10).value(), std::vector<std::string>{});
        // Session values are gone even when only the recents table was dropped: the whole database
        // is rebuilt, not just the damaged part.
        EXPECT_EQ(store->session_get("key1").value(), std::nullopt);
        EXPECT_TRUE(store->add_recent("/b.md").has_value());
    }
}

TEST(StoreOpen, DefaultPlaceNeedsAHome) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto store = Store::open_default();
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), StoreError(StoreError::Message{"no home directory for global.db"}));
}

TEST(StoreOpen, DefaultPlaceIsInTheSupportFolder) {
    Scratch dir;
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    // With XDG_DATA_HOME unset, the location is derived from HOME, which keeps this test inside
    // its scratch folder.
    ScopedEnv home("HOME", dir.path().string());
    auto store = Store::open_default();
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->db_path(), dir / ".local" / "share" / "Quillet" / "global.db");
    EXPECT_TRUE(std::filesystem::exists(store->db_path()));
}

TEST(StoreOpen, DbErrorsKeepTheirKind) {
    Scratch dir;
    // A plain file stands where the database's parent folder should be, so opening must fail with
    // an I/O error.
    test::storage::write_file(dir / "file", "x");
    auto store = Store::open(dir / "file" / "global.db");
    ASSERT_FALSE(store.has_value());
    EXPECT_TRUE(store.error().is<StoreError::Io>());
}

} // namespace
} // namespace quillet::store
