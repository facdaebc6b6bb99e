#include "index/workspace/index_writes.h"

#include "db/sqlite.h"
#include "index/schema.h"
#include "index/text_props.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <span>
#include <unordered_set>

namespace quillet::index::workspace {

namespace {

IndexError sql_error(const db::SqliteError& e) {
    return IndexError::from_database_error(e);
}

// The stem of a lower-cased file name ("n" of "n.md"); empty when the name
// has no extension (a leading "." starts none).
std::string_view name_stem(std::string_view name) {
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

// Rows of one table go in up to kRowsPerInsert at a time, in one statement:
// SQLite's work for a statement (starting it, opening the table and its
// indexes, closing them again) is then shared by the rows instead of
// repeated for each; the rows and their ids are the same as when inserted
// one by one.
constexpr std::size_t kRowsPerInsert = 16;

// The statement that inserts `rows` rows of `columns` values after `head`
// ("INSERT INTO t(a, b) VALUES"), from the connection's cache.
db::SqlResult<db::Statement> multi_row_insert(db::Connection& conn, std::string_view head,
                                              std::size_t columns, std::size_t rows) {
    std::string sql(head);
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? " (" : ", (";
        for (std::size_t column = 0; column < columns; ++column) {
            sql += column == 0 ? "?" : ", ?";
        }
        sql += ')';
    }
    return conn.prepare_cached(sql);
}

// Inserts `rows` with `bind(statement, first parameter, row)`, which binds
// one row's `columns` values from that parameter on.
template <class Row, class Bind>
db::SqlResult<void> insert_rows(db::Connection& conn, std::string_view head, std::size_t columns,
                                std::span<const Row> rows, Bind bind) {
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
        const std::size_t count = std::min(kRowsPerInsert, rows.size() - first);
        auto stmt = multi_row_insert(conn, head, columns, count);
        if (!stmt) {
            return std::unexpected(stmt.error());
        }
        stmt->reset();
        for (std::size_t k = 0; k < count; ++k) {
            if (auto bound = bind(*stmt, static_cast<int>(k * columns) + 1, rows[first + k]);
                !bound) {
                return std::unexpected(bound.error());
            }
        }
        if (auto done = stmt->execute(); !done) {
            return std::unexpected(done.error());
        }
    }
    return {};
}

bool has_ascii_word(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Deletes a file's full-text rows. `path` is no key of the FTS table, so a
// plain "DELETE FROM fts WHERE path = ?1" reads every row of the table, once
// per file written: quadratic over a first indexing. The full-text index
// finds the rows whose path holds the words of the file's name instead, and
// the equality test keeps exactly the path's own. The name alone, without its
// folders and extension, is the rare part of a path: words such as "md" are
// in every row, and matching them costs four times as much. A name without an
// ASCII letter or digit (which surely makes a word) falls back to the whole
// path, and a path without one to the plain form.
db::SqlResult<void> delete_fts_rows(db::Connection& conn, const std::string& path) {
    std::string_view words = std::string_view(path).substr(path.rfind('/') + 1);
    if (auto dot = words.rfind('.'); dot != std::string_view::npos && dot > 0) {
        words = words.substr(0, dot);
    }
    if (!has_ascii_word(words)) {
        words = path;
    }
    if (!has_ascii_word(words)) {
        auto stmt = conn.prepare_cached("DELETE FROM fts WHERE path = ?1");
        if (!stmt) {
            return std::unexpected(stmt.error());
        }
        return run(*stmt, path);
    }
    std::string phrase = "path : \"";
    for (char c : words) {
        phrase += c;
        if (c == '"') {
            phrase += '"';
        }
    }
    phrase += '"';
    auto stmt = conn.prepare_cached(
        "DELETE FROM fts WHERE rowid IN (SELECT rowid FROM fts WHERE fts MATCH ?1) AND path = ?2");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    return run(*stmt, phrase, path);
}

// Full-text rows are tied to files only by path. A database whose `files`
// was emptied by a schema upgrade may still hold full-text rows; while no
// file is indexed every such row is an orphan, and dropping them all keeps
// the rule that only indexed files have full-text rows.
db::SqlResult<void> drop_orphaned_fts(db::Connection& conn) {
    auto any_file = conn.prepare_cached("SELECT EXISTS(SELECT 1 FROM files)");
    if (!any_file) {
        return std::unexpected(any_file.error());
    }
    auto row = any_file->step();
    if (!row) {
        return std::unexpected(row.error());
    }
    if (any_file->get_int64(0).value_or(1) != 0) {
        return {};
    }
    return conn.exec("DELETE FROM fts");
}

// SQLite checkpoints the write-ahead log after any commit that leaves it
// longer than 1000 pages, syncing the log and the database each time: every
// few batches of a large indexing run. The index's writes let the log grow
// further before a checkpoint. That gives up no safety: the log is still
// synced before its pages are copied into the database, and the index can be
// rebuilt from the documents in any case.
constexpr int kDefaultCheckpointPages = 1000; // SQLite's own setting
constexpr std::int64_t kIndexCheckpointBytes = 64 * 1024 * 1024;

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

class DeferredCheckpoints {
public:
    explicit DeferredCheckpoints(db::Connection& conn) : conn_(conn) {
        conn_.set_wal_autocheckpoint(index_checkpoint_pages(conn_));
    }
    ~DeferredCheckpoints() { conn_.set_wal_autocheckpoint(kDefaultCheckpointPages); }
    DeferredCheckpoints(const DeferredCheckpoints&) = delete;
    DeferredCheckpoints& operator=(const DeferredCheckpoints&) = delete;

private:
    db::Connection& conn_;
};

constexpr const char* kFileKnown = "SELECT 1 FROM files WHERE path = ?1";
constexpr const char* kUpsertFile =
    "INSERT INTO files(path, mtime, size, hash, frontmatter, last_indexed, name_lower) "
    "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6) "
    "ON CONFLICT(path) DO UPDATE SET mtime = excluded.mtime, size = excluded.size, "
    "frontmatter = excluded.frontmatter, last_indexed = excluded.last_indexed, "
    "name_lower = excluded.name_lower RETURNING id";
constexpr const char* kClearHeadings = "DELETE FROM headings WHERE file_id = ?1";
constexpr const char* kClearTags = "DELETE FROM tags WHERE file_id = ?1";
constexpr const char* kClearLinks = "DELETE FROM links WHERE from_file = ?1";
constexpr std::string_view kInsertHeadings =
    "INSERT INTO headings(file_id, level, text, byte_offset) VALUES";
constexpr std::string_view kInsertTags = "INSERT INTO tags(file_id, tag) VALUES";
constexpr const char* kInsertLink =
    "INSERT INTO links(from_file, to_file, to_target, anchor, line, kind, utf16_offset, context) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kInsertSection =
    "INSERT INTO fts(path, heading, body, offset_utf16) VALUES (?1, ?2, ?3, ?4)";

// The statements of one batch, taken from the connection's cache once and
// used for every file and row of the batch.
class BatchStatements {
public:
    static db::SqlResult<BatchStatements> prepare(db::Connection& conn) {
        BatchStatements out;
        const std::pair<db::Statement*, const char*> all[] = {
            {&out.known, kFileKnown},
            {&out.upsert, kUpsertFile},
            {&out.clear_headings, kClearHeadings},
            {&out.clear_tags, kClearTags},
            {&out.clear_links, kClearLinks},
            {&out.link, kInsertLink},
            {&out.section, kInsertSection},
        };
        for (auto [stmt, sql] : all) {
            auto prepared = conn.prepare_cached(sql);
            if (!prepared) {
                return std::unexpected(prepared.error());
            }
            *stmt = std::move(*prepared);
        }
        return out;
    }

    db::Statement known, upsert, clear_headings, clear_tags, clear_links, link, section;
};

// Writes a file's row and the rows tied to it by id; its full-text rows are
// written later (see write_sections). Returns whether the file had a row.
std::expected<bool, IndexError> write_file(db::Connection& conn, BatchStatements& sql,
                                           const ParsedFile& file, const util::Clock& clock,
                                           LinkTargets* targets) {
    // A file without a row has nothing to clear: every write and deletion
    // keeps a file's rows and its full-text rows together (see
    // drop_orphaned_fts), and the full-text delete is the costly one.
    sql.known.reset();
    if (auto bound = sql.known.bind(1, file.path); !bound) {
        return std::unexpected(sql_error(bound.error()));
    }
    auto known = sql.known.step();
    if (!known) {
        return std::unexpected(sql_error(known.error()));
    }
    const bool existed = *known;
    sql.known.reset();

    std::int64_t file_id = 0;
    {
        auto& upsert = sql.upsert;
        upsert.reset();
        auto bound = upsert.bind_all(file.path, file.mtime, static_cast<std::int64_t>(file.size),
                                     file.front_matter, clock.now_ms(), name_lower(file.path));
        if (!bound) {
            return std::unexpected(sql_error(bound.error()));
        }
        auto row = upsert.step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            return std::unexpected(IndexError::Message{"file upsert returned no id"});
        }
        auto id = upsert.get_int64(0);
        if (!id) {
            return std::unexpected(sql_error(id.error()));
        }
        file_id = *id;
        if (auto rest = upsert.execute(); !rest) {
            return std::unexpected(sql_error(rest.error()));
        }
    }
    if (targets != nullptr) {
        targets->add_file(file_id, file.path);
    }

    if (existed && targets != nullptr) {
        targets->drop_waiting_from(file.path);
    }
    if (existed) {
        for (db::Statement* clear : {&sql.clear_headings, &sql.clear_tags, &sql.clear_links}) {
            if (auto done = run(*clear, file_id); !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    auto headings = insert_rows(conn, kInsertHeadings, 4, std::span(file.headings),
                                [&](db::Statement& stmt, int at, const ParsedHeading& heading) {
                                    return stmt.bind_from(
                                        at, file_id, std::int64_t{heading.level}, heading.text,
                                        static_cast<std::int64_t>(heading.byte_offset));
                                });
    if (!headings) {
        return std::unexpected(sql_error(headings.error()));
    }
    auto tags = insert_rows(conn, kInsertTags, 2, std::span(file.tags),
                            [&](db::Statement& stmt, int at, const std::string& tag) {
                                return stmt.bind_from(at, file_id, tag);
                            });
    if (!tags) {
        return std::unexpected(sql_error(tags.error()));
    }
    for (const auto& link : file.links) {
        auto resolved = targets != nullptr
                            ? links::resolve_target(*targets, file.path, link.kind, link.target)
                            : links::resolve_target(conn, file.path, link.kind, link.target);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const std::optional<std::int64_t> target_id = *resolved;
        auto& stmt = sql.link;
        stmt.reset();
        auto bound =
            stmt.bind_all(file_id, std::int64_t{0}, link.target, link.anchor,
                          static_cast<std::int64_t>(link.line), links::to_string(link.kind),
                          static_cast<std::int64_t>(link.utf16_start), link.context);
        if (bound) {
            bound = target_id ? stmt.bind(2, *target_id) : stmt.bind_null(2);
        }
        if (!bound) {
            return std::unexpected(sql_error(bound.error()));
        }
        if (auto done = stmt.execute(); !done) {
            return std::unexpected(sql_error(done.error()));
        }
        if (!target_id && targets != nullptr) {
            targets->add_waiting({conn.last_insert_rowid(), file.path, link.kind, link.target});
        }
    }
    return existed;
}

// The batch's full-text rows, after every other write of the batch. FTS5
// writes its pending rows out as a new segment whenever a statement opens a
// savepoint, which upserts and foreign-key checked writes do; written between
// such statements, every file's sections would become a segment of their own
// (and the merging of them the larger part of indexing). Here they stay
// pending until the commit. The old rows of rewritten files go first; the new
// rows keep the order of the batch, so rowids grow in the same order as when
// each file is replaced in turn. A path that comes twice keeps its last rows.
std::expected<void, IndexError> write_sections(db::Connection& conn, BatchStatements& sql,
                                               const std::vector<ParsedFile>& batch,
                                               const std::vector<bool>& existed) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (existed[i]) {
            if (auto cleared = delete_fts_rows(conn, batch[i].path); !cleared) {
                return std::unexpected(sql_error(cleared.error()));
            }
        }
    }
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        last[batch[i].path] = i;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const ParsedFile& file = batch[i];
        if (last[file.path] != i) {
            continue;
        }
        const SearchTokens* tokens =
            file.tokens && file.tokens->sections.size() == file.sections.size() ? &*file.tokens
                                                                                : nullptr;
        for (std::size_t k = 0; k < file.sections.size(); ++k) {
            const ParsedSection& section = file.sections[k];
            // The columns in the order FTS5 tokenizes them; the replay reads
            // them, so it is declared after them and ends first.
            std::array<const db::Fts5Tokens*, 3> columns{};
            std::optional<db::Fts5TokenReplay> replay;
            if (tokens != nullptr) {
                columns = {&tokens->path, &tokens->sections[k].first, &tokens->sections[k].second};
                replay.emplace(FTS_TOKENIZER_ARGUMENTS, columns);
            }
            if (auto done = run(sql.section, file.path, section.heading, section.body,
                                static_cast<std::int64_t>(section.offset.value_or(0)));
                !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    return {};
}

db::SqlResult<void> set_target(db::Connection& conn, std::int64_t link_id, std::int64_t file_id) {
    auto stmt = conn.prepare_cached("UPDATE links SET to_file = ?1 WHERE id = ?2");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    return run(*stmt, file_id, link_id);
}

// Sets the targets of `held` (link id, file id) in link order, a page of
// the links table after the other, and empties it.
db::SqlResult<void> set_targets(db::Connection& conn, std::vector<LinkTargets::Held>& held) {
    std::sort(held.begin(), held.end());
    for (const auto& [link, file] : held) {
        if (auto set = set_target(conn, link, file); !set) {
            return set;
        }
    }
    held.clear();
    return {};
}

// The targets `targets` holds back and those the batch found, written
// before anything reads or deletes the links they belong to.
db::SqlResult<void> set_held_targets(db::Connection& conn, LinkTargets& targets,
                                     std::vector<LinkTargets::Held>& found) {
    auto held = targets.take_held();
    held.insert(held.end(), found.begin(), found.end());
    found.clear();
    return set_targets(conn, held);
}

// Re-resolves the waiting links that the batch's files may satisfy. While
// `targets` holds targets back, those found go to `found` instead of the
// database.
std::expected<void, IndexError> resolve_waiting(db::Connection& conn,
                                                const std::vector<ParsedFile>& batch,
                                                LinkTargets& targets,
                                                std::vector<LinkTargets::Held>& found) {
    // After a load every waiting link gets a look; otherwise only the
    // candidates of the batch's files.
    std::vector<LinkTargets::Waiting> candidates = targets.take_rechecks();
    for (const auto& file : batch) {
        for (auto& link : targets.take_candidates(file.path)) {
            candidates.push_back(std::move(link));
        }
    }
    for (auto& link : candidates) {
        auto resolved = links::resolve_target(targets, link.from_path, link.kind, link.target);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        if (!*resolved) {
            targets.add_waiting(std::move(link));
            continue;
        }
        if (targets.holding()) {
            found.emplace_back(link.id, **resolved);
        } else if (auto set = set_target(conn, link.id, **resolved); !set) {
            return std::unexpected(sql_error(set.error()));
        }
    }
    return {};
}

// The components of a "/"-separated path, empty ones dropped.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// A wiki target whose text after its last "/" is empty, "." or ".." ("n/",
// "n/.") names by extension a file whose whole name is that text and the
// extension ("n/.md", "n/..md"): a name that shares nothing with the
// target's own. The target that the file at `path` answers so, if any.
std::optional<std::string_view> bare_extension_target(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::string_view ext : links::kWikiExtensions) {
        if (name.size() <= ext.size() || !name.ends_with(ext) ||
            name[name.size() - ext.size() - 1] != '.') {
            continue;
        }
        const std::string_view rest = name.substr(0, name.size() - ext.size() - 1);
        const std::string_view target = path.substr(0, path.size() - ext.size() - 1);
        if ((rest.empty() || rest == "." || rest == "..") && !target.empty()) {
            return target;
        }
    }
    return std::nullopt;
}

// Keys under which a file can answer a wiki target: the lower-cased stem and
// the lower-cased whole last component of the target (a file named target +
// extension), or the target itself when it has no usable last component;
// for a target that names files by extension only (see
// bare_extension_target), their exact paths. More keys than needed only cost
// a lookup.
std::vector<std::string> wiki_keys(std::string_view target) {
    std::string_view t = text::trim_white_space(target);
    while (!t.empty() && t.front() == '/') {
        t.remove_prefix(1);
    }
    std::vector<std::string> keys;
    const std::string_view after_slash = t.substr(t.rfind('/') + 1);
    if (!t.empty() && (after_slash.empty() || after_slash == "." || after_slash == "..")) {
        for (std::string_view ext : links::kWikiExtensions) {
            keys.push_back(std::string(t).append(".").append(ext));
        }
    }
    auto parts = components(t);
    if (parts.empty() || parts.back() == "." || parts.back() == "..") {
        keys.push_back(text::to_lower_full(t));
        return keys;
    }
    std::string_view last = parts.back();
    keys.push_back(text::to_lower_full(last));
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        keys.push_back(text::to_lower_full(last.substr(0, dot)));
    }
    return keys;
}

// The links of a bound statement's rows (id, source path, target, kind), as
// waiting links.
db::SqlResult<std::vector<LinkTargets::Waiting>> read_links(db::Statement& stmt) {
    std::vector<LinkTargets::Waiting> out;
    for (;;) {
        auto row = stmt.step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return out;
        }
        if (auto kind = links::link_kind_from(stmt.bytes(3))) {
            out.push_back({stmt.get_int64(0).value_or(0), stmt.bytes(1), *kind, stmt.bytes(2)});
        }
    }
}

// The links that point at the file at `path`, as waiting links.
db::SqlResult<std::vector<LinkTargets::Waiting>> incoming_links(db::Connection& conn,
                                                                const std::string& path) {
    auto stmt =
        conn.prepare_cached("SELECT links.id, src.path, links.to_target, links.kind FROM links "
                            "JOIN files AS src ON src.id = links.from_file "
                            "WHERE links.to_file = (SELECT id FROM files WHERE path = ?1)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    stmt->reset();
    if (auto bound = stmt->bind(1, path); !bound) {
        return std::unexpected(bound.error());
    }
    return read_links(*stmt);
}

// The ids of `stmt`'s rows (column 0), added to `out`.
db::SqlResult<void> append_ids(db::Statement& stmt, std::vector<std::int64_t>& out) {
    auto ids = db::collect_rows(stmt, [](const db::Statement& row) { return row.get_int64(0); });
    if (!ids) {
        return std::unexpected(ids.error());
    }
    out.insert(out.end(), ids->begin(), ids->end());
    return {};
}

// LinkTargets::rivals, asked of the database: the other files named as the
// file at `path`, as its name's stem, or as its name with an extension (the
// last a little wider: any name that starts with it and a "."), and those
// of its bare-extension target.
db::SqlResult<std::vector<std::int64_t>> rivals_in_db(db::Connection& conn,
                                                      const std::string& path) {
    std::vector<std::int64_t> out;
    const std::string name = name_lower(path);
    if (name.empty()) {
        return out;
    }
    auto named = conn.prepare_cached("SELECT id FROM files WHERE name_lower = ?1 AND path <> ?2");
    if (!named) {
        return std::unexpected(named.error());
    }
    std::vector<std::string> keys = {name, std::string(name_stem(name))};
    if (const auto target = bare_extension_target(path)) {
        keys.push_back(links::wiki_name_key(*target));
        auto exact = conn.prepare_cached("SELECT id FROM files WHERE path = ?1 AND path <> ?2");
        if (!exact) {
            return std::unexpected(exact.error());
        }
        for (std::string_view ext : links::kWikiExtensions) {
            exact->reset();
            if (auto bound = exact->bind_all(std::string(*target).append(".").append(ext), path);
                !bound) {
                return std::unexpected(bound.error());
            }
            if (auto read = append_ids(*exact, out); !read) {
                return std::unexpected(read.error());
            }
        }
    }
    for (std::string_view key : keys) {
        if (key.empty()) {
            continue;
        }
        named->reset();
        if (auto bound = named->bind_all(key, path); !bound) {
            return std::unexpected(bound.error());
        }
        if (auto read = append_ids(*named, out); !read) {
            return std::unexpected(read.error());
        }
    }
    auto dotted = conn.prepare_cached(
        "SELECT id FROM files WHERE name_lower >= ?1 AND name_lower < ?2 AND path <> ?3");
    if (!dotted) {
        return std::unexpected(dotted.error());
    }
    dotted->reset();
    // "/" follows "." in byte order, and no name holds it.
    if (auto bound = dotted->bind_all(name + ".", name + "/", path); !bound) {
        return std::unexpected(bound.error());
    }
    if (auto read = append_ids(*dotted, out); !read) {
        return std::unexpected(read.error());
    }
    return out;
}

// The wiki links resolved to the file with this id.
db::SqlResult<std::vector<LinkTargets::Waiting>> wiki_links_into(db::Connection& conn,
                                                                 std::int64_t file_id) {
    auto stmt =
        conn.prepare_cached("SELECT links.id, src.path, links.to_target, links.kind FROM links "
                            "JOIN files AS src ON src.id = links.from_file "
                            "WHERE links.to_file = ?1 AND links.kind = 'wiki'");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    stmt->reset();
    if (auto bound = stmt->bind(1, file_id); !bound) {
        return std::unexpected(bound.error());
    }
    return read_links(*stmt);
}

// A wiki link resolved while the best file it names was not yet written
// points at another file; when that file comes, the link must move to it.
// Only links into the rivals of the batch's new files can move (see
// LinkTargets::rivals); each is resolved again against every file, and
// moved when the answer changed. A rewritten file keeps its path and id,
// so it takes over no link.
std::expected<void, IndexError> move_to_better_files(db::Connection& conn,
                                                     const std::vector<ParsedFile>& batch,
                                                     const std::vector<bool>& existed,
                                                     LinkTargets* targets,
                                                     std::vector<LinkTargets::Held>& found) {
    std::vector<std::int64_t> rivals;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (existed[i]) {
            continue;
        }
        if (targets != nullptr) {
            auto found = targets->rivals(batch[i].path);
            rivals.insert(rivals.end(), found.begin(), found.end());
        } else {
            auto found = rivals_in_db(conn, batch[i].path);
            if (!found) {
                return std::unexpected(sql_error(found.error()));
            }
            rivals.insert(rivals.end(), found->begin(), found->end());
        }
    }
    if (rivals.empty()) {
        return {};
    }
    std::sort(rivals.begin(), rivals.end());
    rivals.erase(std::unique(rivals.begin(), rivals.end()), rivals.end());
    // The links into the rivals are read from the table.
    if (targets != nullptr) {
        if (auto set = set_held_targets(conn, *targets, found); !set) {
            return std::unexpected(sql_error(set.error()));
        }
    }
    links::DbFiles db_files(conn);
    links::FileLookup& files =
        targets != nullptr ? static_cast<links::FileLookup&>(*targets) : db_files;
    // A wiki link's answer depends only on its target and its file's folder,
    // and a shared name is mostly linked the same way from many files.
    std::map<std::pair<std::string, std::string>, std::optional<std::int64_t>, std::less<>> answers;
    for (std::int64_t rival : rivals) {
        auto into = wiki_links_into(conn, rival);
        if (!into) {
            return std::unexpected(sql_error(into.error()));
        }
        for (auto& link : *into) {
            const auto slash = link.from_path.rfind('/');
            std::pair<std::string, std::string> key{
                slash == std::string::npos ? std::string() : link.from_path.substr(0, slash),
                std::move(link.target)};
            auto answer = answers.find(key);
            if (answer == answers.end()) {
                auto resolved = links::resolve_wiki(files, link.from_path, key.second);
                if (!resolved) {
                    return std::unexpected(resolved.error());
                }
                answer = answers.emplace(std::move(key), *resolved).first;
            }
            if (!answer->second || *answer->second == rival) {
                continue;
            }
            if (auto set = set_target(conn, link.id, *answer->second); !set) {
                return std::unexpected(sql_error(set.error()));
            }
        }
    }
    return {};
}

// The targets kept between runs, by database file, with the pool they were
// made on.
struct Kept {
    std::weak_ptr<db::Pool> pool;
    LinkTargets targets;
};
std::mutex kept_mutex;
std::unordered_map<std::string, Kept>& kept_targets() {
    static auto* kept = new std::unordered_map<std::string, Kept>();
    return *kept;
}

} // namespace

