/*
 * Opens a workspace index, hands out its connection pool, replaces that pool on reset and tracks
 * whether the index must be rebuilt. Opening and resetting both go through one helper, so a fresh
 * database gets the same migrations, pool size and options as the first. The pool handle is copied
 * under the shared lock and swapped under the exclusive one, while the rebuild flag is atomic and
 * needs no lock. A reset that ends in an exception poisons the index, and later snapshots and
 * resets then return an error.
 */
#include "index/index.h"

#include "db/fts5.h"

#include <exception>
#include <mutex>

namespace quillet::index {

namespace {

constexpr std::string_view kPoisoned = "index lock poisoned";

std::expected<db::PoolHandle, IndexError> open_database(const std::filesystem::path& db_path) {
    auto pool = db::open(db_path, MIGRATIONS, INDEX_POOL_SIZE, Index::open_options());
    if (!pool) {
        return std::unexpected(IndexError::from_db_error(pool.error()));
    }
    return *pool;
}

} // namespace

db::OpenOptions Index::open_options() {
    db::OpenOptions options;
    options.defensive = true;
    // The indexer's writer hands the tokenizer tokens its parse workers made.
    options.prepare_connection = [](db::Connection& conn) {
        return db::enable_token_replay(conn, FTS_TOKENIZER);
    };
    options.check_before_migrate = schema::check_before_migrate;
    options.page_size = INDEX_PAGE_SIZE;
    return options;
}

std::expected<std::shared_ptr<Index>, IndexError> Index::open(const std::filesystem::path& root,
                                                              bool experimental_formats) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        return std::unexpected(
            IndexError::Message{"workspace root is not a directory: " + root.string()});
    }
    // On failure this overload sets ec and returns an empty path, hence the fallback to the root
    // as given.
    std::filesystem::path canonical = std::filesystem::canonical(root, ec);
    if (ec) {
        canonical = root;
    }
    auto location = resolve_db_path(canonical);
    if (!location) {
        return std::unexpected(location.error());
    }
    auto pool = open_database(location->db_path);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    return std::make_shared<Index>(Private{}, std::move(canonical), std::move(*location),
                                   std::move(*pool), experimental_formats);
}

std::expected<db::PoolHandle, IndexError> Index::pool_snapshot() const {
    std::shared_lock lock(lock_);
    if (poisoned_.load(std::memory_order_acquire)) {
        return std::unexpected(IndexError::Message{std::string(kPoisoned)});
    }
    return pool_;
}

std::expected<void, IndexError> Index::reset() {
    std::unique_lock lock(lock_);
    if (poisoned_.load(std::memory_order_acquire)) {
        return std::unexpected(IndexError::Message{std::string(kPoisoned)});
    }
    // Marks the lock poisoned if an exception leaves this scope.
    struct PoisonOnUnwind {
        // The count taken on entry tells a new exception from one already in flight: entered at 1,
        // only a rise to 2 poisons. A plain error return leaves the flag alone. Declared after the
        // lock, the guard is destroyed first, so the flag is set while the lock is still held.
        std::atomic<bool>& flag;
        int exceptions = std::uncaught_exceptions();
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > exceptions) {
                flag.store(true, std::memory_order_release);
            }
        }
    } poison_guard{poisoned_};

    db::remove_db_files(db_path_);
    auto pool = open_database(db_path_);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    pool_ = std::move(*pool);
    // Cleared only once the new pool is in place; after a failed open a set flag stays set and
    // needs_rebuild keeps answering true.
    marked_for_rebuild_.store(false, std::memory_order_release);
    return {};
}

// The flag is tested first, so a mark made when no connection could be had still counts. Without a
// pool the answer is false unless that flag is set.
bool Index::needs_rebuild() const {
    if (marked_for_rebuild_.load(std::memory_order_acquire)) {
        return true;
    }
    auto pool = pool_snapshot();
    return pool && (*pool)->damage_seen();
}

void Index::mark_for_rebuild() const {
    auto pool = pool_snapshot();
    if (!pool) {
        marked_for_rebuild_.store(true, std::memory_order_release);
        return;
    }
    auto conn = (*pool)->get();
    if (!conn) {
        marked_for_rebuild_.store(true, std::memory_order_release);
        return;
    }
    mark_for_rebuild(conn->get());
}

void Index::mark_for_rebuild(db::Connection& conn) const {
    // The exchange lets only the first caller since the last reset write the mark to the database;
    // later ones find the flag set and skip it.
    if (!marked_for_rebuild_.exchange(true, std::memory_order_acq_rel)) {
        schema::mark_for_rebuild(conn);
    }
}

std::expected<std::int64_t, IndexError> Index::file_count() const {
    return with_connection([](db::Connection& conn) -> std::expected<std::int64_t, IndexError> {
        auto stmt = conn.prepare_cached("SELECT COUNT(*) FROM files");
        if (!stmt) {
            return std::unexpected(IndexError::from_database_error(stmt.error()));
        }
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(IndexError::from_database_error(row.error()));
        }
        if (!*row) {
            return 0;
        }
        auto count = stmt->get_int64(0);
        if (!count) {
            return std::unexpected(IndexError::from_database_error(count.error()));
        }
        return std::max<std::int64_t>(0, *count);
    });
}

// Only the first "#" splits: "a.md#x#y" gives "a.md" and "x#y", "a.md#" gives no anchor, and
// "#part" gives an empty path.
LinkTarget split_link_target(std::string_view target) {
    auto hash = target.find('#');
    if (hash == std::string_view::npos) {
        return {std::string(target), std::nullopt};
    }
    std::string_view anchor = target.substr(hash + 1);
    return {std::string(target.substr(0, hash)),
            anchor.empty() ? std::nullopt : std::optional<std::string>(anchor)};
}

} // namespace quillet::index
