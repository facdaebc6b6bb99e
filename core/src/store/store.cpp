/*
 * Reads and writes the recents, workspaces and session tables through a shared connection pool.
 * Each operation borrows a connection, prepares its SQL, binds the parameters and steps it, and
 * the first failure ends the call as a StoreError. Single-statement writes share one helper, while
 * adding a recent file needs several statements in one transaction. Paths are stored as text made
 * by the same conversion everywhere, so a later delete or upsert matches the row written earlier.
 */
#include "store/store.h"

#include "db/database.h"
#include "paths/paths.h"
#include "util/saturating.h"

#include <algorithm>
#include <limits>

namespace quillet::store {

namespace {

StoreError sql_error(const db::SqliteError& e) {
    return StoreError::from_database_error(e);
}

// Runs one statement with its parameters on a connection of its own.
template <class... Args>
StoreResult<void> run(const db::PoolHandle& pool, std::string_view sql, const Args&... args) {
    // Declared before the statement so that, on every return, the statement is destroyed first and
    // the connection after it.
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    auto stmt = conn->get().prepare(sql);
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    // Arguments bind in order, the first to ?1, so callers must list them as the SQL numbers them.
    if (auto rc = stmt->bind_all(args...); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    if (auto rc = stmt->execute(); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    return {};
}

} // namespace

StoreResult<Store> Store::open(const std::filesystem::path& db_path, const util::Clock& clock) {
    // The store is small: reading every page at open costs little and finds
    // damage that would otherwise fail every later call on that table.
    db::OpenOptions options;
    options.quick_check = true;
    auto pool = db::open(db_path, MIGRATIONS, STORE_POOL_SIZE, options);
    if (!pool) {
        return std::unexpected(StoreError::from_db_error(pool.error()));
    }
    return Store(db_path, std::move(*pool), clock);
}

StoreResult<Store> Store::open_default(const util::Clock& clock) {
    auto path = paths::global_db_path();
    // Without a path the call fails here, before any database is opened.
    if (!path) {
        return std::unexpected(StoreError::Message{"no home directory for global.db"});
    }
    return open(*path, clock);
}

// Reads the newest time, upserts the path with a later one, then trims the list, all in a single
// transaction.
StoreResult<void> Store::add_recent(const std::filesystem::path& path) const {
    auto conn = pool_->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    // Every statement below is prepared on this connection, because a transaction covers only the
    // connection it was begun on. Calling run() here would borrow another one.
    db::Connection& c = conn->get();
    // IMMEDIATE: the read of the newest time and the write that depends on it
    // must not be split by another writer.
    auto tx = db::Transaction::immediate(c);
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    auto newest = c.prepare("SELECT coalesce(max(opened_at), 0) FROM recents");
    if (!newest) {
        return std::unexpected(sql_error(newest.error()));
    }
    auto row = newest->step();
    if (!row) {
        return std::unexpected(sql_error(row.error()));
    }
    // On an empty table coalesce yields 0, so the first entry gets at least time 1.
    std::int64_t max_opened = 0;
    if (*row) {
        auto value = newest->get_int64(0);
        if (!value) {
            return std::unexpected(sql_error(value.error()));
        }
        max_opened = *value;
    }
    // The SELECT was stepped once and not run to its end. Resetting it finishes the read before
    // the writes and the commit; its value is already copied out.
    newest->reset();
    // Order must hold even when the clock stands still or goes back. With a newest time of 1000, a
    // clock at 990 gives 1001 and a clock at 1500 gives 1500. The saturating add avoids signed
    // overflow at the top of the range.
    const std::int64_t opened_at =
        std::max(clock_->now_ms(), util::sat_add<std::int64_t>(max_opened, 1));

    // The path is the primary key, so opening a known file again moves its row to the front
    // instead of adding a second one.
    auto upsert = c.prepare("INSERT INTO recents(path, opened_at) VALUES (?1, ?2) "
                            "ON CONFLICT(path) DO UPDATE SET opened_at = excluded.opened_at");
    if (!upsert) {
        return std::unexpected(sql_error(upsert.error()));
    }
    if (auto rc = upsert->bind_all(paths::path_text(path), opened_at); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    if (auto rc = upsert->execute(); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    // Runs after the upsert so that the new row is counted. With 50 rows stored, a new path makes
    // 51 and the oldest is deleted; reopening a stored path leaves 50 and deletes none.
    auto trim = c.prepare("DELETE FROM recents WHERE path NOT IN "
                          "(SELECT path FROM recents ORDER BY opened_at DESC LIMIT ?1)");
    if (!trim) {
        return std::unexpected(sql_error(trim.error()));
    }
    if (auto rc = trim->bind(1, RECENTS_CAP); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    if (auto rc = trim->execute(); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    // The new time and the trim take effect together here; every earlier return leaves without
    // committing.
    if (auto rc = tx->commit(); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    return {};
}

StoreResult<std::vector<std::string>> Store::recents(std::uint32_t limit) const {
    auto conn = pool_->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    // The path breaks ties between equal times, which keeps the order stable from call to call.
    auto stmt =
        conn->get().prepare("SELECT path FROM recents ORDER BY opened_at DESC, path ASC LIMIT ?1");
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    // Widening from unsigned 32 bits keeps the value from turning negative, which SQLite would
    // read as no limit. A limit of 0 gives an empty list.
    if (auto rc = stmt->bind(1, std::int64_t{limit}); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    std::vector<std::string> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            return out;
        }
        auto path = stmt->get_text(0);
        if (!path) {
            return std::unexpected(sql_error(path.error()));
        }
        out.push_back(std::move(*path));
    }
}

// Removing a path that is not listed succeeds, since a DELETE that matches no row is no error.
StoreResult<void> Store::remove_recent(const std::filesystem::path& path) const {
    return run(pool_, "DELETE FROM recents WHERE path = ?1", paths::path_text(path));
}

StoreResult<void> Store::clear_recents() const {
    return run(pool_, "DELETE FROM recents");
}

StoreResult<std::vector<WorkspaceRecord>> Store::workspaces() const {
    auto conn = pool_->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    auto stmt = conn->get().prepare(
        "SELECT path, index_path, portable FROM workspaces ORDER BY added_at DESC, path ASC");
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    auto rows =
        db::collect_rows(*stmt, [](const db::Statement& row) -> db::SqlResult<WorkspaceRecord> {
            // The types follow the column order of the SELECT. The index path is optional because
            // its column may be NULL, and the flag is stored as an integer.
            auto read = row.read<std::string, std::optional<std::string>, std::int64_t>();
            if (!read) {
                return std::unexpected(read.error());
            }
            auto& [path, index_path, portable] = *read;
            return WorkspaceRecord{std::move(path), std::move(index_path), portable != 0};
        });
    if (!rows) {
        return std::unexpected(sql_error(rows.error()));
    }
    return std::move(*rows);
}

StoreResult<void> Store::add_workspace(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& index_path,
                                       bool portable) const {
    std::optional<std::string> index_text;
    if (index_path) {
        index_text = paths::path_text(*index_path);
    }
    // The update leaves added_at out, so a known workspace keeps its place in the list: added at
    // 100 and again at 500, it stays at 100.
    return run(pool_,
               "INSERT INTO workspaces(path, added_at, index_path, portable) "
               "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE SET "
               "index_path = excluded.index_path, portable = excluded.portable",
               paths::path_text(path), clock_->now_ms(), index_text, portable);
}

StoreResult<void> Store::remove_workspace(const std::filesystem::path& path) const {
    return run(pool_, "DELETE FROM workspaces WHERE path = ?1", paths::path_text(path));
}

StoreResult<std::optional<std::string>> Store::session_get(std::string_view key) const {
    auto conn = pool_->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    auto stmt = conn->get().prepare("SELECT value FROM session WHERE key = ?1");
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    if (auto rc = stmt->bind(1, key); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(sql_error(row.error()));
    }
    // A missing key is a success with an empty optional, so callers can tell it from a failed read
    // and from a stored empty string.
    if (!*row) {
        return std::optional<std::string>{};
    }
    auto value = stmt->get_text(0);
    if (!value) {
        return std::unexpected(sql_error(value.error()));
    }
    return std::optional<std::string>(std::move(*value));
}

// Overwriting a key also refreshes updated_at, unlike add_workspace, which keeps its first time.
StoreResult<void> Store::session_put(std::string_view key, std::string_view value) const {
    return run(pool_,
               "INSERT INTO session(key, value, updated_at) VALUES (?1, ?2, ?3) "
               "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
               "updated_at = excluded.updated_at",
               key, value, clock_->now_ms());
}

StoreResult<void> Store::session_remove(std::string_view key) const {
    return run(pool_, "DELETE FROM session WHERE key = ?1", key);
}

} // namespace quillet::store
