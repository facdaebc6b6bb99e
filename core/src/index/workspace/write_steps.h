// What the index writer's files share: the run of one statement, the
// setting of link targets, and the re-resolution of links after a batch or
// a deletion (see index_writes.h for the steps themselves).
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/workspace/index_writes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::workspace::detail {

inline IndexError sql_error(const db::SqliteError& e) {
    return IndexError::from_database_error(e);
}

// The stem of a lower-cased file name ("n" of "n.md"); empty when the name
// has no extension (a leading "." starts none).
inline std::string_view name_stem(std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(0, dot);
}

// Runs a statement with its arguments bound in order and steps it to the end.
template <class... Args> db::SqlResult<void> run(db::Statement& stmt, const Args&... args) {
    stmt.reset();
    if (auto bound = stmt.bind_all(args...); !bound) {
        return std::unexpected(bound.error());
    }
    if (auto done = stmt.execute(); !done) {
        return std::unexpected(done.error());
    }
    return {};
}

// SQLite's own length of the write-ahead log before a checkpoint, in pages.
inline constexpr int kDefaultCheckpointPages = 1000;
// The longer log the index's writes allow, in pages of the database's size
// (see run_writer.cpp).
int index_checkpoint_pages(db::Connection& conn);

// Points the link with this id at the file with this id.
db::SqlResult<void> set_target(db::Connection& conn, std::int64_t link_id, std::int64_t file_id);
// The targets `targets` holds back and those the batch found, written
// before anything reads or deletes the links they belong to.
db::SqlResult<void> set_held_targets(db::Connection& conn, LinkTargets& targets,
                                     std::vector<LinkTargets::Held>& found);
// Re-resolves the waiting links that the batch's files may satisfy. While
// `targets` holds targets back, those found go to `found` instead of the
// database.
std::expected<void, IndexError> resolve_waiting(db::Connection& conn,
                                                const std::vector<ParsedFile>& batch,
                                                LinkTargets& targets,
                                                std::vector<LinkTargets::Held>& found);
// Moves the wiki links that a new file of the batch answers better than the
// file they point at (see link_rechecks.cpp).
std::expected<void, IndexError> move_to_better_files(db::Connection& conn,
                                                     const std::vector<ParsedFile>& batch,
                                                     const std::vector<bool>& existed,
                                                     LinkTargets* targets,
                                                     std::vector<LinkTargets::Held>& found);
// The links that point at the file at `path`, as waiting links.
db::SqlResult<std::vector<LinkTargets::Waiting>> incoming_links(db::Connection& conn,
                                                                const std::string& path);

// The wiki target that the file at `path` answers by extension alone ("n/"
// for "n/.md"), if any (see link_targets.cpp).
std::optional<std::string_view> bare_extension_target(std::string_view path);
// Keys under which a file can answer a wiki target.
std::vector<std::string> wiki_keys(std::string_view target);

} // namespace quillet::index::workspace::detail
