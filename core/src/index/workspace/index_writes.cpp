#include "index/workspace/index_writes.h"

#include "db/sqlite.h"

namespace quillet::index::workspace {

namespace {

IndexError sql_error(const db::SqliteError& e) {
    return IndexError::from_database_error(e);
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

constexpr const char* kUpsertFile =
    "INSERT INTO files(path, mtime, size, hash, frontmatter, last_indexed, name_lower) "
    "VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6) "
    "ON CONFLICT(path) DO UPDATE SET mtime = excluded.mtime, size = excluded.size, "
    "frontmatter = excluded.frontmatter, last_indexed = excluded.last_indexed, "
    "name_lower = excluded.name_lower RETURNING id";
constexpr const char* kInsertLink =
    "INSERT INTO links(from_file, to_file, to_target, anchor, line, kind, utf16_offset, context) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::expected<void, IndexError> write_file(db::Connection& conn, const ParsedFile& file,
                                           const util::Clock& clock) {
    std::int64_t file_id = 0;
    {
        auto upsert = conn.prepare_cached(kUpsertFile);
        if (!upsert) {
            return std::unexpected(sql_error(upsert.error()));
        }
        auto bound = upsert->bind_all(file.path, file.mtime, static_cast<std::int64_t>(file.size),
                                      file.front_matter, clock.now_ms(), name_lower(file.path));
        if (!bound) {
            return std::unexpected(sql_error(bound.error()));
        }
        auto row = upsert->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            return std::unexpected(IndexError::Message{"file upsert returned no id"});
        }
        auto id = upsert->get_int64(0);
        if (!id) {
            return std::unexpected(sql_error(id.error()));
        }
        file_id = *id;
        if (auto rest = upsert->execute(); !rest) {
            return std::unexpected(sql_error(rest.error()));
        }
    }

    static constexpr const char* kClears[] = {
        "DELETE FROM headings WHERE file_id = ?1",
        "DELETE FROM tags WHERE file_id = ?1",
        "DELETE FROM links WHERE from_file = ?1",
    };
    for (const char* sql : kClears) {
        auto stmt = conn.prepare_cached(sql);
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        if (auto done = run(*stmt, file_id); !done) {
            return std::unexpected(sql_error(done.error()));
        }
    }
    {
        auto stmt = conn.prepare_cached("DELETE FROM fts WHERE path = ?1");
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        if (auto done = run(*stmt, file.path); !done) {
            return std::unexpected(sql_error(done.error()));
        }
    }

    if (!file.headings.empty()) {
        auto stmt = conn.prepare_cached(
            "INSERT INTO headings(file_id, level, text, byte_offset) VALUES (?1, ?2, ?3, ?4)");
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        for (const auto& heading : file.headings) {
            if (auto done = run(*stmt, file_id, std::int64_t{heading.level}, heading.text,
                                static_cast<std::int64_t>(heading.byte_offset));
                !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    if (!file.sections.empty()) {
        auto stmt = conn.prepare_cached(
            "INSERT INTO fts(path, heading, body, offset_utf16) VALUES (?1, ?2, ?3, ?4)");
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        for (const auto& section : file.sections) {
            if (auto done = run(*stmt, file.path, section.heading, section.body,
                                static_cast<std::int64_t>(section.offset.value_or(0)));
                !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    if (!file.tags.empty()) {
        auto stmt = conn.prepare_cached("INSERT INTO tags(file_id, tag) VALUES (?1, ?2)");
        if (!stmt) {
            return std::unexpected(sql_error(stmt.error()));
        }
        for (const auto& tag : file.tags) {
            if (auto done = run(*stmt, file_id, tag); !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    if (!file.links.empty()) {
        for (const auto& link : file.links) {
            auto target = links::resolve_target(conn, file.path, link.kind, link.target);
            if (!target) {
                return std::unexpected(target.error());
            }
            auto stmt = conn.prepare_cached(kInsertLink);
            if (!stmt) {
                return std::unexpected(sql_error(stmt.error()));
            }
            auto bound = stmt->bind_all(file_id, std::int64_t{0}, link.target, link.anchor,
                                        static_cast<std::int64_t>(link.line),
                                        link.kind == links::LinkKind::Wiki ? "wiki" : "relative",
                                        static_cast<std::int64_t>(link.utf16_start), link.context);
            if (bound && !*target) {
                bound = stmt->bind_null(2);
            } else if (bound) {
                bound = stmt->bind(2, **target);
            }
            if (!bound) {
                return std::unexpected(sql_error(bound.error()));
            }
            if (auto done = stmt->execute(); !done) {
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
    auto stmt = (*conn)->prepare("SELECT path, mtime, size FROM files");
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    KnownStamps known;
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

std::expected<std::size_t, IndexError> write_batch(const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock) {
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    // IMMEDIATE: the write lock is taken before anything is read, so a batch
    // never fails half-way because another connection wrote meanwhile.
    auto tx = db::Transaction::immediate(conn->get());
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    for (const auto& file : batch) {
        if (auto written = write_file(conn->get(), file, clock); !written) {
            return std::unexpected(written.error()); // the transaction rolls back
        }
    }
    if (auto resolved = links::resolve_unresolved(conn->get()); !resolved) {
        return std::unexpected(resolved.error());
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sql_error(committed.error()));
    }
    return batch.size();
}

std::expected<void, IndexError> delete_paths(const db::PoolHandle& pool,
                                             const std::vector<std::string>& paths) {
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    auto tx = db::Transaction::immediate(conn->get());
    if (!tx) {
        return std::unexpected(sql_error(tx.error()));
    }
    for (const auto& path : paths) {
        for (const char* sql :
             {"DELETE FROM fts WHERE path = ?1", "DELETE FROM files WHERE path = ?1"}) {
            auto stmt = (*conn)->prepare_cached(sql);
            if (!stmt) {
                return std::unexpected(sql_error(stmt.error()));
            }
            if (auto done = run(*stmt, path); !done) {
                return std::unexpected(sql_error(done.error()));
            }
        }
    }
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(sql_error(committed.error()));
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
