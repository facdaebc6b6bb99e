// One line of the rope's text as the highlighter reads it: its UTF-8
// decoded, its length in characters, its line break and white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::highlight {

// Decodes valid UTF-8 (as the rope hands out) into characters.
std::u32string decode(std::string_view s);
std::size_t count_chars(std::string_view s);
// The line without a trailing CR LF, LF or CR.
std::string_view without_break(std::string_view line);
// The bytes of the character starting at byte i.
std::size_t utf8_length_at(std::string_view s, std::size_t i);
std::string_view trim_white_space(std::string_view s);
// More characters than kMaxHighlightLineChars, its break left out.
bool is_long(std::string_view line);

} // namespace quillet::highlight
