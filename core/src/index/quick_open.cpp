#include "index/quick_open.h"

#include "index/fts.h"
#include "index/text_props.h"

#include <algorithm>
#include <iterator>
#include <numeric>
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
        visit(stmt->text_view(0));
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

// The pattern's characters as the matcher compares them (simple lower case).
std::u32string folded_pattern(std::string_view query) {
    std::u32string folded = text::decode(query);
    for (char32_t& c : folded) {
        c = text::simple_lower(c);
    }
    return folded;
}

// Which characters a path holds, one bit each for letters (folded) and
// digits and one for a few other ASCII characters alike, and a bit of its
// own for any other character: a path lacking a bit of the pattern's
// cannot match it.
constexpr std::uint64_t kOtherBit = std::uint64_t{1} << 63;

constexpr std::uint64_t char_bit(unsigned char folded) {
    if (folded >= 'a' && folded <= 'z') {
        return std::uint64_t{1} << (folded - 'a');
    }
    if (folded >= '0' && folded <= '9') {
        return std::uint64_t{1} << (26 + folded - '0');
    }
    return std::uint64_t{1} << (36 + folded % 27);
}

// Whether the pattern's bytes occur in order in a path's lower-cased
// bytes.
bool in_order(std::string_view pattern, std::string_view folded) {
    std::size_t at = 0;
    for (char c : pattern) {
        auto found = folded.find(c, at);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + 1;
    }
    return true;
}

// The best `wanted` hits offered, as (score, path index); best first,
// equal scores by path. Paths are unique, so (score, path) orders the hits
// completely.
template <class PathOf> class TopHits {
public:
    using Scored = std::pair<std::int64_t, std::uint32_t>;

    TopHits(std::size_t wanted, PathOf path_of) : wanted_(wanted), path_of_(path_of) {
        best_.reserve(wanted);
    }

    // The lowest score kept, once `wanted` are kept.
    std::optional<std::int64_t> worst() const {
        return best_.size() < wanted_ ? std::nullopt : std::optional(best_.front().first);
    }

    void offer(std::int64_t score, std::uint32_t i) {
        const Scored hit{score, i};
        if (best_.size() < wanted_) {
            best_.push_back(hit);
            std::push_heap(best_.begin(), best_.end(), better());
        } else if (better()(hit, best_.front())) {
            std::pop_heap(best_.begin(), best_.end(), better());
            best_.back() = hit;
            std::push_heap(best_.begin(), best_.end(), better());
        }
    }

    std::vector<Scored> sorted() && {
        std::sort_heap(best_.begin(), best_.end(), better());
        return std::move(best_);
    }

private:
    // Heap order: the worst kept hit at the front.
    auto better() const {
        return [this](const Scored& a, const Scored& b) {
            if (a.first != b.first) {
                return a.first > b.first;
            }
            return path_of_(a.second) < path_of_(b.second);
        };
    }

    std::size_t wanted_;
    PathOf path_of_;
    std::vector<Scored> best_;
};

// The hits of the kept best, with match positions for them alone.
template <class PathOf>
std::vector<QuickOpenHit> hits_of(PathOf path_of,
                                  const std::vector<std::pair<std::int64_t, std::uint32_t>>& best,
                                  fuzzy::Matcher& matcher) {
    std::vector<QuickOpenHit> hits;
    hits.reserve(best.size());
    for (const auto& [score, i] : best) {
        const std::string_view path = path_of(i);
        auto found = matcher.match(path);
        auto ranges = found ? utf16_match_ranges(path, found->indices) : std::vector<MatchRange>{};
        hits.push_back({std::string(path), score, std::move(ranges)});
    }
    return hits;
}

// A folded pattern as the bytes an all-ASCII path is tested against.
struct AsciiPattern {
    // An ASCII character folds to an ASCII one, so a pattern with any other
    // character matches no all-ASCII path.
    bool only_ascii = true;
    std::string bytes;
    std::uint64_t mask = 0; // the characters it holds (see char_bit)
};

