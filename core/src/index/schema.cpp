/*
 * Guards the opening of an index database and sets the mark that asks for a rebuild.
 * check_before_migrate runs the three checks in a fixed order and stops at the first that fails,
 * handing its message back as the error. No state is kept here: what is learned comes from
 * sqlite_master, the user version and one prepared read.
 */
#include "index/schema.h"

#include <algorithm>

namespace quillet::index::schema {

namespace {

// sqlite_master also lists the shadow tables of `fts` and the automatic indexes behind UNIQUE and
// PRIMARY KEY, so those names belong here too. A migration that adds a table or index needs its
// name added, or the next open refuses the database.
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
    "images",
    "idx_files_mtime",
    "idx_files_name_lower",
    "idx_headings_file",
    "idx_tags_tag",
    "idx_links_from",
    "idx_links_to",
    "idx_snapshots_file_time",
    "idx_images_key",
    "sqlite_autoindex_files_1",
    "sqlite_autoindex_tags_1",
    "sqlite_autoindex_images_1",
    "sqlite_autoindex_fts_config_1",
    "sqlite_autoindex_fts_idx_1",
};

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
        // The rows have run out without a stranger; an empty database gets here at once and
        // passes.
        if (!*row) {
            return {};
        }
        std::string type = stmt->bytes(0);
        std::string name = stmt->bytes(1);
        bool known =
            std::ranges::find(kKnownNames, std::string_view(name)) != std::end(kKnownNames);
        // The type is tested as well as the name, so a view called "files" is refused.
        if ((type != "table" && type != "index") || !known) {
            return std::unexpected("unexpected " + type + " in index schema: " + name);
        }
    }
}

std::expected<void, std::string> check_not_marked(db::Connection& conn) {
    auto stmt = conn.prepare("PRAGMA user_version");
    if (!stmt) {
        return std::unexpected(stmt.error().message);
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(row.error().message);
    }
    // A new database has user version 0, which differs from the mark; a value that cannot be read
    // counts as 0 too.
    if (*row && stmt->get_int64(0).value_or(0) == REBUILD_MARK) {
        return std::unexpected(std::string("index marked for a rebuild"));
    }
    return {};
}

std::expected<void, std::string> check_full_text(db::Connection& conn) {
    auto exists = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'fts'");
    if (!exists) {
        return std::unexpected(exists.error().message);
    }
    auto row = exists->step();
    if (!row) {
        return std::unexpected(row.error().message);
    }
    // Before the first script has run there is no table to open, and preparing the read below
    // would fail.
    if (!*row) {
        return {};
    }
    // Preparing a read connects the table, which loads both.
    if (auto read = conn.prepare("SELECT rowid FROM fts LIMIT 0"); !read) {
        return std::unexpected("full-text table damaged: " + read.error().message);
    }
    return {};
}

// The full-text table is opened last, once the names in the schema are known to be ours.
std::expected<void, std::string> check_before_migrate(db::Connection& conn) {
    if (auto rc = check_not_marked(conn); !rc) {
        return rc;
    }
    if (auto rc = check_known_objects(conn); !rc) {
        return rc;
    }
    return check_full_text(conn);
}

void mark_for_rebuild(db::Connection& conn) {
    (void)conn.exec("PRAGMA user_version = " + std::to_string(REBUILD_MARK));
}

} // namespace quillet::index::schema
