#include "index/quick_open.h"

#include "index/fts.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quillet::index::quick_open {

namespace {

constexpr std::string_view kAllPathsSql = "SELECT path FROM files";
constexpr std::string_view kNewestSql =
    "SELECT path FROM files ORDER BY mtime DESC, path ASC LIMIT ?1";

// Position of each recent path in the caller's list; the first occurrence
// counts.
std::unordered_map<std::string_view, std::size_t>
recent_positions(std::span<const std::string> recent) {
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(recent.size());
    for (std::size_t i = 0; i < recent.size(); ++i) {
        positions.try_emplace(recent[i], i);
    }
    return positions;
}

std::expected<std::vector<std::string>, db::SqliteError> read_paths(db::Statement& stmt) {
    std::vector<std::string> paths;
    while (true) {
        auto row = stmt.step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return paths;
        }
        auto path = stmt.get_text(0);
        if (!path) {
            return std::unexpected(path.error());
        }
        paths.push_back(std::move(*path));
    }
}

std::expected<std::vector<std::string>, db::SqliteError> newest_paths(db::Connection& conn,
                                                                      std::int64_t count) {
    auto stmt = conn.prepare(kNewestSql);
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    if (auto r = stmt->bind(1, count); !r) {
        return std::unexpected(r.error());
    }
    return read_paths(*stmt);
}

} // namespace

std::int64_t recency_bonus(std::size_t position) {
    return position < 25 ? 1000 - 40 * static_cast<std::int64_t>(position) : 0;
}

std::expected<std::vector<std::string>, IndexError> list_all_paths(db::Connection& conn) {
    auto stmt = conn.prepare(kAllPathsSql);
    if (!stmt) {
        return std::unexpected(IndexError::from_database_error(stmt.error()));
    }
    auto paths = read_paths(*stmt);
    if (!paths) {
        return std::unexpected(IndexError::from_database_error(paths.error()));
    }
    return std::move(*paths);
}

std::expected<std::vector<QuickOpenHit>, IndexError>
empty_query(db::Connection& conn, std::span<const std::string> recent, std::uint32_t limit) {
    const std::size_t wanted = fts::clamp_limit(limit);
    auto all = list_all_paths(conn);
    if (!all) {
        return std::unexpected(all.error());
    }
    std::unordered_set<std::string_view> indexed(all->begin(), all->end());

    std::vector<QuickOpenHit> hits;
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < recent.size() && hits.size() < wanted; ++i) {
        // Only a path's first place in the list counts.
        if (!indexed.contains(recent[i]) || !listed.insert(recent[i]).second) {
            continue;
        }
        hits.push_back({recent[i], recency_bonus(i), {}});
    }
    if (hits.size() < wanted) {
        auto newest = newest_paths(conn, static_cast<std::int64_t>(wanted) +
                                             static_cast<std::int64_t>(hits.size()));
        if (!newest) {
            return std::unexpected(IndexError::from_database_error(newest.error()));
        }
        for (std::string& path : *newest) {
            if (hits.size() >= wanted) {
                break;
            }
            if (listed.contains(path)) {
                continue;
            }
            hits.push_back({std::move(path), 0, {}});
        }
    }
    return hits;
}

std::expected<std::vector<QuickOpenHit>, IndexError> quick_open(db::Connection& conn,
                                                                std::string_view query,
                                                                std::span<const std::string> recent,
                                                                std::uint32_t limit) {
    if (is_empty_query(query)) {
        return empty_query(conn, recent, limit);
    }
    const std::size_t wanted = fts::clamp_limit(limit);
    auto positions = recent_positions(recent);
    auto all = list_all_paths(conn);
    if (!all) {
        return std::unexpected(all.error());
    }

    struct Scored {
        std::int64_t score;
        std::size_t path; // index into *all
        std::vector<std::size_t> indices;
    };
    std::vector<Scored> scored;
    fuzzy::Matcher matcher(query);
    for (std::size_t k = 0; k < all->size(); ++k) {
        const std::string& path = (*all)[k];
        auto found = matcher.match(path);
        if (!found) {
            continue;
        }
        std::int64_t score = found->score;
        if (auto it = positions.find(path); it != positions.end()) {
            score += recency_bonus(it->second);
        }
        scored.push_back({score, k, std::move(found->indices)});
    }

    // Paths are unique, so (score, path) orders the hits completely.
    auto better = [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return (*all)[a.path] < (*all)[b.path];
    };
    std::size_t keep = std::min(wanted, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                      scored.end(), better);

    std::vector<QuickOpenHit> hits;
    hits.reserve(keep);
    for (std::size_t k = 0; k < keep; ++k) {
        std::string& path = (*all)[scored[k].path];
        auto ranges = utf16_match_ranges(path, scored[k].indices);
        hits.push_back({std::move(path), scored[k].score, std::move(ranges)});
    }
    return hits;
}

} // namespace quillet::index::quick_open