AsciiPattern ascii_form(std::u32string_view pattern) {
    AsciiPattern out;
    out.only_ascii =
        std::all_of(pattern.begin(), pattern.end(), [](char32_t c) { return c < 0x80; });
    for (char32_t c : pattern) {
        out.bytes += static_cast<char>(c);
        out.mask |= c < 0x80 ? char_bit(static_cast<unsigned char>(c)) : kOtherBit;
    }
    return out;
}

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
    auto path_of = [&](std::uint32_t i) -> std::string_view { return (*paths)[i]; };
    TopHits best(fts::clamp_limit(limit), path_of);
    for (std::uint32_t i = 0; i < paths->size(); ++i) {
        auto s = matcher.score((*paths)[i]);
        if (!s) {
            continue;
        }
        if (auto it = positions.find((*paths)[i]); it != positions.end()) {
            *s += recency_bonus(it->second);
        }
        best.offer(*s, i);
    }
    return hits_of(path_of, std::move(best).sorted(), matcher);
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
    const std::int64_t changes = conn.total_changes();
    if (pool_.lock() == pool && db_ == conn.identity() && data_version_ == data_version &&
        changes_ == changes && data_version != -1) {
        return {};
    }
    pool_.reset();
    db_ = nullptr;
    typed_.clear();
    index_of_.clear();
    bonus_.clear();
    text_.clear();
    folded_.clear();
    starts_.clear();
    masks_.clear();
    initials_.clear();
    others_.clear();
    auto paths = list_all_paths(conn);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    // In order, so that a path looked at later never wins a tie (see below).
    std::sort(paths->begin(), paths->end());
    std::size_t bytes = 0;
    for (const std::string& path : *paths) {
        bytes += path.size();
    }
    text_.reserve(bytes);
    folded_.reserve(bytes);
    starts_.reserve(paths->size() + 1);
    masks_.reserve(paths->size());
    initials_.reserve(paths->size());
    for (std::uint32_t i = 0; i < paths->size(); ++i) {
        const std::string& path = (*paths)[i];
        starts_.push_back(text_.size());
        text_ += path;
        std::uint64_t mask = 0;
        for (char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            const char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : c;
            folded_ += lower;
            mask |= byte < 0x80 ? char_bit(static_cast<unsigned char>(lower)) : kOtherBit;
        }
        masks_.push_back(mask);
        initials_.push_back(path.empty() ? '\0' : folded_[starts_.back()]);
        if ((mask & kOtherBit) != 0) {
            others_.push_back(i);
        }
    }
    starts_.push_back(text_.size());
    bonus_.assign(paths->size(), 0);
    pool_ = pool;
    db_ = conn.identity();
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
    const auto count = static_cast<std::uint32_t>(masks_.size());
    auto path_of = [this](std::uint32_t i) { return path(i); };
    // Taken off again below.
    const std::vector<std::uint32_t> with_bonus = give_recent_bonus(recent);

    fuzzy::Matcher matcher(query);
    std::u32string pattern = folded_pattern(query);
    const AsciiPattern ascii = ascii_form(pattern);
    const std::int64_t limit_score = matcher.ascii_limit();
    const std::int64_t limit_past_start = matcher.ascii_limit_past_start();
    TopHits best(fts::clamp_limit(limit), path_of);

    // Whether path i may match; a matching path's score is worked out and
    // offered unless it surely ranks below the worst kept hit. Paths are
    // looked at in order, and equal scores rank by path, so one that can at
    // best tie the worst kept hit ranks below it.
    auto look = [&](std::uint32_t i) {
        const std::uint64_t mask = masks_[i];
        const std::int64_t bonus = bonus_[i];
        if ((mask & kOtherBit) == 0) {
            // For an all-ASCII path the bytes decide the match: the
            // matcher's own first test, after the cheaper ones. A path that
            // cannot rank whatever its places is left for the next query
            // to test.
            if (!ascii.only_ascii || (mask & ascii.mask) != ascii.mask) {
                return false;
            }
            const std::int64_t reach =
                (initials_[i] == ascii.bytes.front() ? limit_score : limit_past_start) + bonus;
            if (auto worst = best.worst(); worst && reach <= *worst) {
                return true;
            }
            if (!in_order(ascii.bytes, folded(i))) {
                return false;
            }
        }
        const std::string_view path = path_of(i);
        auto s = (mask & kOtherBit) == 0 ? matcher.ascii_score(path) : matcher.score(path);
        if (!s) {
            return false;
        }
        best.offer(*s + bonus, i);
        return true;
    };

    // The longest earlier query this one extends (or repeats): only its
    // matches can match.
    while (!typed_.empty() && !pattern.starts_with(typed_.back().pattern)) {
        typed_.pop_back();
    }
    std::vector<std::uint32_t> all;
    if (typed_.empty()) {
        all.resize(count);
        std::iota(all.begin(), all.end(), 0U);
    }
    const std::vector<std::uint32_t>& candidates = typed_.empty() ? all : typed_.back().matches;
    std::vector<std::uint32_t> matched;
    std::size_t looked = 0;
    for (; looked < candidates.size(); ++looked) {
        // Once the worst kept hit has the best score an all-ASCII path
        // without a bonus can have, only the paths with a bonus or with
        // other characters can still rank.
        if (auto worst = best.worst(); worst && *worst >= limit_score) {
            break;
        }
        if (look(candidates[looked])) {
            matched.push_back(candidates[looked]);
        }
    }
    if (looked < candidates.size()) {
        const std::span<const std::uint32_t> rest(candidates.begin() + looked, candidates.end());
        // Both lists are in path order, as are the paths left.
        std::vector<std::uint32_t> special;
        std::set_union(with_bonus.begin(), with_bonus.end(), others_.begin(), others_.end(),
                       std::back_inserter(special));
        for (std::uint32_t i : special) {
            if (i >= rest.front() && std::binary_search(rest.begin(), rest.end(), i)) {
                look(i);
            }
        }
        // The paths not looked at may match the next, longer query.
        matched.insert(matched.end(), rest.begin(), rest.end());
    }
    for (std::uint32_t i : with_bonus) {
        bonus_[i] = 0;
    }
    if (typed_.empty() || typed_.back().pattern != pattern) {
        typed_.push_back({std::move(pattern), std::move(matched)});
    }
    return hits_of(path_of, std::move(best).sorted(), matcher);
}

std::vector<std::uint32_t> KeptPaths::give_recent_bonus(std::span<const std::string> recent) {
    if (!recent.empty() && index_of_.empty()) {
        const auto count = static_cast<std::uint32_t>(masks_.size());
        index_of_.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            index_of_.try_emplace(path(i), i);
        }
    }
    std::vector<std::uint32_t> with_bonus;
    for (std::size_t place = recent.size(); place-- > 0;) {
        // The first place of a path counts: later places are set first.
        if (auto it = index_of_.find(recent[place]); it != index_of_.end()) {
            if (bonus_[it->second] == 0 && recency_bonus(place) > 0) {
                with_bonus.push_back(it->second);
            }
            bonus_[it->second] = recency_bonus(place);
        }
    }
    std::sort(with_bonus.begin(), with_bonus.end());
    return with_bonus;
}

} // namespace quillet::index::quick_open
