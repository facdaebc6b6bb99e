// Quick open: ranks the paths of a workspace index against a few typed
// characters, with a bonus for recently opened files, and lists the recent
// and the newest files when nothing is typed.
#pragma once

#include "db/pool.h"
#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/fuzzy.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::index::quick_open {

struct QuickOpenHit {
    std::string path; // root-relative
    std::int64_t score = 0;
    std::vector<MatchRange> match_ranges; // UTF-16, into `path`
    bool operator==(const QuickOpenHit&) const = default;
};

// Bonus of the path at 0-based `position` of the recent list (newest
// first): 1000 for the newest, 40 less per place, nothing from place 25 on.
std::int64_t recency_bonus(std::size_t position);

// Ranks every indexed path against `query` (matched exactly as given, the
// whole root-relative path), adding the recency bonus; best first, equal
// scores by path in byte order; at most `limit` (1 to 200) hits. A query of
// only white space lists as `empty_query` does.
std::expected<std::vector<QuickOpenHit>, IndexError> quick_open(db::Connection& conn,
                                                                std::string_view query,
                                                                std::span<const std::string> recent,
                                                                std::uint32_t limit);

// The recent paths the index holds, in the caller's order with their bonus,
// then the most recently modified other files with score 0.
std::expected<std::vector<QuickOpenHit>, IndexError>
empty_query(db::Connection& conn, std::span<const std::string> recent, std::uint32_t limit);

// The index's paths kept in memory between the queries of one quick open,
// with the paths each query of the current run of typing may match: a query
// that extends an earlier one only looks at those (every path matching it
// matches the shorter query), so typing on and deleting back both narrow.
// Paths are looked at in order, scored only while they can still rank, and
// no longer once the best hits are certain. The kept paths are read again whenever the database has
// changed since, as the connection of the query sees it (another
// connection's commit or one of its own changes), or the query comes
// through another connection or pool. Answers exactly as quick_open above.
// Not for concurrent use.
class KeptPaths {
public:
    std::expected<std::vector<QuickOpenHit>, IndexError>
    quick_open(const db::PoolHandle& pool, db::Connection& conn, std::string_view query,
               std::span<const std::string> recent, std::uint32_t limit);

private:
    std::expected<void, IndexError> refresh(const db::PoolHandle& pool, db::Connection& conn);

    // Path i as stored, and in ASCII lower case.
    std::string_view path(std::uint32_t i) const {
        return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    }
    std::string_view folded(std::uint32_t i) const {
        return std::string_view(folded_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    }

    // Gives each recent path its bonus for the query under way (a path's
    // first place counts); returns the paths given one, in order, for the
    // bonus to be taken off again after the query.
    std::vector<std::uint32_t> give_recent_bonus(std::span<const std::string> recent);

    // A folded pattern and the indices of the paths it may match, in
    // order: those it matched, those left untested as they could not rank,
    // and those not looked at once the best hits were certain.
    struct Narrowed {
        std::u32string pattern;
        std::vector<std::uint32_t> matches;
    };

    std::weak_ptr<db::Pool> pool_;
    const void* db_ = nullptr;
    std::int64_t data_version_ = -1;
    std::int64_t changes_ = -1;
    // The paths in byte order, one after another: path i is
    // [starts_[i], starts_[i + 1]) of text_, and of folded_ in ASCII lower
    // case.
    std::string text_;
    std::string folded_;
    std::vector<std::size_t> starts_;
    // Which characters each path holds (see char_bit).
    std::vector<std::uint64_t> masks_;
    // The first byte of each path's lower-cased form, kept apart from the
    // text so that passing over a path touches little memory.
    std::vector<char> initials_;
    // The paths with other than ASCII characters, in order.
    std::vector<std::uint32_t> others_;
    // Each path's index, for the recent list; made when first needed.
    std::unordered_map<std::string_view, std::uint32_t> index_of_;
    // The recency bonus of each path for the query under way, else 0.
    std::vector<std::int64_t> bonus_;
    // The queries typed since the last refresh, each extending the one
    // before it; none after a refresh.
    std::vector<Narrowed> typed_;
};

// Every path of the index, in no particular order.
std::expected<std::vector<std::string>, IndexError> list_all_paths(db::Connection& conn);

} // namespace quillet::index::quick_open
