/*
 * Classifies code points and lower-cases UTF-8 text, answering ASCII input with plain range checks
 * before any ICU call is made. Other code points are looked up in ICU's property tables, and other
 * text goes through an ICU case map that is opened and closed within the call.
 */
#include "index/unicode.h"

#include "util/utf8.h"

#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

namespace quillet::index::unicode {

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
    // Goes by general category, so U+00BD, the fraction one half, is numeric although it is no
    // digit.
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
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
    // The repaired copy is also what the failure paths return, so the caller then gets text that
    // is not lower-cased.
    std::string input = util::is_valid_utf8(text) ? std::string(text) : util::to_utf8_lossy(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) {
        return input;
    }
    // Lower-casing can lengthen text: U+0130 grows from two bytes to three. Twenty of them need 60
    // bytes but get 56, so the first pass overflows, reports 60 in `n`, and the second pass fits.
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
