// Local history: earlier versions of a file's text, one blob file each under
// root/<path_hash(key)>/, with one row each in the app-wide store's
// `snapshots` table (the History shares the store's pool). `prune` compresses
// blobs older than `compress_after` with zstd and enforces an age limit, a
// count per file and a total size budget.
#pragma once

#include "db/pool.h"
#include "error/store_error.h"
#include "util/clock.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::history::snapshots {

template <class T> using StoreResult = std::expected<T, StoreError>;

enum class SnapshotReason { Save, Close, PreReload, Manual };

// "save", "close", "pre-reload", "manual"
std::string_view reason_text(SnapshotReason reason);
// The exact stored text (case-sensitive); nothing for any other text.
std::optional<SnapshotReason> parse_reason(std::string_view text);

struct Snapshot {
    std::int64_t id = 0;
    std::string path;
    std::int64_t taken_at = 0;
    SnapshotReason reason = SnapshotReason::Manual;
    std::uint64_t bytes = 0; // the stored size: compressed length once compressed
    bool compressed = false;
    bool operator==(const Snapshot&) const = default;
};

// A snapshot selected for deletion.
struct Row {
    std::int64_t id = 0;
    std::string path;
    std::string blob_name;
    std::int64_t bytes = 0;
};

struct PruneReport {
    std::uint64_t compressed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t freed_bytes = 0;
    bool operator==(const PruneReport&) const = default;
};

struct Limits {
    std::uint64_t max_per_file = 50;
    std::uint64_t max_total_bytes = 524'288'000; // 500 MiB
    std::chrono::nanoseconds min_save_interval = std::chrono::seconds(300);
    std::chrono::nanoseconds max_age = std::chrono::seconds(2'592'000);      // 30 days
    std::chrono::nanoseconds compress_after = std::chrono::seconds(604'800); // 7 days
};

// The key of a file's rows: its canonical path when it can be had, else the
// path as passed, as text with invalid UTF-8 replaced by U+FFFD.
std::string path_key(const std::filesystem::path& path);

// Blob names come from the database, so a name that could leave its blob
// folder (empty, ".", holding "/" or "..") is never turned into a path.
bool is_safe_blob_name(std::string_view name);

class History {
public:
    // `clock` must outlive the History.
    History(std::filesystem::path root, db::PoolHandle pool, Limits limits = {},
            const util::Clock& clock = util::system_clock());

    // Stores the text as a new snapshot, then prunes. A "save" snapshot
    // within `min_save_interval` of the file's newest snapshot is skipped.
    StoreResult<std::optional<Snapshot>>
    snapshot(const std::filesystem::path& path, SnapshotReason reason, std::string_view text) const;
    // Newest first (ties: higher id first).
    StoreResult<std::vector<Snapshot>> list(const std::filesystem::path& path) const;
    // The stored bytes, decompressed; "snapshot {id}" when there is no row.
    StoreResult<std::string> read(std::int64_t id) const;
    // False when no row has that id.
    StoreResult<bool> delete_snapshot(std::int64_t id) const;
    StoreResult<std::uint64_t> delete_for_path(const std::filesystem::path& path) const;
    StoreResult<PruneReport> prune() const;
    StoreResult<std::uint64_t> total_bytes() const;

    // Deletes the rows (stopping at the first failure), then their blobs.
    StoreResult<void> delete_rows(const std::vector<Row>& rows, PruneReport& report) const;
    // Removes the blob and, when it is then empty, its folder; never fails.
    void remove_blob(std::string_view key, std::string_view blob_name) const;
    std::filesystem::path blob_path(std::string_view key, std::string_view blob_name) const;

    const std::filesystem::path& root() const { return root_; }
    const Limits& limits() const { return limits_; }

private:
    std::filesystem::path blob_dir(std::string_view key) const;
    StoreResult<void> compression_pass(std::int64_t now, PruneReport& report) const;

    std::filesystem::path root_;
    db::PoolHandle pool_;
    Limits limits_;
    const util::Clock* clock_;
};

} // namespace quillet::history::snapshots
