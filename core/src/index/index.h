// index::Index: one open workspace index, the disposable index.db that
// mirrors the Markdown files of one workspace folder. It owns the pool of
// the database behind a reader-writer lock: queries clone the pool handle
// under the read lock and then work on a connection of their own; reset
// swaps the whole pool under the write lock.
//
// Query operations of the other index modules take a connection through
// `with_connection`, which turns pool failures into IndexError::Message.
// A query that finds the database damaged marks the index for a rebuild,
// in memory and in the file: the next indexing run or the next open
// builds it again instead of failing for ever.
#pragma once

#include "db/database.h"
#include "db/pool.h"
#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/fts.h"
#include "index/links/resolve.h"
#include "index/location.h"
#include "index/quick_open.h"
#include "index/schema.h"
#include "index/tags.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillet::index {

inline constexpr std::uint32_t INDEX_POOL_SIZE = 4;

class Index {
public:
    // The root must be a directory (symbolic links followed); it is kept in
    // canonical form when that can be had.
    static std::expected<std::shared_ptr<Index>, IndexError> open(const std::filesystem::path& root,
                                                                  bool experimental_formats);

    // A shared handle to the current pool; the caller may keep using it
    // after a reset has replaced it.
    std::expected<db::PoolHandle, IndexError> pool_snapshot() const;

    // Deletes the database files and opens a fresh, empty index in their
    // place. On failure the old pool stays current.
    std::expected<void, IndexError> reset();

    // A query or a write found the database damaged since the last reset.
    bool needs_rebuild() const;
    // Remembers the damage, also in the database when it still takes a write.
    void mark_for_rebuild() const;

    // Rows of `files`.
    std::expected<std::int64_t, IndexError> file_count() const;

    // Query operations: each runs its query function on one pooled connection.
    std::expected<fts::SearchPage, IndexError>
    search(std::string_view query, std::uint32_t limit,
           const std::optional<fts::SearchCursor>& cursor) const;
    std::expected<tags::TagFilesPage, IndexError>
    files_with_tag(std::string_view tag, std::uint32_t limit,
                   const std::optional<std::string>& cursor) const;
    std::expected<std::vector<tags::TagCount>, IndexError> tags(std::string_view prefix,
                                                                std::uint32_t limit) const;
    std::expected<std::vector<quick_open::QuickOpenHit>, IndexError>
    quick_open(std::string_view query, std::span<const std::string> recent,
               std::uint32_t limit) const;
    // The target is split at its first "#" into the path part and the anchor.
    std::expected<links::LinkResolution, IndexError>
    resolve_link(std::string_view from_path, std::string_view target, links::LinkKind kind) const;
    std::expected<std::vector<links::Backlink>, IndexError> backlinks(std::string_view path) const;

    // Runs `query(db::Connection&)`, which returns std::expected<T, IndexError>,
    // on one connection of the current pool, and gives the connection back.
    template <class Query>
    auto with_connection(Query&& query) const -> std::invoke_result_t<Query, db::Connection&> {
        auto pool = pool_snapshot();
        if (!pool) {
            return std::unexpected(pool.error());
        }
        auto conn = (*pool)->get();
        if (!conn) {
            return std::unexpected(IndexError::from_pool_error(conn.error()));
        }
        auto result = std::forward<Query>(query)(conn->get());
        if (!result && conn->get().damage_seen()) {
            mark_for_rebuild(conn->get());
        }
        return result;
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& db_path() const { return db_path_; }
    bool portable() const { return portable_; }
    bool experimental_formats() const { return experimental_formats_; }

    // The settings every index database is opened with: defensive mode and
    // schema checks, since a portable index may come with a folder from elsewhere.
    static db::OpenOptions open_options();

    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

private:
    struct Private {};

public:
    Index(Private, std::filesystem::path root, IndexLocation location, db::PoolHandle pool,
          bool experimental_formats)
        : root_(std::move(root)), db_path_(std::move(location.db_path)), pool_(std::move(pool)),
          portable_(location.portable), experimental_formats_(experimental_formats) {}

private:
    void mark_for_rebuild(db::Connection& conn) const;

    std::filesystem::path root_;
    std::filesystem::path db_path_;
    mutable std::shared_mutex lock_;
    // Set when a reset was unwound by an exception while it held the lock.
    std::atomic<bool> poisoned_{false};
    mutable std::atomic<bool> marked_for_rebuild_{false};
    db::PoolHandle pool_;
    // Quick open's paths between keystrokes.
    mutable std::mutex quick_open_mutex_;
    mutable quick_open::KeptPaths quick_open_paths_;
    bool portable_;
    bool experimental_formats_;
};

// A link target split at its first "#": the path part and the anchor (none
// without a "#" or with nothing after it).
struct LinkTarget {
    std::string path;
    std::optional<std::string> anchor;
    bool operator==(const LinkTarget&) const = default;
};
LinkTarget split_link_target(std::string_view target);

} // namespace quillet::index
