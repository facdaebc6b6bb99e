/*
 * Finds the indexed file a link points to, and the links that point to a file. A relative target
 * is joined to the folder of the linking file and looked up by path; a wiki target is tried as a
 * path from the root, then with the known extensions, then by name alone. These rules ask a
 * FileLookup, which DbFiles implements over the database. resolve_unresolved stores the answers
 * for links that still lack a target, while resolve_against_db answers for a single link and
 * proposes a path when no file matches.
 */
#include "index/links/resolve.h"

#include "index/unicode.h"
#include "util/path_text.h"

#include <algorithm>
#include <array>

namespace quillet::index::links {

namespace {

constexpr std::string_view kFileIdSql = "SELECT id FROM files WHERE path = ?1";
constexpr std::string_view kByNameSql = "SELECT id, path FROM files WHERE name_lower = ?1";
constexpr std::string_view kPathByIdSql = "SELECT path FROM files WHERE id = ?1";
// The columns stand in the order of the types that resolve_unresolved gives to read_as for
// Pending; change both together.
constexpr std::string_view kUnresolvedSql =
    "SELECT links.id, files.path, links.to_target, links.kind\n"
    "             FROM links\n"
    "             JOIN files ON files.id = links.from_file\n"
    "             WHERE links.to_file IS NULL";
constexpr std::string_view kSetTargetSql = "UPDATE links SET to_file = ?1 WHERE id = ?2";
// Joining on `to_file` leaves unresolved links out. A source file appears once per link, and the
// offset orders links that share a line.
constexpr std::string_view kBacklinksSql =
    "SELECT src.path, links.line, links.context, links.utf16_offset\n"
    "         FROM links\n"
    "         JOIN files AS dst ON dst.id = links.to_file\n"
    "         JOIN files AS src ON src.id = links.from_file\n"
    "         WHERE dst.path = ?1\n"
    "         ORDER BY src.path, links.line, links.utf16_offset";

IndexError db_error(const db::SqliteError& e) {
    return IndexError::from_database_error(e);
}

std::vector<std::string_view> split_components(std::string_view path) {
    return util::split_path(path);
}

// "." vanishes and ".." removes the previous component but never climbs
// above the root.
std::string normalize_components(std::string_view path) {
    // The components still standing, used as a stack. For "a/../../b" it holds "a", then nothing,
    // the second ".." finds it empty and is ignored, and the result is "b".
    std::vector<std::string_view> kept;
    for (auto part : split_components(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            out.push_back('/');
        }
        out.append(kept[i]);
    }
    return out;
}

std::string_view strip_leading_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view folder_of(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The last component without its final extension; a leading "." does not
// start an extension. The path itself when it has no usable last component.
std::string_view file_stem(std::string_view path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path;
    }
    const auto slash = path.rfind('/', end);
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view name = path.substr(start, end + 1 - start);
    if (name == "." || name == "..") {
        return path;
    }
    auto dot = name.rfind('.');
    // ".env" keeps its whole name, while "a.b.md" loses only the last part and gives "a.b".
    if (dot == std::string_view::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

// The wiki target as a root-relative path: trimmed, read from the root.
std::string_view wiki_path(std::string_view target) {
    // Trimming comes first; otherwise a space before the slash would hide it and the path would
    // keep it.
    return strip_leading_slashes(unicode::trim(target));
}

} // namespace

// The result has two layers: an error means the database failed, an empty optional means that no
// row of `files` has this path. Callers must test the outer one before they read the inner one.
IndexResult<std::optional<std::int64_t>> file_id(db::Connection& conn, std::string_view path) {
    auto stmt = conn.prepare_cached(kFileIdSql);
    if (!stmt) {
        return std::unexpected(db_error(stmt.error()));
    }
    if (auto bound = stmt->bind(1, path); !bound) {
        return std::unexpected(db_error(bound.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(db_error(row.error()));
    }
    if (!*row) {
        return std::optional<std::int64_t>();
    }
    auto id = stmt->get_int64(0);
    if (!id) {
        return std::unexpected(db_error(id.error()));
    }
    return std::optional<std::int64_t>(*id);
}

IndexResult<std::optional<std::int64_t>> DbFiles::id_of(std::string_view path) {
    return file_id(conn_, path);
}

// The span points into `rows_`, which the next call replaces, so a caller must be done with one
// result before asking for another name, and must keep this object alive meanwhile.
IndexResult<std::span<const FileLookup::Named>> DbFiles::named(std::string_view name_lower) {
    auto stmt = conn_.prepare_cached(kByNameSql);
    if (!stmt) {
        return std::unexpected(db_error(stmt.error()));
    }
    if (auto bound = stmt->bind(1, name_lower); !bound) {
        return std::unexpected(db_error(bound.error()));
    }
    auto rows = db::collect_rows(*stmt, [](const db::Statement& row) {
        return row.read_as<Named, std::int64_t, std::string>();
    });
    if (!rows) {
        return std::unexpected(db_error(rows.error()));
    }
    rows_ = std::move(*rows);
    return std::span<const Named>(rows_);
}

// The result is relative to the root, without a leading slash. From "notes/a.md", "../img/x.png"
// becomes "notes/../img/x.png" and then "img/x.png"; "/img/x.png" ignores the folder and gives the
// same. For a file at the root the folder is empty, and the slash this puts in front is stripped
// at the end.
std::string join_relative(std::string_view from_path, std::string_view target) {
    std::string joined;
    if (target.starts_with('/')) {
        joined = strip_leading_slashes(target);
    } else {
        joined.assign(folder_of(from_path)).append("/").append(target);
    }
    // Backslashes become separators before "." and ".." are read, so that
    // "..\..\x" cannot leave the workspace either.
    std::replace(joined.begin(), joined.end(), '\\', '/');
    return std::string(strip_leading_slashes(normalize_components(joined)));
}

IndexResult<std::optional<std::int64_t>>
resolve_relative(db::Connection& conn, std::string_view from_path, std::string_view target) {
    return file_id(conn, join_relative(from_path, target));
}

std::string wiki_name_key(std::string_view target) {
    return unicode::to_lower(file_stem(wiki_path(target)));
}

// Goes from the most exact match to the loosest and stops at the first hit. An empty target
// resolves to nothing.
IndexResult<std::optional<std::int64_t>> resolve_wiki(FileLookup& files, std::string_view from_path,
                                                      std::string_view target) {
    const std::string_view t = wiki_path(target);
    if (t.empty()) {
        return std::optional<std::int64_t>();
    }
    auto exact = files.id_of(t);
    // An error and a hit both end the search; only a miss goes on to the next step.
    if (!exact || *exact) {
        return exact;
    }
    std::string with_ext;
    // The extension is added to the whole target, even one that already has a dot. When several
    // such files exist, the order of kWikiExtensions decides.
    for (auto ext : kWikiExtensions) {
        with_ext.assign(t);
        with_ext.push_back('.');
        with_ext.append(ext);
        auto hit = files.id_of(with_ext);
        if (!hit || *hit) {
            return hit;
        }
    }

    // From here on the folder written in the target no longer counts: "old/Plan" can find
    // "new/plan.md".
    auto rows = files.named(wiki_name_key(t));
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return std::optional<std::int64_t>();
    }
    if (rows->size() == 1) {
        return std::optional<std::int64_t>(rows->front().id);
    }
    const auto home = split_components(folder_of(from_path));
    using Row = FileLookup::Named;
    auto same_folder = [&](const Row& r) { return split_components(folder_of(r.path)) == home; };
    // Among files of the same name, one in the folder of the linking file wins, then the path with
    // fewer bytes, then the first in byte order. With "plan.md" and "work/plan.md", a link in
    // "work/log.md" gets the second, and one in "home/x.md" gets the first. The last comparison
    // matters because the query has no ORDER BY: without it, ties would depend on the row order.
    auto best = std::min_element(rows->begin(), rows->end(), [&](const Row& a, const Row& b) {
        bool sa = same_folder(a);
        bool sb = same_folder(b);
        if (sa != sb) {
            return sa;
        }
        if (a.path.size() != b.path.size()) {
            return a.path.size() < b.path.size();
        }
        return a.path < b.path;
    });
    return std::optional<std::int64_t>(best->id);
}

IndexResult<std::optional<std::int64_t>>
resolve_wiki(db::Connection& conn, std::string_view from_path, std::string_view target) {
    // The lookup and its rows live only for this call, which is enough because the result is an id
    // and not a view into them.
    DbFiles files(conn);
    return resolve_wiki(files, from_path, target);
}

IndexResult<std::optional<std::int64_t>> resolve_target(FileLookup& files,
                                                        std::string_view from_path, LinkKind kind,
                                                        std::string_view target) {
    return kind == LinkKind::Wiki ? resolve_wiki(files, from_path, target)
                                  : files.id_of(join_relative(from_path, target));
}

IndexResult<std::optional<std::int64_t>> resolve_target(db::Connection& conn,
                                                        std::string_view from_path, LinkKind kind,
                                                        std::string_view target) {
    DbFiles files(conn);
    return resolve_target(files, from_path, kind, target);
}

// Opens no transaction: when a later link fails, the updates before it have already run, and
// keeping or undoing them is up to the caller.
IndexResult<void> resolve_unresolved(db::Connection& conn) {
    struct Pending {
        std::int64_t id;
        std::string from_path;
        std::string target;
        std::string kind;
    };
    // The rows are read out in full, and the statement goes out of scope, before the loop starts,
    // because the loop updates the very column that the query selects on.
    std::vector<Pending> pending;
    {
        auto stmt = conn.prepare_cached(kUnresolvedSql);
        if (!stmt) {
            return std::unexpected(db_error(stmt.error()));
        }
        auto rows = db::collect_rows(*stmt, [](const db::Statement& row) {
            return row.read_as<Pending, std::int64_t, std::string, std::string, std::string>();
        });
        if (!rows) {
            return std::unexpected(db_error(rows.error()));
        }
        pending = std::move(*rows);
    }
    for (const auto& link : pending) {
        auto kind = link_kind_from(link.kind);
        // A link whose stored kind is unknown is passed over and does not stop the rest.
        if (!kind) {
            continue;
        }
        auto target = resolve_target(conn, link.from_path, *kind, link.target);
        if (!target) {
            return std::unexpected(target.error());
        }
        // `to_file` stays NULL, so the next call picks the link up again, for instance once the
        // file it names has been indexed.
        if (!*target) {
            continue;
        }
        auto stmt = conn.prepare_cached(kSetTargetSql);
        if (!stmt) {
            return std::unexpected(db_error(stmt.error()));
        }
        if (auto bound = stmt->bind_all(**target, link.id); !bound) {
            return std::unexpected(db_error(bound.error()));
        }
        if (auto stepped = stmt->step(); !stepped) {
            return std::unexpected(db_error(stepped.error()));
        }
    }
    return {};
}

// Gives the stored path when the target is found, and otherwise the path a new file for this link
// would get. The anchor is handed back as it came; whether such a heading exists is not checked.
IndexResult<LinkResolution> resolve_against_db(db::Connection& conn, std::string_view from_path,
                                               LinkKind kind, std::string_view target,
                                               const std::optional<std::string>& anchor) {
    std::string base;
    IndexResult<std::optional<std::int64_t>> id;
    if (kind == LinkKind::Relative) {
        base = join_relative(from_path, target);
        id = file_id(conn, base);
    } else {
        // A new file for a wiki link is read from the root and stays inside
        // the workspace whatever ".." the link holds.
        base = normalize_components(wiki_path(target));
        // The search gets the target as written; `base` serves only for the proposal at the end.
        id = resolve_wiki(conn, from_path, target);
    }
    if (!id) {
        return std::unexpected(id.error());
    }
    if (*id) {
        auto stmt = conn.prepare_cached(kPathByIdSql);
        if (!stmt) {
            return std::unexpected(db_error(stmt.error()));
        }
        if (auto bound = stmt->bind(1, **id); !bound) {
            return std::unexpected(db_error(bound.error()));
        }
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(db_error(row.error()));
        }
        // The id was found a moment ago, so a missing row is reported as an error and not as an
        // unresolved link.
        if (!*row) {
            return std::unexpected(IndexError::Message{"query returned no rows"});
        }
        auto path = stmt->get_text(0);
        if (!path) {
            return std::unexpected(db_error(path.error()));
        }
        return LinkResolution(Resolved{std::move(*path), anchor});
    }
    std::string_view last = base;
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) {
        last = last.substr(slash + 1);
    }
    // The search starts at the second character, so a leading dot is not an extension: "plan"
    // becomes "plan.md" and ".env" becomes ".env.md". A later dot in the name counts as one, so
    // "img/x.png" stays as it is, and a dot in a folder name has no effect.
    const bool has_extension = last.size() > 1 && last.find('.', 1) != std::string_view::npos;
    return LinkResolution(Unresolved{has_extension ? base : base + ".md"});
}

// An unknown path gives an empty list, the same as a file that nothing links to, and not an error.
IndexResult<std::vector<Backlink>> backlinks(db::Connection& conn, std::string_view path) {
    auto stmt = conn.prepare_cached(kBacklinksSql);
    if (!stmt) {
        return std::unexpected(db_error(stmt.error()));
    }
    if (auto bound = stmt->bind(1, path); !bound) {
        return std::unexpected(db_error(bound.error()));
    }
    auto rows = db::collect_rows(*stmt, [](const db::Statement& row) {
        return row.read_as<Backlink, std::string, std::int64_t, std::string, std::int64_t>();
    });
    if (!rows) {
        return std::unexpected(db_error(rows.error()));
    }
    return std::move(*rows);
}

} // namespace quillet::index::links
