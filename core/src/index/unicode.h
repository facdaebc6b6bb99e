// Unicode character rules used by the workspace index: White_Space
// trimming, the Alphabetic property and numeric categories for tags, full
// lower-casing for tags and wiki names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::index::unicode {

// The scalar value at byte `i` and its length; an invalid byte decodes as
// U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i);
// The scalar value that ends just before byte `i` (i > 0) and its length.
std::pair<char32_t, std::size_t> decode_before(std::string_view text, std::size_t i);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

// Strips White_Space characters at both ends.
std::string_view trim(std::string_view text);

// Full lower-casing with the root locale's rules (final sigma included).
std::string to_lower(std::string_view text);

} // namespace quillet::index::unicode