std::optional<LinkTargets> take_kept_targets(const db::PoolHandle& pool) {
    std::lock_guard lock(kept_mutex);
    auto node = kept_targets().extract(pool->path());
    if (node.empty() || node.mapped().pool.lock() != pool) {
        return std::nullopt;
    }
    return std::move(node.mapped().targets);
}

void keep_targets(const db::PoolHandle& pool, LinkTargets targets) {
    std::lock_guard lock(kept_mutex);
    auto& kept = kept_targets();
    std::erase_if(kept, [](const auto& entry) { return entry.second.pool.expired(); });
    kept.insert_or_assign(pool->path(), Kept{pool, std::move(targets)});
}

std::expected<KnownStamps, IndexError> load_known(const db::PoolHandle& pool) {
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    KnownStamps known;
    // Room for every row up front: growing the table rehashes it a dozen times.
    if (auto count = (*conn)->prepare("SELECT COUNT(*) FROM files");
        count && count->step().value_or(false)) {
        known.reserve(
            static_cast<std::size_t>(std::max<std::int64_t>(0, count->get_int64(0).value_or(0))));
    }
    auto stmt = (*conn)->prepare("SELECT path, mtime, size FROM files");
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    for (;;) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            break;
        }
        auto mtime = stmt->get_int64(1);
        auto size = stmt->get_int64(2);
        if (!mtime || !size) {
            return std::unexpected(sql_error(!mtime ? mtime.error() : size.error()));
        }
        known.insert_or_assign(stmt->bytes(0), std::pair{*mtime, *size});
    }
    return known;
}

