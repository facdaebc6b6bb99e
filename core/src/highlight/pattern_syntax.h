// Small readers of Oniguruma pattern syntax: the pieces of the walk over a
// pattern (pattern_walk.h) that the filters share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillet::highlight::pattern_syntax {

inline bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the UTF-8 sequence `lead` starts.
inline std::size_t utf8_length(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
}

// Reads "{n}", "{n,}", "{,m}" or "{n,m}" at `at` and moves past it; false
// (`at` unmoved) for anything else, which Oniguruma reads as a literal '{'.
bool read_interval(std::string_view s, std::size_t& at, std::size_t& min, std::size_t& max);

// Skips the bracketed class at `at` ("[...]", nested ones included); false
// when it is not closed.
bool skip_class(std::string_view s, std::size_t& at);

// Skips "{...}" at `at` when present; false when it is not closed.
bool skip_braces(std::string_view s, std::size_t& at);

// Skips the arguments of the escape "\e" whose letter was just read ("\x41",
// "\p{Alpha}", "\k<name>"); false for malformed ones.
bool skip_escape_arguments(std::string_view s, std::size_t& at, char e);

// The character an escape such as "\t" or "\e" stands for ("t" or "e"
// given), or nothing.
std::optional<unsigned char> char_escape(char e);

} // namespace quillet::highlight::pattern_syntax
