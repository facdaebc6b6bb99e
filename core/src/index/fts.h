// Full-text search over the indexed sections of a workspace: the query
// sanitiser, and the ranked, snippeted search with keyset paging.
#pragma once

#include "db/sqlite.h"
#include "error/index_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::fts {

// Most terms of one search; the rest of the text is ignored.
inline constexpr std::size_t kMaxQueryTerms = 32;

// Bounds of a page; a limit of 0 is taken as 1, more than the maximum as it.
inline constexpr std::uint32_t kMaxPageSize = 200;

struct SearchHit {
    std::string path;
    std::optional<std::string> heading; // none for a section without heading
    std::string snippet;
    std::uint64_t offset = 0; // UTF-16 offset of the section in its file
    bool operator==(const SearchHit&) const = default;
};

// Where a page ended: the rank and rowid of its last hit.
struct SearchCursor {
    double score = 0;
    std::int64_t rowid = 0;
    bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
    std::vector<SearchHit> hits;
    // Set only when the page is full; passed back to get the next page.
    std::optional<SearchCursor> next;
};

// Turns what the user typed into an FTS5 query that can only ever be a list
// of quoted phrases (all of which must match): the text is split at white
// space, terms without a letter or digit are dropped, quotes are doubled.
// None when no term is left.
std::optional<std::string> sanitize_query(std::string_view text);

std::uint32_t clamp_limit(std::uint32_t limit);

// Best matches first (bm25 over path, heading and body), ties by rowid; each
// hit with a short cut of the body around the match. Text without a
// searchable term gives an empty page without touching the database.
std::expected<SearchPage, IndexError> search(db::Connection& conn, std::string_view text,
                                             std::uint32_t limit,
                                             const std::optional<SearchCursor>& cursor);

namespace detail {

// search(), which may count the matches of a lone phrase during the scan
// for a first page (`count_in_scan`, as search() does) instead of ahead of it.
std::expected<SearchPage, IndexError> search(db::Connection& conn, std::string_view text,
                                             std::uint32_t limit,
                                             const std::optional<SearchCursor>& cursor,
                                             bool count_in_scan);

// The bm25() score of a lone phrase from its score unweighted (negative) and
// its weight, summed as bm25() sums it.
double weighed_score(double weight, double unweighted);

// Whether no unweighted score ranked after `last` can weigh the same as it
// (and so rank by rowid before it).
bool weighed_cut_is_exact(double weight, double last);

} // namespace detail

} // namespace quillet::index::fts
