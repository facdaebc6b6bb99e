// store::Store: the app-wide database global.db in the support folder. It
// keeps opaque session values, the recently opened files, the known
// workspaces with the index location last used for each, and (through local
// history, which shares its pool) the metadata of history snapshots.
#pragma once

#include "db/pool.h"
#include "error/store_error.h"
#include "util/clock.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::store {

inline constexpr std::string_view MIGRATION_001_INITIAL = R"sql(CREATE TABLE schema_version (
    version INTEGER NOT NULL
);

CREATE TABLE session (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE recents (
    path TEXT PRIMARY KEY,
    opened_at INTEGER NOT NULL
);

CREATE TABLE workspaces (
    path TEXT PRIMARY KEY,
    added_at INTEGER NOT NULL,
    index_path TEXT,
    portable INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE snapshots (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL,
    taken_at INTEGER NOT NULL,
    reason TEXT NOT NULL,
    blob_name TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    compressed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_snapshots_path_time ON snapshots(path, taken_at DESC);
)sql";

inline constexpr std::array<std::string_view, 1> MIGRATIONS = {MIGRATION_001_INITIAL};

// The recents list never holds more paths than this.
inline constexpr std::int64_t RECENTS_CAP = 50;

inline constexpr std::uint32_t STORE_POOL_SIZE = 4;

struct WorkspaceRecord {
    std::string path;
    std::optional<std::string> index_path;
    bool portable = true;
    bool operator==(const WorkspaceRecord&) const = default;
};

template <class T> using StoreResult = std::expected<T, StoreError>;

class Store {
public:
    // `clock` gives "now" for the stored times; it must outlive the store.
    static StoreResult<Store> open(const std::filesystem::path& db_path,
                                   const util::Clock& clock = util::system_clock());
    // global.db in the support folder; "no home directory for global.db" without one.
    static StoreResult<Store> open_default(const util::Clock& clock = util::system_clock());

    // Puts the path at the front of the list, strictly newer than every path
    // already there, and trims the list to RECENTS_CAP.
    StoreResult<void> add_recent(const std::filesystem::path& path) const;
    StoreResult<std::vector<std::string>> recents(std::uint32_t limit) const;
    StoreResult<void> remove_recent(const std::filesystem::path& path) const;
    StoreResult<void> clear_recents() const;

    // Newest first by first addition; adding again updates the index location only.
    StoreResult<std::vector<WorkspaceRecord>> workspaces() const;
    StoreResult<void> add_workspace(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& index_path,
                                    bool portable) const;
    StoreResult<void> remove_workspace(const std::filesystem::path& path) const;

    StoreResult<std::optional<std::string>> session_get(std::string_view key) const;
    StoreResult<void> session_put(std::string_view key, std::string_view value) const;
    StoreResult<void> session_remove(std::string_view key) const;

    const std::filesystem::path& db_path() const { return db_path_; }
    // A clone of the pool handle, for local history.
    db::PoolHandle pool() const { return pool_; }

private:
    Store(std::filesystem::path db_path, db::PoolHandle pool, const util::Clock& clock)
        : db_path_(std::move(db_path)), pool_(std::move(pool)), clock_(&clock) {}

    std::filesystem::path db_path_;
    db::PoolHandle pool_;
    const util::Clock* clock_;
};

} // namespace quillet::store