std::optional<SearchTokens> search_tokens(const ParsedFile& file) {
    thread_local std::optional<db::Fts5TokenSource> source =
        []() -> std::optional<db::Fts5TokenSource> {
        auto made =
            db::Fts5TokenSource::open(FTS_TOKENIZER, {std::string(FTS_TOKENIZER_ARGUMENTS)});
        if (!made) {
            return std::nullopt;
        }
        return std::move(*made);
    }();
    if (!source) {
        return std::nullopt;
    }
    SearchTokens out;
    auto path = source->tokenize(file.path);
    if (!path) {
        return std::nullopt;
    }
    out.path = std::move(*path);
    out.sections.reserve(file.sections.size());
    for (const auto& section : file.sections) {
        auto heading = source->tokenize(section.heading);
        auto body = source->tokenize(section.body);
        if (!heading || !body) {
            return std::nullopt;
        }
        out.sections.emplace_back(std::move(*heading), std::move(*body));
    }
    return out;
}

std::expected<std::size_t, IndexError> write_batch(const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock, LinkTargets* targets) {
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    DeferredCheckpoints checkpoints(conn->get());
    return write_batch(conn->get(), pool, batch, clock, targets);
}

std::expected<std::size_t, IndexError> write_batch(db::Connection& conn, const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock, LinkTargets* targets) {
    (void)take_kept_targets(pool); // stale once this batch is written
    // IMMEDIATE: the write lock is taken before anything is read, so a batch
    // never fails half-way because another connection wrote meanwhile.
    auto tx = db::Transaction::immediate(conn);
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    if (auto dropped = drop_orphaned_fts(conn); !dropped) {
        return std::unexpected(sql_error(dropped.error()));
    }
    auto sql = BatchStatements::prepare(conn);
    if (!sql) {
        return std::unexpected(sql_error(sql.error()));
    }
    // A file written again loses its links, and the ids of deleted links
    // are handed out again: held targets must be in the table first.
    std::vector<LinkTargets::Held> found;
    if (targets != nullptr && targets->holds_any() &&
        std::any_of(batch.begin(), batch.end(), [&](const ParsedFile& file) {
            return targets->id_of(file.path).value_or(std::nullopt).has_value();
        })) {
        if (auto set = set_held_targets(conn, *targets, found); !set) {
            return std::unexpected(sql_error(set.error()));
        }
    }
    std::vector<bool> existed;
    existed.reserve(batch.size());
    for (const auto& file : batch) {
        auto written = write_file(conn, *sql, file, clock, targets);
        if (!written) {
            return std::unexpected(written.error()); // the transaction rolls back
        }
        existed.push_back(*written);
    }
    auto resolved = targets != nullptr ? resolve_waiting(conn, batch, *targets, found)
                                       : links::resolve_unresolved(conn);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (auto moved = move_to_better_files(conn, batch, existed, targets, found); !moved) {
        return std::unexpected(moved.error());
    }
    if (auto sections = write_sections(conn, *sql, batch, existed); !sections) {
        return std::unexpected(sections.error());
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sql_error(committed.error()));
    }
    // Only targets of committed links and files are held.
    if (targets != nullptr) {
        targets->hold(std::move(found));
    }
    return batch.size();
}

