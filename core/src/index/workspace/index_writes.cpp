#include "index/workspace/index_writes.h"

#include "index/schema.h"
#include "index/text_props.h"
#include "index/workspace/write_steps.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <unordered_set>

namespace quillet::index::workspace {

using namespace detail;

namespace {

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
constexpr const char* kClearImages = "DELETE FROM images WHERE file_id = ?1";
constexpr const char* kClearLinks = "DELETE FROM links WHERE from_file = ?1";
constexpr std::string_view kInsertHeadings =
    "INSERT INTO headings(file_id, level, text, byte_offset) VALUES";
constexpr std::string_view kInsertTags = "INSERT INTO tags(file_id, tag) VALUES";
constexpr std::string_view kInsertImages = "INSERT INTO images(file_id, key) VALUES";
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
            {&out.clear_images, kClearImages},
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

    db::Statement known, upsert, clear_headings, clear_tags, clear_images, clear_links, link,
        section;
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
        for (db::Statement* clear :
             {&sql.clear_headings, &sql.clear_tags, &sql.clear_images, &sql.clear_links}) {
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
    auto images = insert_rows(conn, kInsertImages, 2, std::span(file.image_keys),
                              [&](db::Statement& stmt, int at, const std::string& key) {
                                  return stmt.bind_from(at, file_id, key);
                              });
    if (!images) {
        return std::unexpected(sql_error(images.error()));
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
} // namespace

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

} // namespace quillet::index::workspace
