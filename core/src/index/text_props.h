// Unicode character tests and case mapping used by the index's query code:
// search-term splitting, tag normalisation and the fuzzy matcher. The rules
// are those of index/unicode.h, so queries treat text as the indexer does.
#pragma once

#include <string>
#include <string_view>

namespace quillet::index::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Alphabetic or numeric: the characters that make a search term worth
// sending to the full-text index.
bool is_alphanumeric(char32_t c);

// Simple (one-to-one) lower-case mapping.
char32_t simple_lower(char32_t c);

// `s` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

// Full Unicode lower-casing: one-to-many mappings and the final form of
// capital sigma at the end of a word. Invalid UTF-8 becomes U+FFFD.
std::string to_lower_full(std::string_view s);

// Decodes the scalar value at `pos` of valid UTF-8 and moves `pos` past it.
char32_t next_char(std::string_view s, std::size_t& pos);

// `s` decoded into scalar values; ill-formed parts become U+FFFD.
std::u32string decode(std::string_view s);

} // namespace quillet::index::text
