/*
 * Walks byte strings one UTF-8 sequence at a time. Multi-byte input is judged by a single scan
 * that measures how far a sequence stays acceptable, and it is well-formed when that scan covers
 * the whole length its lead byte calls for. Validation stops at the first failure, while lossy
 * conversion writes a replacement character and skips the scanned prefix, so each loop pass moves
 * on by at least one byte.
 */
#include "util/utf8.h"

namespace quillet::util {

namespace {

// How far a maximal subpart of an ill-formed sequence reaches: the longest
// prefix that could still have begun a valid sequence (at least one byte).
std::size_t maximal_subpart(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte unchecked, so callers must pass a non-empty view.
    unsigned char lead = byte(0);
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        // Narrowing the second byte rejects overlong forms after E0 and F0, surrogates after ED
        // and values past U+10FFFF after F4; ED A0 80, for one, would be U+D800.
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i < need && i < s.size(); ++i) {
        unsigned char b = byte(i);
        unsigned char min = i == 1 ? lo : 0x80;
        unsigned char max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            break;
        }
    }
    // A cut or broken sequence gives the bytes accepted so far: E2 82 41 gives 2, a lone E2 gives
    // 1.
    return i;
}

} // namespace

std::size_t valid_sequence_length(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    if (static_cast<unsigned char>(s[0]) < 0x80) {
        return 1;
    }
    std::size_t len = maximal_subpart(s);
    unsigned char lead = static_cast<unsigned char>(s[0]);
    std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return (lead >= 0xC2 && lead <= 0xF4 && len == need) ? len : 0;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = valid_sequence_length(s.substr(i));
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t len = valid_sequence_length(s.substr(i));
        if (len > 0) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            append_utf8(out, kReplacementChar);
            // E2 82 41 becomes one U+FFFD followed by "A", since the skip stops before the byte
            // that broke the sequence.
            i += maximal_subpart(s.substr(i));
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace quillet::util
