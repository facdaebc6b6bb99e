// Quick open: ranks the paths of a workspace index against a few typed
// characters, with a bonus for recently opened files, and lists the recent
// and the newest files when nothing is typed.
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"
#include "index/fuzzy.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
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

// Every path of the index, in no particular order.
std::expected<std::vector<std::string>, IndexError> list_all_paths(db::Connection& conn);

} // namespace quillet::index::quick_open
