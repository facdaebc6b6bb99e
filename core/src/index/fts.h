// Full-text search over the indexed sections of a workspace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::index::fts {

// Most terms of one search; the rest of the text is ignored.
inline constexpr std::size_t kMaxQueryTerms = 32;

// Turns what the user typed into an FTS5 query that can only ever be a list
// of quoted phrases (all of which must match): the text is split at white
// space, terms without a letter or digit are dropped, quotes are doubled.
// None when no term is left.
std::optional<std::string> sanitize_query(std::string_view text);

} // namespace quillet::index::fts
