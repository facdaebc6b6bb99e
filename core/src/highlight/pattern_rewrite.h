// Rewrites of grammar patterns that Oniguruma runs faster with the same
// matches and groups.
//
// Alternatives that match only the empty string, without groups of their
// own ("(?<=\W)|(?=\W)|^"), all leave a match in the same state: when what
// follows fails after one, it fails after the next as well. Oniguruma still
// tries each, and a pattern that chains several such alternations (the C++
// grammar does, around every word) backtracks through all their
// combinations. A run of such alternatives becomes one atomic group, tried
// once.
//
// Keyword guards become callouts (keyword_lookaround.h).
#pragma once

#include <string>
#include <string_view>

namespace quillet::highlight {

// `source` with runs of empty alternatives grouped; unchanged when it holds
// options, verbs or callouts, or anything the reader does not follow.
std::string group_empty_alternatives(std::string_view source);

// Both rewrites, as patterns are compiled.
std::string rewrite_pattern(std::string_view source);

} // namespace quillet::highlight