std::expected<void, IndexError> delete_paths(const db::PoolHandle& pool,
                                             const std::vector<std::string>& paths) {
    // Kept targets follow the deletion and go back only once it is committed.
    std::optional<LinkTargets> targets = take_kept_targets(pool);
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    DeferredCheckpoints checkpoints(conn->get());
    auto tx = db::Transaction::immediate(conn->get());
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    std::vector<LinkTargets::Waiting> unhooked;
    for (const auto& path : paths) {
        auto incoming = incoming_links(conn->get(), path);
        if (!incoming) {
            return std::unexpected(sql_error(incoming.error()));
        }
        unhooked.insert(unhooked.end(), std::make_move_iterator(incoming->begin()),
                        std::make_move_iterator(incoming->end()));
        if (targets) {
            targets->remove_file(path);
        }
        if (auto cleared = delete_fts_rows(conn->get(), path); !cleared) {
            return std::unexpected(sql_error(cleared.error()));
        }
        auto stmt = (*conn)->prepare_cached("DELETE FROM files WHERE path = ?1");
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        if (auto done = run(*stmt, path); !done) {
            return std::unexpected(sql_error(done.error()));
        }
    }
    // The links of deleted files went with them; the others may name
    // another file now.
    std::unordered_set<std::string_view> gone(paths.begin(), paths.end());
    links::DbFiles db_files(conn->get());
    links::FileLookup& files = targets ? static_cast<links::FileLookup&>(*targets) : db_files;
    for (auto& link : unhooked) {
        if (gone.contains(link.from_path)) {
            continue;
        }
        auto resolved = links::resolve_target(files, link.from_path, link.kind, link.target);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        if (*resolved) {
            if (auto set = set_target(conn->get(), link.id, **resolved); !set) {
                return std::unexpected(sql_error(set.error()));
            }
        } else if (targets) {
            targets->add_waiting(std::move(link));
        }
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sql_error(committed.error()));
    }
    if (targets) {
        keep_targets(pool, std::move(*targets));
    }
    return {};
}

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

