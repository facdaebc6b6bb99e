#include "index/text_props.h"

#include "util/utf8.h"

#include <utf8proc.h>

namespace quillet::index::text {

namespace {

utf8proc_category_t category(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

// Cased in the sense of the Unicode case algorithms: upper, lower or title
// case letters and the characters that carry those properties.
bool is_cased(char32_t c) {
    switch (category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
        return true;
    default:
        break;
    }
    auto cp = static_cast<utf8proc_int32_t>(c);
    return utf8proc_islower(cp) || utf8proc_isupper(cp);
}

// Case_Ignorable: marks, format characters, modifiers and the word-internal
// punctuation that does not break a word for casing.
bool is_case_ignorable(char32_t c) {
    switch (category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
        return true;
    default:
        break;
    }
    switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case U'\u00B7':
    case U'\u0387':
    case U'\u05F4':
    case U'\u2018':
    case U'\u2019':
    case U'\u2024':
    case U'\u2027':
    case U'\uFE13':
    case U'\uFE52':
    case U'\uFE55':
    case U'\uFF07':
    case U'\uFF0E':
    case U'\uFF1A':
        return true;
    default:
        return false;
    }
}

// Capital sigma at index `i` of `chars` takes its final form when a cased
// letter comes before it and none comes after it, ignoring case-ignorable
// characters in both directions.
bool is_final_sigma(const std::u32string& chars, std::size_t i) {
    bool cased_before = false;
    for (std::size_t k = i; k > 0; --k) {
        char32_t c = chars[k - 1];
        if (is_case_ignorable(c)) {
            continue;
        }
        cased_before = is_cased(c);
        break;
    }
    if (!cased_before) {
        return false;
    }
    for (std::size_t k = i + 1; k < chars.size(); ++k) {
        char32_t c = chars[k];
        if (is_case_ignorable(c)) {
            continue;
        }
        return !is_cased(c);
    }
    return true;
}

} // namespace

bool is_white_space(char32_t c) {
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
        return true;
    default:
        return c >= U'\u2000' && c <= U'\u200A';
    }
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    switch (category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_MC:
        return true;
    default:
        break;
    }
    // Circled and squared Latin letters are symbols that count as letters.
    return (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) ||
           (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) {
        return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
    }
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t next_char(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t len = util::valid_sequence_length(s.substr(pos));
    if (len == 0) {
        ++pos;
        return util::kReplacementChar;
    }
    char32_t c = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        c = (c << 6) | (byte(pos + k) & 0x3F);
    }
    pos += len;
    return c;
}

std::u32string decode(std::string_view s) {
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
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_char(s, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t next = start;
        char32_t c = next_char(s, next);
        if (next != end || !is_white_space(c)) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view s) {
    std::u32string chars = decode(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == U'\u0130') {
            // Capital I with dot above keeps its dot as a combining mark.
            out.push_back('i');
            util::append_utf8(out, U'\u0307');
        } else if (c == U'\u03A3') {
            util::append_utf8(out, is_final_sigma(chars, i) ? U'\u03C2' : U'\u03C3');
        } else {
            util::append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

} // namespace quillet::index::text
