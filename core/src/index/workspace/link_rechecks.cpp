// The re-resolution of stored links after a batch or a deletion: targets
// set for waiting links, and wiki links moved to a better file that came.
#include "index/text_props.h"
#include "index/workspace/write_steps.h"

#include <algorithm>
#include <map>

namespace quillet::index::workspace {

using namespace detail;

namespace {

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

} // namespace

namespace detail {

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

} // namespace detail

} // namespace quillet::index::workspace
