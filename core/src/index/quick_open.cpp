#include "index/quick_open.h"

#include "index/fts.h"

#include <algorithm>
#include <sqlite3.h>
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

// Calls `visit` with every path of the index, straight from its row.
template <class Visit>
std::expected<void, IndexError> for_each_path(db::Connection& conn, Visit&& visit) {
    auto stmt = conn.prepare(kAllPathsSql);
    if (!stmt) {
        return std::unexpected(IndexError::from_database_error(stmt.error()));
    }
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(IndexError::from_database_error(row.error()));
        }
        if (!*row) {
            return {};
        }
        if (stmt->column_type(0) != SQLITE_TEXT) {
            auto text = stmt->get_text(0); // fails with the column-type error
            return std::unexpected(IndexError::from_database_error(text.error()));
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 0));
        visit(std::string_view(data != nullptr ? data : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt->raw(), 0))));
    }
}

} // namespace

std::int64_t recency_bonus(std::size_t position) {
    return position < 25 ? 1000 - 40 * static_cast<std::int64_t>(position) : 0;
}

std::expected<std::vector<std::string>, IndexError> list_all_paths(db::Connection& conn) {
    std::vector<std::string> paths;
    auto done = for_each_path(conn, [&](std::string_view path) { paths.emplace_back(path); });
    if (!done) {
        return std::unexpected(done.error());
    }
    return paths;
}

std::expected<std::vector<QuickOpenHit>, IndexError>
empty_query(db::Connection& conn, std::span<const std::string> recent, std::uint32_t limit) {
    const std::size_t wanted = fts::clamp_limit(limit);
    // One pass over the index's paths marks which recents it holds.
    auto positions = recent_positions(recent);
    std::vector<bool> indexed(recent.size(), false);
    auto done = for_each_path(conn, [&](std::string_view path) {
        if (auto it = positions.find(path); it != positions.end()) {
            indexed[it->second] = true;
        }
    });
    if (!done) {
        return std::unexpected(done.error());
    }

    std::vector<QuickOpenHit> hits;
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < recent.size() && hits.size() < wanted; ++i) {
        // Only a path's first place in the list counts.
        if (!indexed[i]) {
            continue;
        }
        listed.insert(recent[i]);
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

    // Every path is scored straight from its row; only the best `wanted`
    // are kept, in a heap whose front is the worst of them. Paths are
    // unique, so (score, path) orders the hits completely.
    struct Scored {
        std::int64_t score;
        std::string path;
    };
    auto better = [](std::int64_t score_a, std::string_view path_a, std::int64_t score_b,
                     std::string_view path_b) {
        if (score_a != score_b) {
            return score_a > score_b;
        }
        return path_a < path_b;
    };
    auto heap_order = [&](const Scored& a, const Scored& b) {
        return better(a.score, a.path, b.score, b.path);
    };
    std::vector<Scored> best;
    best.reserve(wanted);

    fuzzy::Matcher matcher(query);
    auto done = for_each_path(conn, [&](std::string_view path) {
        auto score = matcher.score(path);
        if (!score) {
            return;
        }
        if (auto it = positions.find(path); it != positions.end()) {
            *score += recency_bonus(it->second);
        }
        if (best.size() < wanted) {
            best.push_back({*score, std::string(path)});
            std::push_heap(best.begin(), best.end(), heap_order);
        } else if (better(*score, path, best.front().score, best.front().path)) {
            std::pop_heap(best.begin(), best.end(), heap_order);
            best.back() = {*score, std::string(path)};
            std::push_heap(best.begin(), best.end(), heap_order);
        }
    });
    if (!done) {
        return std::unexpected(done.error());
    }
    std::sort_heap(best.begin(), best.end(), heap_order);

    // Positions only for the hits that are kept.
    std::vector<QuickOpenHit> hits;
    hits.reserve(best.size());
    for (Scored& s : best) {
        auto found = matcher.match(s.path);
        auto ranges =
            found ? utf16_match_ranges(s.path, found->indices) : std::vector<MatchRange>{};
        hits.push_back({std::move(s.path), s.score, std::move(ranges)});
    }
    return hits;
}

} // namespace quillet::index::quick_open