void emit(const std::optional<ProgressSender>& progress, std::uint64_t done, std::uint64_t total,
          std::optional<std::string> current) {
    if (!progress) {
        return;
    }
    (void)progress->try_send(IndexProgress{done, total, std::move(current)});
}

IndexError join_error(const runtime::JoinError& error) {
    return IndexError::Message{"index task failed: " + error.to_string()};
}

std::expected<LinkTargets, IndexError> LinkTargets::load(db::Connection& conn) {
    LinkTargets targets;
    auto files = conn.prepare("SELECT id, path, name_lower FROM files");
    if (!files) {
        return std::unexpected(sql_error(files.error()));
    }
    for (;;) {
        auto row = files->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            break;
        }
        auto id = files->get_int64(0);
        if (!id) {
            return std::unexpected(sql_error(id.error()));
        }
        std::string path = files->bytes(1);
        targets.ids_.insert_or_assign(path, *id);
        if (files->column_type(2) == SQLITE_TEXT) {
            targets.add_named(files->bytes(2), *id, path);
        }
    }
    auto pending = conn.prepare("SELECT links.id, files.path, links.to_target, links.kind "
                                "FROM links JOIN files ON files.id = links.from_file "
                                "WHERE links.to_file IS NULL");
    if (!pending) {
        return std::unexpected(sql_error(pending.error()));
    }
    for (;;) {
        auto row = pending->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            break;
        }
        auto kind = links::link_kind_from(pending->bytes(3));
        if (!kind) {
            continue; // an unknown kind is never resolved
        }
        targets.add_waiting(
            {pending->get_int64(0).value_or(0), pending->bytes(1), *kind, pending->bytes(2)});
    }
    targets.first_pass_ = true;
    return targets;
}

