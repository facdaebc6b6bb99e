/*
 * Character helpers for UTF-8 text: classes, lower-casing, trimming and decoding. Most hand over
 * to the unicode functions or ICU; decode walks a text by calling next_char until the position
 * reaches its end.
 */
#include "index/text_props.h"

#include "index/unicode.h"
#include "util/utf8.h"

#include <unicode/uchar.h>

namespace quillet::index::text {

bool is_white_space(char32_t c) {
    return unicode::is_white_space(c);
}

bool is_alphanumeric(char32_t c) {
    return unicode::is_alphanumeric(c);
}

// Maps one code point to exactly one, so a text lowered this way keeps its number of code points.
char32_t simple_lower(char32_t c) {
    if (c < 0x80) {
        return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
    }
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// `pos` must lie inside `s`, and moves past what was read.
char32_t next_char(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Length 0 means no valid sequence starts here; stepping one byte keeps a caller's loop
    // moving.
    std::size_t len = util::valid_sequence_length(s.substr(pos));
    if (len == 0) {
        ++pos;
        return util::kReplacementChar;
    }
    // The lead byte's length bits are masked off, then each further byte adds six bits: C3 A9
    // gives 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t c = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        c = (c << 6) | (byte(pos + k) & 0x3F);
    }
    pos += len;
    return c;
}

std::u32string decode(std::string_view s) {
    // Declared outside the branch because `s` may point into it until the loop ends.
    std::string lossy;
    if (!util::is_valid_utf8(s)) {
        lossy = util::to_utf8_lossy(s);
        s = lossy;
    }
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        out.push_back(next_char(s, pos));
    }
    return out;
}

std::string_view trim_white_space(std::string_view s) {
    return unicode::trim(s);
}

std::string to_lower_full(std::string_view s) {
    return unicode::to_lower(s);
}

} // namespace quillet::index::text
