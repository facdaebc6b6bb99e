#include "document/encode.h"

#include "util/utf8.h"

namespace quillet::document::encoding {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Decodes the scalar value at the start of `s`; `len` is the length of its
// well-formed UTF-8 sequence (1 to 4).
char32_t decode_at(std::string_view s, std::size_t len) {
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (len) {
    case 1:
        return b(0);
    case 2:
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

} // namespace

std::string encode(std::string_view text, DocumentEncoding encoding, bool bom) {
    switch (encoding) {
    case DocumentEncoding::utf8Bom: {
        std::string out;
        out.reserve(kUtf8Bom.size() + text.size());
        out += kUtf8Bom;
        out += text;
        return out;
    }
    case DocumentEncoding::utf16Le:
        return encode_utf16(text, true, bom);
    case DocumentEncoding::utf16Be:
        return encode_utf16(text, false, bom);
    case DocumentEncoding::utf8:
        break;
    }
    return std::string(text);
}

std::string encode_utf16(std::string_view text, bool little_endian, bool bom) {
    // Every UTF-8 byte gives at most two bytes of UTF-16 (a four-byte
    // sequence gives a surrogate pair), plus two for the mark.
    std::string out;
    out.resize_and_overwrite(2 * text.size() + 2, [&](char* buffer, std::size_t) {
        char* at = buffer;
        auto unit = [&](char32_t u) {
            const char hi = static_cast<char>((u >> 8) & 0xFF);
            const char lo = static_cast<char>(u & 0xFF);
            at[0] = little_endian ? lo : hi;
            at[1] = little_endian ? hi : lo;
            at += 2;
        };
        if (bom) {
            unit(0xFEFF);
        }
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            if (lead < 0x80) {
                unit(lead);
                ++i;
                continue;
            }
            // Document text is valid UTF-8; anything else still encodes, as U+FFFD.
            const std::size_t len = util::valid_sequence_length(text.substr(i));
            char32_t c = len == 0 ? util::kReplacementChar : decode_at(text.substr(i), len);
            i += len == 0 ? 1 : len;
            if (c > 0xFFFF) {
                c -= 0x10000;
                unit(0xD800 + (c >> 10));
                unit(0xDC00 + (c & 0x3FF));
            } else {
                unit(c);
            }
        }
        return static_cast<std::size_t>(at - buffer);
    });
    return out;
}

} // namespace quillet::document::encoding