void LinkTargets::add_file(std::int64_t id, std::string_view path) {
    if (auto [it, added] = ids_.try_emplace(std::string(path), id); added) {
        add_named(name_lower(path), id, path);
    }
}

void LinkTargets::add_named(std::string_view name_lower, std::int64_t id, std::string_view path) {
    auto add = [&](TextMap<std::vector<Named>>& map, std::string_view key) {
        auto it = map.find(key);
        if (it == map.end()) {
            it = map.try_emplace(std::string(key)).first;
        }
        it->second.push_back({id, std::string(path)});
    };
    add(names_, name_lower);
    if (auto stem = name_stem(name_lower); !stem.empty()) {
        add(dotted_, stem);
    }
}

std::vector<std::int64_t> LinkTargets::rivals(std::string_view path) const {
    std::vector<std::int64_t> out;
    const std::string name = name_lower(path);
    if (name.empty()) {
        return out;
    }
    auto add = [&](const TextMap<std::vector<Named>>& map, std::string_view key) {
        if (auto it = map.find(key); it != map.end()) {
            for (const Named& file : it->second) {
                if (file.path != path) {
                    out.push_back(file.id);
                }
            }
        }
    };
    add(names_, name);
    if (auto stem = name_stem(name); !stem.empty()) {
        add(names_, stem);
    }
    add(dotted_, name);
    // A target such as "n/" names this file by its extension, before the
    // target's other extensions and the files of its name.
    if (const auto target = bare_extension_target(path)) {
        for (std::string_view ext : links::kWikiExtensions) {
            const std::string other = std::string(*target).append(".").append(ext);
            if (auto id = ids_.find(other); id != ids_.end() && other != path) {
                out.push_back(id->second);
            }
        }
        add(names_, links::wiki_name_key(*target));
    }
    return out;
}

