#include "index/unicode.h"

#include "util/utf8.h"

#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

namespace quillet::index::unicode {

std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    std::size_t len = util::valid_sequence_length(s.substr(i));
    auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    switch (len) {
    case 1:
        return {b(0), 1};
    case 2:
        return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3:
        return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    case 4:
        return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                    (b(3) & 0x3F),
                4};
    default:
        return {util::kReplacementChar, 1};
    }
}

std::pair<char32_t, std::size_t> decode_before(std::string_view s, std::size_t i) {
    std::size_t start = i - 1;
    std::size_t floor = i >= 4 ? i - 4 : 0;
    while (start > floor && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
    }
    auto [c, len] = decode_at(s, start);
    if (start + len != i) {
        return {util::kReplacementChar, 1};
    }
    return {c, len};
}

bool is_white_space(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) {
        return c >= '0' && c <= '9';
    }
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        auto [c, len] = decode_at(text, 0);
        if (!is_white_space(c)) {
            break;
        }
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        auto [c, len] = decode_before(text, text.size());
        if (!is_white_space(c)) {
            break;
        }
        text.remove_suffix(len);
    }
    return text;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch - 'A' + 'a');
            }
        }
        return out;
    }
    std::string input = util::is_valid_utf8(text) ? std::string(text) : util::to_utf8_lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) {
        return input;
    }
    std::string out(input.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                         input.data(), static_cast<int32_t>(input.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(status)) {
            return input;
        }
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return input;
}

} // namespace quillet::index::unicode
