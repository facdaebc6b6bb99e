#include "index/schema.h"

#include "db/database.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quillet::index::schema {

namespace {

constexpr std::string_view kKnownNames[] = {
    "schema_version",
    "files",
    "headings",
    "tags",
    "fts",
    "fts_data",
    "fts_idx",
    "fts_content",
    "fts_docsize",
    "fts_config",
    "links",
    "snapshots",
    "idx_files_mtime",
    "idx_files_name_lower",
    "idx_headings_file",
    "idx_tags_tag",
    "idx_links_from",
    "idx_links_to",
    "idx_snapshots_file_time",
    "sqlite_autoindex_files_1",
    "sqlite_autoindex_tags_1",
    "sqlite_autoindex_fts_config_1",
    "sqlite_autoindex_fts_idx_1",
};

using Entries = std::vector<std::string>;

std::expected<Entries, std::string> read_master(db::Connection& conn) {
    auto stmt = conn.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master "
                             "ORDER BY type, name");
    if (!stmt) {
        return std::unexpected(stmt.error().message);
    }
    Entries entries;
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error().message);
        }
        if (!*row) {
            break;
        }
        std::string entry;
        for (int column = 0; column < 4; ++column) {
            entry += stmt->bytes(column);
            entry += '\x1f';
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What the scripts build on an empty database, computed once.
const std::expected<Entries, std::string>& reference() {
    static std::once_flag once;
    static std::expected<Entries, std::string> entries;
    std::call_once(once, [] {
        auto conn = db::Connection::open(":memory:");
        if (!conn) {
            entries = std::unexpected(conn.error().message);
            return;
        }
        if (auto rc = db::migrate(*conn, MIGRATIONS); !rc) {
            entries = std::unexpected(rc.error().to_string());
            return;
        }
        entries = read_master(*conn);
    });
    return entries;
}

} // namespace

std::expected<void, std::string> check_known_objects(db::Connection& conn) {
    auto stmt = conn.prepare("SELECT type, name FROM sqlite_master");
    if (!stmt) {
        return std::unexpected(stmt.error().message);
    }
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error().message);
        }
        if (!*row) {
            return {};
        }
        std::string type = stmt->bytes(0);
        std::string name = stmt->bytes(1);
        bool known =
            std::ranges::find(kKnownNames, std::string_view(name)) != std::end(kKnownNames);
        if ((type != "table" && type != "index") || !known) {
            return std::unexpected("unexpected " + type + " in index schema: " + name);
        }
    }
}

std::expected<void, std::string> check_exact(db::Connection& conn) {
    const auto& expected = reference();
    if (!expected) {
        return std::unexpected(expected.error());
    }
    auto actual = read_master(conn);
    if (!actual) {
        return std::unexpected(actual.error());
    }
    if (*actual != *expected) {
        return std::unexpected(std::string("index schema differs from the expected one"));
    }
    return {};
}

} // namespace quillet::index::schema
