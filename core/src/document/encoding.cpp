#include "document/encoding.h"

#include "util/utf8.h"

#include <cstdio>
#include <cstring>

namespace quillet::document::encoding {

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline unsigned char ub(char c) {
    return static_cast<unsigned char>(c);
}

DocumentError encoding_error(std::string message) {
    return DocumentError::Encoding{std::move(message)};
}

// Says where the first ill-formed sequence lies, counting from the start of
// the file (`base` is how far `bytes` lies into it).
std::string describe_invalid(std::string_view bytes, std::size_t at, std::size_t base) {
    unsigned char lead = ub(bytes[at]);
    std::string where = std::to_string(base + at);
    // A sequence that was going well until the input ended is told apart
    // from a byte that can never stand there.
    std::size_t need = lead >= 0xF5   ? 0
                       : lead >= 0xF0 ? 4
                       : lead >= 0xE0 ? 3
                       : lead >= 0xC2 ? 2
                                      : 0;
    if (need > 0 && bytes.size() - at < need) {
        std::string whole(bytes.substr(at));
        whole.append(need - whole.size(), '\x80');
        if (util::valid_sequence_length(whole) == need) {
            return "sequence at offset " + where + " is cut off by the end of the file";
        }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", lead);
    return "byte " + std::string(hex) + " at offset " + where + " does not begin a valid sequence";
}

} // namespace

std::size_t first_invalid_utf8(std::string_view s) {
    const std::size_t n = s.size();
    const char* p = s.data();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs go sixteen bytes at a time.
        while (i + 16 <= n) {
            std::uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            if (((a | b) & kHigh) != 0) {
                break;
            }
            i += 16;
        }
        if (i >= n) {
            break;
        }
        unsigned char c = ub(p[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Well-formed sequences as the Unicode standard lists them.
        std::size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (n - i < need) {
            return i;
        }
        unsigned char c1 = ub(p[i + 1]);
        if (c1 < lo || c1 > hi) {
            return i;
        }
        for (std::size_t k = 2; k < need; ++k) {
            if ((ub(p[i + k]) & 0xC0) != 0x80) {
                return i;
            }
        }
        i += need;
    }
    return n;
}

std::expected<std::string, DocumentError> decode_utf16(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2 != 0) {
        return std::unexpected(encoding_error("UTF-16 byte length is odd"));
    }
    const std::size_t units = bytes.size() / 2;
    const char* p = bytes.data();
    auto unit = [&](std::size_t k) -> std::uint32_t {
        unsigned char a = ub(p[2 * k]), b = ub(p[2 * k + 1]);
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
    };
    // Four ASCII units at once: every unit's high byte zero and low byte < 0x80.
    const std::uint64_t non_ascii = little_endian ? 0xFF80FF80FF80FF80ULL : 0x80FF80FF80FF80FFULL;
    const int low_shift = little_endian ? 0 : 8;

    std::string out;
    out.resize(units + units / 2 + 8);
    std::size_t o = 0;
    std::size_t k = 0;
    while (k < units) {
        if (k + 4 <= units) {
            std::uint64_t w;
            std::memcpy(&w, p + 2 * k, 8);
            if ((w & non_ascii) == 0) {
                if (o + 4 > out.size()) {
                    out.resize(out.size() * 2);
                }
                for (int j = 0; j < 4; ++j) {
                    out[o + static_cast<std::size_t>(j)] =
                        static_cast<char>((w >> (16 * j + low_shift)) & 0x7F);
                }
                o += 4;
                k += 4;
                continue;
            }
        }
        std::uint32_t u = unit(k++);
        char32_t cp;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k >= units) {
                return std::unexpected(encoding_error("invalid UTF-16 sequence"));
            }
            std::uint32_t low = unit(k);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::unexpected(encoding_error("invalid UTF-16 sequence"));
            }
            ++k;
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::unexpected(encoding_error("invalid UTF-16 sequence"));
        } else {
            cp = u;
        }
        if (o + 4 > out.size()) {
            out.resize(out.size() * 2);
        }
        if (cp < 0x80) {
            out[o++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            out[o++] = static_cast<char>(0xC0 | (cp >> 6));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[o++] = static_cast<char>(0xE0 | (cp >> 12));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out[o++] = static_cast<char>(0xF0 | (cp >> 18));
            out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(o);
    return out;
}

std::expected<Decoded, DocumentError> decode(std::string bytes) {
    auto starts_with = [&](std::string_view mark) {
        return bytes.size() >= mark.size() &&
               std::string_view(bytes).substr(0, mark.size()) == mark;
    };
    if (starts_with("\xEF\xBB\xBF")) {
        std::string_view rest = std::string_view(bytes).substr(3);
        std::size_t bad = first_invalid_utf8(rest);
        if (bad != rest.size()) {
            return std::unexpected(
                encoding_error("invalid UTF-8: " + describe_invalid(rest, bad, 3)));
        }
        bytes.erase(0, 3);
        return Decoded{std::move(bytes), DocumentEncoding::utf8Bom, true};
    }
    if (starts_with("\xFF\xFE") || starts_with("\xFE\xFF")) {
        bool little = bytes[0] == '\xFF';
        auto text = decode_utf16(std::string_view(bytes).substr(2), little);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        return Decoded{std::move(*text),
                       little ? DocumentEncoding::utf16Le : DocumentEncoding::utf16Be, true};
    }
    if (first_invalid_utf8(bytes) == bytes.size()) {
        return Decoded{std::move(bytes), DocumentEncoding::utf8, false};
    }
    if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        std::size_t zeros_even = 0, zeros_odd = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            zeros_even += bytes[i] == '\0';
            zeros_odd += bytes[i + 1] == '\0';
        }
        bool little = zeros_odd >= zeros_even;
        auto text = decode_utf16(bytes, little);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        return Decoded{std::move(*text),
                       little ? DocumentEncoding::utf16Le : DocumentEncoding::utf16Be, false};
    }
    return std::unexpected(encoding_error("unrecognized encoding"));
}

} // namespace quillet::document::encoding
