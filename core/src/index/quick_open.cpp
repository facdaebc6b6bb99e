#include "index/quick_open.h"

#include "index/fts.h"
#include "index/text_props.h"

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

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The pattern's characters as the matcher compares them (simple lower case).
std::u32string folded_pattern(std::string_view query) {
    std::u32string folded = text::decode(query);
    for (char32_t& c : folded) {
        c = text::simple_lower(c);
    }
    return folded;
}

// Whether the folded pattern's characters occur in order in an all-ASCII
// path's lower-cased form: the matcher's own first test, on bytes. An
// ASCII character folds to an ASCII one, so a pattern with any other
// character matches no such path.
bool may_match_ascii(std::u32string_view pattern, std::string_view folded) {
    std::size_t at = 0;
    for (char32_t c : pattern) {
        if (c >= 0x80) {
            return false;
        }
        auto found = folded.find(static_cast<char>(c), at);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + 1;
    }
    return true;
}

// How a path fares against the query: whether it matches, and its score
// with the recency bonus unless it surely ranks below the worst kept hit.
struct Scoring {
    bool matches = false;
    std::optional<std::int64_t> score;
};

// The best `wanted` of the paths, best first, equal scores by path.
// `score(i, worst)` tells how path i fares, `worst` being the lowest score
// kept once `wanted` are kept (none before); `matched` (when given)
// receives the index of every matching path, in the order looked at.
template <class Indices, class Score>
std::vector<std::pair<std::int64_t, std::uint32_t>>
best_paths(std::span<const std::string> paths, const Indices& indices, std::size_t wanted,
           Score&& score, std::vector<std::uint32_t>* matched) {
    // A heap whose front is the worst kept hit. Paths are unique, so
    // (score, path) orders the hits completely.
    using Scored = std::pair<std::int64_t, std::uint32_t>;
    auto better = [&](const Scored& a, const Scored& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return paths[a.second] < paths[b.second];
    };
    std::vector<Scored> best;
    best.reserve(wanted);
    for (std::uint32_t i : indices) {
        const Scoring s = score(i, best.size() < wanted ? std::optional<std::int64_t>()
                                                        : std::optional(best.front().first));
        if (!s.matches) {
            continue;
        }
        if (matched != nullptr) {
            matched->push_back(i);
        }
        if (!s.score) {
            continue;
        }
        Scored hit{*s.score, i};
        if (best.size() < wanted) {
            best.push_back(hit);
            std::push_heap(best.begin(), best.end(), better);
        } else if (better(hit, best.front())) {
            std::pop_heap(best.begin(), best.end(), better);
            best.back() = hit;
            std::push_heap(best.begin(), best.end(), better);
        }
    }
    std::sort_heap(best.begin(), best.end(), better);
    return best;
}

// The hits of the kept best, with match positions for them alone.
std::vector<QuickOpenHit> hits_of(std::span<const std::string> paths,
                                  const std::vector<std::pair<std::int64_t, std::uint32_t>>& best,
                                  fuzzy::Matcher& matcher) {
    std::vector<QuickOpenHit> hits;
    hits.reserve(best.size());
    for (const auto& [score, i] : best) {
        const std::string& path = paths[i];
        auto found = matcher.match(path);
        auto ranges = found ? utf16_match_ranges(path, found->indices) : std::vector<MatchRange>{};
        hits.push_back({path, score, std::move(ranges)});
    }
    return hits;
}

// Counts 0, 1, 2, ... up to `n` without a vector of them.
struct Upto {
    std::uint32_t n;
    struct It {
        std::uint32_t i;
        std::uint32_t operator*() const { return i; }
        It& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const It& o) const { return i != o.i; }
    };
    It begin() const { return {0}; }
    It end() const { return {n}; }
};

} // namespace

std::expected<std::vector<QuickOpenHit>, IndexError> quick_open(db::Connection& conn,
                                                                std::string_view query,
                                                                std::span<const std::string> recent,
                                                                std::uint32_t limit) {
    if (is_empty_query(query)) {
        return empty_query(conn, recent, limit);
    }
    auto paths = list_all_paths(conn);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    auto positions = recent_positions(recent);
    fuzzy::Matcher matcher(query);
    auto score = [&](std::uint32_t i, std::optional<std::int64_t>) {
        auto s = matcher.score((*paths)[i]);
        if (s) {
            if (auto it = positions.find((*paths)[i]); it != positions.end()) {
                *s += recency_bonus(it->second);
            }
        }
        return Scoring{s.has_value(), s};
    };
    auto best = best_paths(*paths, Upto{static_cast<std::uint32_t>(paths->size())},
                           fts::clamp_limit(limit), score, nullptr);
    return hits_of(*paths, best, matcher);
}

