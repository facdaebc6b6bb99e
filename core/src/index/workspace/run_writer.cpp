// The run's writer connection, its settings and read indexes, and the
// checkpoints of the write-ahead log.
#include "index/schema.h"
#include "index/workspace/write_steps.h"

#include <algorithm>

namespace quillet::index::workspace {

using namespace detail;

// SQLite checkpoints the write-ahead log after any commit that leaves it
// longer than 1000 pages, syncing the log and the database each time: every
// few batches of a large indexing run. The index's writes let the log grow
// further before a checkpoint. That gives up no safety: the log is still
// synced before its pages are copied into the database, and the index can be
// rebuilt from the documents in any case.
constexpr std::int64_t kIndexCheckpointBytes = 64 * 1024 * 1024;

namespace detail {

// The log's length before a checkpoint, in pages of the database's size
// (an index made before its pages grew keeps 4 KiB pages).
int index_checkpoint_pages(db::Connection& conn) {
    std::int64_t page_size = INDEX_PAGE_SIZE;
    if (auto stmt = conn.prepare_cached("PRAGMA page_size"); stmt) {
        stmt->reset();
        if (stmt->step().value_or(false)) {
            page_size = std::max<std::int64_t>(512, stmt->get_int64(0).value_or(page_size));
        }
        stmt->reset();
    }
    return static_cast<int>(kIndexCheckpointBytes / page_size);
}

} // namespace detail

namespace {

// The writer's page cache while a run of many files lasts. SQLite's own
// 2 MiB is far smaller than the pages a batch touches in a large workspace
// (the indexes of paths, names and link targets, the full-text segments
// being merged): it reads them back from the log at every batch, most of
// the writer's system time at 50,000 notes. 16 MiB spares a quarter to a
// third of the writer's time there and costs nothing measurable at 10,000;
// a far larger cache costs more than it spares (a fifth more time at 10,000
// notes with 64 MiB, and more at 50,000 than 16 MiB). A run of a few files
// keeps the cache it finds: changing its size costs more than it spares.
constexpr std::int64_t kRunCacheKiB = 16 * 1024;

// A connection setting read back with its pragma; `fallback` when unreadable.
std::int64_t pragma_value(db::Connection& conn, const char* sql, std::int64_t fallback) {
    auto stmt = conn.prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) {
        return fallback;
    }
    return stmt->get_int64(0).value_or(fallback);
}

// Runs `sql` (statements separated by ";") as one transaction: all of it
// or, on failure, none of it.
bool run_in_transaction(db::Connection& conn, const std::string& sql) {
    auto tx = db::Transaction::immediate(conn);
    return tx && conn.exec(sql) && tx->commit();
}

} // namespace

RunWriter::RunWriter(db::PooledConnection conn, bool many_files) : conn_(std::move(conn)) {
    db::Connection& c = conn_.get();
    synchronous_ = pragma_value(c, "PRAGMA synchronous", 1);
    if (many_files) {
        cache_size_ = pragma_value(c, "PRAGMA cache_size", -2000);
        (void)c.exec("PRAGMA cache_size = -" + std::to_string(kRunCacheKiB));
    }
    c.set_wal_autocheckpoint(index_checkpoint_pages(c));
    filling_ = pragma_value(c, "SELECT EXISTS(SELECT 1 FROM files)", 1) == 0;
    if (!filling_) {
        return;
    }
    // The mark goes into the database file itself, synced, before anything
    // goes unsynced; every later copy of its first page carries it too.
    schema::mark_for_rebuild(c);
    if (!c.checkpoint_log_passive()) {
        (void)c.exec("PRAGMA user_version = 0"); // a reader holds the log: stay synced
        return;
    }
    unsynced_ = c.exec("PRAGMA synchronous = OFF").has_value();
    if (unsynced_ && many_files) {
        std::string drop;
        for (const auto& index : READ_INDEXES) {
            drop += "DROP INDEX " + std::string(index.name) + ";";
        }
        read_indexes_dropped_ = run_in_transaction(c, drop);
    }
}

bool RunWriter::build_read_indexes() {
    if (read_indexes_dropped_) {
        std::string create;
        for (const auto& index : READ_INDEXES) {
            create += std::string(index.create) + ";";
        }
        read_indexes_dropped_ = !run_in_transaction(conn_.get(), create);
    }
    return !read_indexes_dropped_;
}

RunWriter::~RunWriter() {
    // A run cut short still leaves the index whole for the readers.
    (void)build_read_indexes();
    db::Connection& c = conn_.get();
    c.set_wal_autocheckpoint(kDefaultCheckpointPages);
    (void)c.exec("PRAGMA synchronous = " + std::to_string(synchronous_));
    if (cache_size_) {
        // Shrinking the cache frees the pages it no longer has room for.
        (void)c.exec("PRAGMA cache_size = " + std::to_string(*cache_size_));
    }
}

void RunWriter::finish() {
    db::Connection& c = conn_.get();
    const bool whole = build_read_indexes();
    if (unsynced_) {
        unsynced_ = false;
        // The database file first, then the log with the commit that clears
        // the mark: once that is on disk, so is everything before it.
        const bool synced = c.sync_database_file();
        (void)c.exec("PRAGMA synchronous = FULL");
        if (synced && whole) {
            (void)c.exec("PRAGMA user_version = 0");
        }
        (void)c.exec("PRAGMA synchronous = " + std::to_string(synchronous_));
    }
    checkpoint_log(c);
}

std::expected<void, IndexError> write_held_targets(db::Connection& conn, LinkTargets& targets) {
    if (!targets.holds_any()) {
        return {};
    }
    auto tx = db::Transaction::immediate(conn);
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    std::vector<LinkTargets::Held> none;
    if (auto set = set_held_targets(conn, targets, none); !set) {
        return std::unexpected(sql_error(set.error()));
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sql_error(committed.error()));
    }
    return {};
}

void checkpoint_log(db::Connection& conn) {
    // Without waiting: a reader still on an older snapshot keeps the rest of
    // the log, and a later checkpoint copies it.
    conn.checkpoint_log_truncate_now();
}

} // namespace quillet::index::workspace
