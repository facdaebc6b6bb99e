// Unicode character rules shared by the core: decoding one scalar value,
// the White_Space property and trimming by it.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace quillet::util {

// The scalar value at byte `i` and its length; a byte that does not start a
// well-formed sequence decodes as U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i);
// The scalar value that ends just before byte `i` (i > 0) and its length.
std::pair<char32_t, std::size_t> decode_before(std::string_view text, std::size_t i);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// True when every character of `text` is White_Space (also for empty text).
bool is_blank(std::string_view text);

// Strips White_Space characters at both ends.
std::string_view trim(std::string_view text);

} // namespace quillet::util