std::expected<void, IndexError> KeptPaths::refresh(const db::PoolHandle& pool,
                                                   db::Connection& conn) {
    // The version is read before the paths: a commit in between leaves a
    // newer list under an older version, which only costs a later refresh.
    auto version = conn.prepare_cached("PRAGMA data_version");
    if (!version) {
        return std::unexpected(IndexError::from_database_error(version.error()));
    }
    version->reset();
    auto row = version->step();
    if (!row) {
        return std::unexpected(IndexError::from_database_error(row.error()));
    }
    const std::int64_t data_version = version->get_int64(0).value_or(-1);
    version->reset();
    const std::int64_t changes = sqlite3_total_changes64(conn.raw());
    if (pool_.lock() == pool && db_ == conn.raw() && data_version_ == data_version &&
        changes_ == changes && data_version != -1) {
        return {};
    }
    pool_.reset();
    db_ = nullptr;
    typed_.clear();
    index_of_.clear();
    bonus_.clear();
    auto paths = list_all_paths(conn);
    if (!paths) {
        paths_.clear();
        ascii_folded_.clear();
        return std::unexpected(paths.error());
    }
    paths_ = std::move(*paths);
    // In order, so that a path looked at later never wins a tie (see below).
    std::sort(paths_.begin(), paths_.end());
    bonus_.assign(paths_.size(), 0);
    ascii_folded_.assign(paths_.size(), std::string());
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (is_ascii(paths_[i])) {
            ascii_folded_[i] = ascii_lower(paths_[i]);
        }
    }
    pool_ = pool;
    db_ = conn.raw();
    data_version_ = data_version;
    changes_ = changes;
    return {};
}

std::expected<std::vector<QuickOpenHit>, IndexError>
KeptPaths::quick_open(const db::PoolHandle& pool, db::Connection& conn, std::string_view query,
                      std::span<const std::string> recent, std::uint32_t limit) {
    if (is_empty_query(query)) {
        return empty_query(conn, recent, limit);
    }
    if (auto fresh = refresh(pool, conn); !fresh) {
        return std::unexpected(fresh.error());
    }
    // The bonus of each recent path, by index; taken off again below.
    if (!recent.empty() && index_of_.empty()) {
        index_of_.reserve(paths_.size());
        for (std::uint32_t i = 0; i < paths_.size(); ++i) {
            index_of_.try_emplace(paths_[i], i);
        }
    }
    std::vector<std::uint32_t> with_bonus;
    for (std::size_t place = recent.size(); place-- > 0;) {
        // The first place of a path counts: later places are set first.
        if (auto it = index_of_.find(recent[place]); it != index_of_.end()) {
            bonus_[it->second] = recency_bonus(place);
            with_bonus.push_back(it->second);
        }
    }
    fuzzy::Matcher matcher(query);
    const std::int64_t limit_score = matcher.ascii_limit();
    std::u32string pattern = folded_pattern(query);
    auto score = [&](std::uint32_t i, std::optional<std::int64_t> worst) -> Scoring {
        const std::string& path = paths_[i];
        const std::string& folded = ascii_folded_[i];
        const std::int64_t bonus = bonus_[i];
        if (!folded.empty()) {
            // For an ASCII path the byte test decides the match; the score
            // is only worked out when the path might rank high enough. Paths
            // are looked at in order, and equal scores rank by path, so one
            // that can at best tie the worst kept hit ranks below it.
            if (!may_match_ascii(pattern, folded)) {
                return {};
            }
            if (worst && (limit_score + bonus <= *worst ||
                          matcher.ascii_ceiling(path) + bonus <= *worst)) {
                return {true, std::nullopt};
            }
        }
        auto s = matcher.score(path);
        if (s) {
            *s += bonus;
        }
        return {s.has_value(), s};
    };
    const std::size_t wanted = fts::clamp_limit(limit);
    // The longest earlier query this one extends (or repeats): only its
    // matches can match.
    while (!typed_.empty() && !pattern.starts_with(typed_.back().pattern)) {
        typed_.pop_back();
    }
    std::vector<std::uint32_t> matched;
    std::vector<std::pair<std::int64_t, std::uint32_t>> best;
    if (!typed_.empty()) {
        best = best_paths(paths_, typed_.back().matches, wanted, score, &matched);
    } else {
        best = best_paths(paths_, Upto{static_cast<std::uint32_t>(paths_.size())}, wanted, score,
                          &matched);
    }
    for (std::uint32_t i : with_bonus) {
        bonus_[i] = 0;
    }
    if (typed_.empty() || typed_.back().pattern != pattern) {
        typed_.push_back({std::move(pattern), std::move(matched)});
    }
    return hits_of(paths_, best, matcher);
}

} // namespace quillet::index::quick_open