links::IndexResult<std::optional<std::int64_t>> LinkTargets::id_of(std::string_view path) {
    auto it = ids_.find(path);
    return it == ids_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

links::IndexResult<std::span<const LinkTargets::Named>>
LinkTargets::named(std::string_view name_lower) {
    auto it = names_.find(name_lower);
    return it == names_.end() ? std::span<const Named>() : std::span<const Named>(it->second);
}

namespace {

// The keys under which a waiting link is filed.
std::vector<std::string> waiting_keys(const LinkTargets::Waiting& link) {
    if (link.kind == links::LinkKind::Relative) {
        return {links::join_relative(link.from_path, link.target)};
    }
    return wiki_keys(link.target);
}

void sort_by_id(std::vector<LinkTargets::Waiting>& links) {
    std::sort(
        links.begin(), links.end(),
        [](const LinkTargets::Waiting& a, const LinkTargets::Waiting& b) { return a.id < b.id; });
}

} // namespace

void LinkTargets::add_waiting(Waiting link) {
    const std::int64_t id = link.id;
    // A link row's id can be handed out again once the row is deleted (a
    // rewritten file's links are deleted and inserted anew), so the newer
    // link replaces a waiting one with its id.
    if (auto old = waiting_.find(id); old != waiting_.end()) {
        unfile(old->second);
        waiting_.erase(old);
    }
    for (auto& key : waiting_keys(link)) {
        waiting_keys_.emplace(std::move(key), id);
    }
    auto from = waiting_from_.find(link.from_path);
    if (from == waiting_from_.end()) {
        from = waiting_from_.try_emplace(link.from_path).first;
    }
    from->second.push_back(id);
    waiting_.emplace(id, std::move(link));
}

void LinkTargets::unfile(const Waiting& link) {
    for (const auto& key : waiting_keys(link)) {
        auto [first, last] = waiting_keys_.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second == link.id) {
                waiting_keys_.erase(it);
                break;
            }
        }
    }
    if (auto from = waiting_from_.find(link.from_path); from != waiting_from_.end()) {
        std::erase(from->second, link.id);
        if (from->second.empty()) {
            waiting_from_.erase(from);
        }
    }
}

