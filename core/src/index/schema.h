// The schema of a workspace index (index.db): three migration scripts, run
// in order by db::migrate, and the checks that keep a database file we did
// not write (a portable index that came with a folder from elsewhere) from
// bringing anything of its own: triggers, views or unknown tables.
//
// Tables after all three scripts (paths root-relative with "/", offsets
// named utf16 in UTF-16 code units, times in ms since 1970):
//   files(id, path UNIQUE, mtime, size, hash, frontmatter, last_indexed, name_lower)
//   headings(id, file_id -> files CASCADE, level, text, byte_offset)
//   tags(file_id -> files CASCADE, tag; PRIMARY KEY(file_id, tag))
//   fts: FTS5(path, heading, body, offset_utf16 UNINDEXED), porter unicode61
//   links(id, from_file -> files CASCADE, to_file -> files SET NULL, to_target,
//         anchor, line, kind, utf16_offset, context)
//   snapshots(id, file_id -> files CASCADE, taken_at, blob_path, reason)
#pragma once

#include "db/sqlite.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::index {

inline constexpr std::string_view MIGRATION_001_INITIAL = R"sql(CREATE TABLE schema_version (
    version INTEGER NOT NULL
);

CREATE TABLE files (
    id INTEGER PRIMARY KEY,
    path TEXT UNIQUE NOT NULL,
    mtime INTEGER NOT NULL,
    size INTEGER NOT NULL,
    hash TEXT,
    frontmatter TEXT,
    last_indexed INTEGER NOT NULL
);
CREATE INDEX idx_files_mtime ON files(mtime DESC);

CREATE TABLE headings (
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    level INTEGER NOT NULL,
    text TEXT NOT NULL,
    byte_offset INTEGER NOT NULL
);
CREATE INDEX idx_headings_file ON headings(file_id, byte_offset);

CREATE TABLE tags (
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    PRIMARY KEY (file_id, tag)
);
CREATE INDEX idx_tags_tag ON tags(tag);

CREATE VIRTUAL TABLE fts USING fts5(
    path,
    heading,
    body,
    tokenize = 'porter unicode61'
);

CREATE TABLE links (
    id INTEGER PRIMARY KEY,
    from_file INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    to_file INTEGER REFERENCES files(id) ON DELETE SET NULL,
    to_target TEXT NOT NULL,
    anchor TEXT,
    line INTEGER NOT NULL
);
CREATE INDEX idx_links_from ON links(from_file);
CREATE INDEX idx_links_to ON links(to_file, to_target);

CREATE TABLE snapshots (
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    taken_at INTEGER NOT NULL,
    blob_path TEXT NOT NULL,
    reason TEXT NOT NULL
);
CREATE INDEX idx_snapshots_file_time ON snapshots(file_id, taken_at DESC);
)sql";

// FTS5 cannot gain a column through ALTER TABLE, so the table is rebuilt.
// `files` is emptied with it: an empty `fts` beside a filled `files` would
// make the incremental pass skip every unchanged file for ever.
inline constexpr std::string_view MIGRATION_002_SEARCH_OFFSETS = R"sql(DROP TABLE fts;
DELETE FROM files;
CREATE VIRTUAL TABLE fts USING fts5(
    path,
    heading,
    body,
    offset_utf16 UNINDEXED,
    tokenize = 'porter unicode61'
);
)sql";

// Emptying `files` forces one full reindex, so every row gains `name_lower`
// and every document is parsed again for links and tags.
inline constexpr std::string_view MIGRATION_003_LINKS_TAGS =
    R"sql(ALTER TABLE links ADD COLUMN kind TEXT NOT NULL DEFAULT 'relative';
ALTER TABLE links ADD COLUMN utf16_offset INTEGER NOT NULL DEFAULT 0;
ALTER TABLE links ADD COLUMN context TEXT NOT NULL DEFAULT '';
ALTER TABLE files ADD COLUMN name_lower TEXT;
CREATE INDEX idx_files_name_lower ON files(name_lower);
DELETE FROM files;
)sql";

// Each document's local images, under the keys a moved file is looked up by
// (see workspace::image_keys), so that a rename reads only the notes whose
// images may name it. Emptying `files` has every document read again.
inline constexpr std::string_view MIGRATION_004_IMAGES = R"sql(CREATE TABLE images (
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    PRIMARY KEY (file_id, key)
);
CREATE INDEX idx_images_key ON images(key);
DELETE FROM files;
)sql";

inline constexpr std::array<std::string_view, 4> MIGRATIONS = {
    MIGRATION_001_INITIAL, MIGRATION_002_SEARCH_OFFSETS, MIGRATION_003_LINKS_TAGS,
    MIGRATION_004_IMAGES};

// The indexes that only speed up reads (none backs a constraint, and the
// writer's own statements need none of them), with the statements the
// scripts above create them by. A run that fills an empty index builds them
// once at its end (see RunWriter).
struct ReadIndex {
    std::string_view name;
    std::string_view create;
};
inline constexpr std::array<ReadIndex, 7> READ_INDEXES = {{
    {"idx_files_mtime", "CREATE INDEX idx_files_mtime ON files(mtime DESC)"},
    {"idx_files_name_lower", "CREATE INDEX idx_files_name_lower ON files(name_lower)"},
    {"idx_headings_file", "CREATE INDEX idx_headings_file ON headings(file_id, byte_offset)"},
    {"idx_tags_tag", "CREATE INDEX idx_tags_tag ON tags(tag)"},
    {"idx_links_from", "CREATE INDEX idx_links_from ON links(from_file)"},
    {"idx_links_to", "CREATE INDEX idx_links_to ON links(to_file, to_target)"},
    {"idx_images_key", "CREATE INDEX idx_images_key ON images(key)"},
}};

// The page size a new index file is made with. Larger pages would pack the
// full-text rows (sections of a few hundred bytes to a few KiB) tighter:
// 16 KiB pages made the file a tenth smaller. But a search then reads a
// whole large page for the row of each hit, and a rare term's search took
// nearly twice as long at 50,000 notes (8 KiB alike), so SQLite's own size
// stays.
inline constexpr std::uint32_t INDEX_PAGE_SIZE = 4096;

// The full-text table's tokenizer as its declaration names it: the name,
// and the arguments that follow it.
inline constexpr const char* FTS_TOKENIZER = "porter";
inline constexpr std::string_view FTS_TOKENIZER_ARGUMENTS = "unicode61";

namespace schema {

// Before the scripts run: no trigger, no view, and no table or index whose
// name no version of our schema uses.
std::expected<void, std::string> check_known_objects(db::Connection& conn);

// The header's user version is ours to use: a value that asks the next open
// to rebuild the index, set when a query found the database damaged.
inline constexpr int REBUILD_MARK = 1;
std::expected<void, std::string> check_not_marked(db::Connection& conn);
// Best effort: a database too damaged to take the mark is only rebuilt by
// the next run in this process.
void mark_for_rebuild(db::Connection& conn);

// The full-text table, when there is one, can be opened: its shadow tables'
// configuration and structure record read back. Damage there fails every
// search, and costs only a few pages to find, unlike a check of every page
// (`PRAGMA quick_check` reads the whole file, large for a large workspace).
std::expected<void, std::string> check_full_text(db::Connection& conn);

// The checks above, as the open's check before the scripts run.
std::expected<void, std::string> check_before_migrate(db::Connection& conn);

} // namespace schema

} // namespace quillet::index
