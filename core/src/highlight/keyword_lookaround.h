// Keyword lists in negative lookarounds, tested by a hash lookup instead of
// by Oniguruma. Grammars guard identifiers with lists of a hundred or more
// keywords ("(?!\b(?:if|else|...)\b)", "(?<!(?:\W|^)(?:if|else|...))");
// Oniguruma tries every keyword in turn, and a lookbehind of varying length
// once per length, so one such guard costs microseconds at every position a
// pattern is tried. The rewrite replaces each guard of a known shape by a
// callout that answers the same question from a table of its words.
#pragma once

#include <string>
#include <string_view>

namespace quillet::highlight {

// Registers the callout; call once after Oniguruma is initialised and
// before any rewritten pattern is compiled.
void register_keyword_callout();

// `source` with each keyword guard of a known shape replaced by the callout;
// unchanged when it has none, or when options ("(?i)", "(?x)") might change
// what the words match.
std::string rewrite_keyword_lookarounds(std::string_view source);

} // namespace quillet::highlight
