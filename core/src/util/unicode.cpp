/*
 * Decodes UTF-8 one scalar value at a time, forwards or backwards, and builds the blank test and
 * trimming on those steps. Each step reports a length of at least 1, so the loops always move on.
 * Malformed bytes come out as U+FFFD, which is not White_Space, so they stop a trim and make a
 * text non-blank.
 */
#include "util/unicode.h"

#include "util/utf8.h"

namespace quillet::util {

std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    std::size_t len = valid_sequence_length(text.substr(i));
    if (len == 0) {
        return {kReplacementChar, 1};
    }
    auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]));
    };
    switch (len) {
    case 1:
        return {byte(0), 1};
    case 2:
        return {((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F), 2};
    case 3:
        return {((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
    default:
        return {((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                    (byte(3) & 0x3F),
                4};
    }
}

std::pair<char32_t, std::size_t> decode_before(std::string_view text, std::size_t i) {
    // Walk back over at most three continuation bytes to the lead byte.
    std::size_t start = i - 1;
    while (start > 0 && i - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    auto [c, len] = decode_at(text, start);
    // The sequence must end exactly at i, or the byte before i counts as malformed on its own: for
    // bytes 61 80 and i = 2, the walk reaches 61, whose sequence ends at 1, so the result is
    // U+FFFD.
    if (start + len == i) {
        return {c, len};
    }
    return {kReplacementChar, 1};
}

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = decode_at(text, i);
        if (!is_white_space(c)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, len] = decode_at(text, begin);
        if (!is_white_space(c)) {
            break;
        }
        begin += len;
    }
    // In all-blank text begin has already reached the end, so this loop does not run and the view
    // is empty.
    std::size_t end = text.size();
    while (end > begin) {
        auto [c, len] = decode_before(text, end);
        if (!is_white_space(c)) {
            break;
        }
        end -= len;
    }
    return text.substr(begin, end - begin);
}

} // namespace quillet::util
