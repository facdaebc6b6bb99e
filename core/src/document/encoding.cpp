#include "document/encoding.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUILLET_HAVE_AVX2_PATH 1
#endif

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

#ifdef QUILLET_HAVE_AVX2_PATH

// Whole-buffer UTF-8 validation 32 bytes at a time, after the nibble-lookup
// method of Keiser and Lemire: every pair of adjacent bytes is classified by
// three table lookups (high and low nibble of the first byte, high nibble of
// the second) whose AND has a bit set for each kind of error the pair shows;
// the third and fourth bytes of long sequences are checked by looking two
// and three bytes back. Only says whether all is well; the scalar scan finds
// where it is not.
namespace avx2 {

// Error kinds, one bit each, for a pair of bytes (first, second).
constexpr std::uint8_t kTooShort = 1 << 0;     // lead then non-continuation
constexpr std::uint8_t kTooLong = 1 << 1;      // ASCII then continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;     // F4 90..BF and F5..FF leads
constexpr std::uint8_t kSurrogate = 1 << 4;    // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;    // C0, C1 leads
constexpr std::uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;     // continuation after continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(const std::uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

__attribute__((target("avx2"))) inline __m256i pair_errors(__m256i input, __m256i prev1) {
    static constexpr std::uint8_t first_high[16] = {
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTwoConts,
        kTwoConts,
        kTwoConts,
        kTwoConts,
        kTooShort | kOverlong2,
        kTooShort,
        kTooShort | kOverlong3 | kSurrogate,
        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
    };
    static constexpr std::uint8_t first_low[16] = {
        kCarry | kOverlong3 | kOverlong2 | kOverlong4,
        kCarry | kOverlong2,
        kCarry,
        kCarry,
        kCarry | kTooLarge,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
    };
    static constexpr std::uint8_t second_high[16] = {
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
        kTooShort,
        kTooShort,
        kTooShort,
        kTooShort,
    };
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i a = _mm256_shuffle_epi8(table(first_high),
                                    _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    __m256i b = _mm256_shuffle_epi8(table(first_low), _mm256_and_si256(prev1, nibble));
    __m256i c = _mm256_shuffle_epi8(table(second_high),
                                    _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    return _mm256_and_si256(_mm256_and_si256(a, b), c);
}

// The bytes of `input` shifted later by n, the gap filled from the end of `prev`.
template <int N>
__attribute__((target("avx2"))) inline __m256i prev_bytes(__m256i input, __m256i prev) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i block_errors(__m256i input, __m256i prev) {
    __m256i prev1 = prev_bytes<1>(input, prev);
    __m256i special = pair_errors(input, prev1);
    // Third bytes of sequences led by E0..FF and fourth bytes of F0..FF
    // must be continuations: that is the one case where two continuations
    // in a row are right.
    __m256i third = _mm256_subs_epu8(prev_bytes<2>(input, prev), _mm256_set1_epi8(char(0xE0 - 1)));
    __m256i fourth = _mm256_subs_epu8(prev_bytes<3>(input, prev), _mm256_set1_epi8(char(0xF0 - 1)));
    __m256i must_cont = _mm256_cmpgt_epi8(_mm256_or_si256(third, fourth), _mm256_setzero_si256());
    must_cont = _mm256_and_si256(must_cont, _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(must_cont, special);
}

__attribute__((target("avx2"))) bool valid(std::string_view s) {
    // A sequence begun in the last three bytes of a block must go on in the next.
    const __m256i incomplete_limit = _mm256_setr_epi8(
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    __m256i error = _mm256_setzero_si256();
    __m256i prev = _mm256_setzero_si256();
    __m256i prev_incomplete = _mm256_setzero_si256();
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
    alignas(32) char tail[32] = {};
    while (i < n) {
        const char* block = p + i;
        if (n - i < 32) {
            std::memcpy(tail, p + i, n - i); // zero padding is ASCII
            block = tail;
        }
        __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        if (_mm256_movemask_epi8(input) == 0) {
            // All ASCII: fine unless the block before left a sequence open.
            error = _mm256_or_si256(error, prev_incomplete);
            prev_incomplete = _mm256_setzero_si256();
        } else {
            error = _mm256_or_si256(error, block_errors(input, prev));
            prev_incomplete = _mm256_subs_epu8(input, incomplete_limit);
        }
        prev = input;
        i += 32;
    }
    error = _mm256_or_si256(error, prev_incomplete);
    return _mm256_testz_si256(error, error) != 0;
}

bool available() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

} // namespace avx2

#endif

// Byte by byte: slower, but says where the first ill-formed sequence starts.
std::size_t first_invalid_scalar(std::string_view s);

} // namespace

std::size_t first_invalid_utf8(std::string_view s) {
#ifdef QUILLET_HAVE_AVX2_PATH
    if (s.size() >= 64 && avx2::available() && avx2::valid(s)) {
        return s.size();
    }
#endif
    return first_invalid_scalar(s);
}

namespace {

std::size_t first_invalid_scalar(std::string_view s) {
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

} // namespace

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
#ifdef __SSE2__
        // Sixteen ASCII units at once, narrowed to bytes.
        if (k + 16 <= units && o + 16 <= out.size()) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k + 16));
            if (!little_endian) {
                a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
                b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
            }
            __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(-128)); // 0xFF80
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + o),
                                 _mm_packus_epi16(a, b));
                o += 16;
                k += 16;
                continue;
            }
        }
#endif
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
    // UTF-16 without a mark. Text in a Latin script read so has a zero in
    // one half of most of its units (the high byte of every ASCII and
    // Latin-1 character); a single-byte file or a binary one may hold a
    // stray zero, but not one in every other byte. Without that evidence, or
    // when the units do not decode, the bytes are some other encoding, and
    // reading them as UTF-16 would turn them into gibberish that a save then
    // corrupts.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
        std::size_t zeros_even = 0, zeros_odd = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            zeros_even += bytes[i] == '\0';
            zeros_odd += bytes[i + 1] == '\0';
        }
        const std::size_t units = bytes.size() / 2;
        if (2 * std::max(zeros_even, zeros_odd) >= units) {
            bool little = zeros_odd >= zeros_even;
            if (auto text = decode_utf16(bytes, little)) {
                return Decoded{std::move(*text),
                               little ? DocumentEncoding::utf16Le : DocumentEncoding::utf16Be,
                               false};
            }
        }
    }
    return std::unexpected(encoding_error("unrecognized encoding"));
}

std::expected<std::string, DocumentError> decode_as(std::string bytes, DocumentEncoding encoding) {
    auto drop_mark = [&](std::string_view mark) {
        if (std::string_view(bytes).starts_with(mark)) {
            bytes.erase(0, mark.size());
            return mark.size();
        }
        return std::size_t{0};
    };
    switch (encoding) {
    case DocumentEncoding::utf16Le:
        drop_mark("\xFF\xFE");
        return decode_utf16(bytes, true);
    case DocumentEncoding::utf16Be:
        drop_mark("\xFE\xFF");
        return decode_utf16(bytes, false);
    case DocumentEncoding::utf8:
    case DocumentEncoding::utf8Bom:
        break;
    }
    std::size_t base = drop_mark("\xEF\xBB\xBF");
    std::size_t bad = first_invalid_utf8(bytes);
    if (bad != bytes.size()) {
        return std::unexpected(
            encoding_error("invalid UTF-8: " + describe_invalid(bytes, bad, base)));
    }
    return bytes;
}

} // namespace quillet::document::encoding