void LinkTargets::drop_waiting_from(std::string_view path) {
    auto from = waiting_from_.find(path);
    if (from == waiting_from_.end()) {
        return;
    }
    std::vector<std::int64_t> ids = std::move(from->second);
    waiting_from_.erase(from);
    for (std::int64_t id : ids) {
        if (auto link = waiting_.find(id); link != waiting_.end()) {
            unfile(link->second);
            waiting_.erase(link);
        }
    }
}

void LinkTargets::remove_file(std::string_view path) {
    drop_waiting_from(path);
    auto id = ids_.find(path);
    if (id == ids_.end()) {
        return;
    }
    ids_.erase(id);
    auto forget = [&](TextMap<std::vector<Named>>& map, std::string_view key) {
        if (auto named = map.find(key); named != map.end()) {
            std::erase_if(named->second, [&](const Named& n) { return n.path == path; });
            if (named->second.empty()) {
                map.erase(named);
            }
        }
    };
    const std::string name = name_lower(path);
    forget(names_, name);
    if (auto stem = name_stem(name); !stem.empty()) {
        forget(dotted_, stem);
    }
}

void LinkTargets::hold(std::vector<Held> found) {
    if (held_.empty()) {
        held_ = std::move(found);
    } else {
        held_.insert(held_.end(), found.begin(), found.end());
    }
}

std::vector<LinkTargets::Held> LinkTargets::take_held() {
    return std::exchange(held_, {});
}

std::vector<LinkTargets::Waiting> LinkTargets::take_rechecks() {
    std::vector<Waiting> out;
    if (!first_pass_) {
        return out;
    }
    first_pass_ = false;
    out.reserve(waiting_.size());
    for (auto& [id, link] : waiting_) {
        out.push_back(std::move(link));
    }
    waiting_.clear();
    waiting_keys_.clear();
    waiting_from_.clear();
    sort_by_id(out);
    return out;
}

std::vector<LinkTargets::Waiting> LinkTargets::take_candidates(std::string_view path) {
    std::vector<Waiting> out;
    for (const std::string& key : {std::string(path), name_lower(path)}) {
        auto [first, last] = waiting_keys_.equal_range(key);
        std::vector<std::int64_t> ids;
        for (auto it = first; it != last; ++it) {
            ids.push_back(it->second);
        }
        for (std::int64_t id : ids) {
            if (auto link = waiting_.find(id); link != waiting_.end()) {
                unfile(link->second);
                out.push_back(std::move(link->second));
                waiting_.erase(link);
            }
        }
    }
    sort_by_id(out);
    return out;
}

std::vector<LinkTargets::Waiting> LinkTargets::waiting_links() const {
    std::vector<Waiting> out;
    out.reserve(waiting_.size());
    for (const auto& [id, link] : waiting_) {
        out.push_back(link);
    }
    sort_by_id(out);
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> LinkTargets::files() const {
    std::vector<std::pair<std::string, std::int64_t>> out(ids_.begin(), ids_.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quillet::index::workspace
