// Counting and seeking inside one stretch of UTF-8 text, such as a chunk of
// the rope: the totals of a prefix, the byte of a character or of a line's
// start, and where a chunk may be cut. The rope's tree finds the chunk; these
// finish the work inside it, a 64-bit word (or 16 bytes) at a time.
//
// For the rope's own files; other modules use Rope. The hot loops are in an
// unnamed namespace, so that each file inlines them into its own as it
// would functions of its own.
#pragma once

#include "text/rope.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::text {

// A split point near `pos` (0 < result < size) that falls on a character start
// and not between a CR and its LF.
std::size_t safe_split(std::string_view s, std::size_t pos);

namespace {

inline unsigned char ub(char c) {
    return static_cast<unsigned char>(c);
}

inline bool is_continuation(char c) {
    return (ub(c) & 0xC0) == 0x80;
}

// Which units a count fills in (bytes always).
enum Units : unsigned { kChars = 1, kUtf16 = 2, kBreaks = 4, kAll = 7 };

// Word-at-a-time scanning: eight bytes are loaded as one 64-bit word and
// classified at once. Each mask below has the top bit of a byte set when
// that byte is of the kind named.

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// How many bytes a mask marks. (std::popcount needs an instruction the
// baseline x86-64 target lacks and becomes a library call; with at most one
// bit per byte, one multiplication adds them up.)
inline int count_marked(std::uint64_t mask) {
    return static_cast<int>(((mask >> 7) * kOnes) >> 56);
}

// Bytes equal to c.
inline std::uint64_t eq_mask(std::uint64_t w, unsigned char c) {
    std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Continuation bytes (10xxxxxx): every other byte starts a character.
inline std::uint64_t cont_mask(std::uint64_t w) {
    return w & kHigh & ~(w << 1);
}

// Lead bytes of four-byte sequences (11110xxx): characters that take two
// UTF-16 units.
inline std::uint64_t lead4_mask(std::uint64_t w) {
    return w & (w << 1) & (w << 2) & (w << 3) & kHigh;
}

// Bytes that may end a line break: ASCII controls below 0x0E (LF, VT, FF,
// CR among them) and the last bytes of NEL (C2 85), LS and PS (E2 80 A8/A9).
inline std::uint64_t break_candidates(std::uint64_t w) {
    std::uint64_t ctrl = ~((w | kHigh) - kOnes * 0x0E) & ~w & kHigh;
    if ((w & kHigh) != 0) {
        ctrl |= eq_mask(w, 0x85) | eq_mask(w, 0xA8) | eq_mask(w, 0xA9);
    }
    return ctrl;
}

inline int char_starts(std::uint64_t w) {
    return 8 - count_marked(cont_mask(w));
}

// Whether a line break is complete at byte i of s: its last byte is s[i].
// A CR at the very end of s counts; CR LF ends at the LF.
inline bool break_ends_at(std::string_view s, std::size_t i) {
    unsigned char b = ub(s[i]);
    switch (b) {
    case '\n':
    case 0x0B:
    case 0x0C:
        return true;
    case '\r':
        return i + 1 >= s.size() || s[i + 1] != '\n';
    case 0x85:
        return i >= 1 && ub(s[i - 1]) == 0xC2;
    case 0xA8:
    case 0xA9:
        return i >= 2 && ub(s[i - 1]) == 0x80 && ub(s[i - 2]) == 0xE2;
    default:
        return false;
    }
}

// Line breaks that end inside the word w = s[i, i + 8): counted with masks,
// since LF, CR LF and lone CRs are common; only NEL, LS and PS candidates
// (rare) are looked at one by one.
inline std::uint64_t word_breaks(std::string_view s, std::size_t i, std::uint64_t w) {
    std::uint64_t count = 0;
    std::uint64_t ctrl = ~((w | kHigh) - kOnes * 0x0E) & ~w & kHigh;
    if (ctrl != 0) {
        std::uint64_t lf = eq_mask(w, '\n');
        std::uint64_t cr = eq_mask(w, '\r');
        std::uint64_t vt_ff = eq_mask(w, 0x0B) | eq_mask(w, 0x0C);
        // A CR ends a line unless an LF follows it; for the last byte of the
        // word, that LF would be the first byte of the next.
        std::uint64_t lf_after = lf >> 8;
        if (i + 8 < s.size() && s[i + 8] == '\n') {
            lf_after |= 0x8000000000000000ULL;
        }
        count +=
            static_cast<std::uint64_t>(count_marked(lf | vt_ff) + count_marked(cr & ~lf_after));
    }
    if ((w & kHigh) != 0) {
        for (std::uint64_t c = eq_mask(w, 0x85) | eq_mask(w, 0xA8) | eq_mask(w, 0xA9); c != 0;
             c &= c - 1) {
            count += break_ends_at(s, i + static_cast<std::size_t>(std::countr_zero(c)) / 8);
        }
    }
    return count;
}

#if defined(__SSE2__)
// The sum of a vector of byte counters.
inline std::uint64_t sum_bytes(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// scan's counts over s[0, i) for the largest i that leaves at least one byte
// after it (so that a CR's next byte is always at hand), 16 bytes at a time;
// returns i. Per byte: a continuation byte (10xxxxxx, signed below -64) starts
// no character, a four-byte lead (11110xxx and up, signed -16 to -1) starts
// two UTF-16 units, LF, VT and FF end a line, and so does a CR without an LF
// after it. NEL, LS and PS (rare) are looked at one by one.
template <unsigned U> std::size_t scan_blocks(std::string_view s, TextSummary& t) {
    const char* p = s.data();
    const std::size_t n = s.size();
    const __m128i below_lead = _mm_set1_epi8(-64);
    const __m128i below_lead4 = _mm_set1_epi8(-17);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i vt = _mm_set1_epi8(0x0B);
    const __m128i ff = _mm_set1_epi8(0x0C);
    const __m128i cr = _mm_set1_epi8('\r');
    std::size_t i = 0;
    while (i + 16 < n) {
        // Byte-wise counters (a match is -1, subtracted), summed before
        // they overflow.
        const std::size_t from = i;
        __m128i continuations = zero;
        __m128i wide = zero;
        __m128i breaks = zero;
        for (int round = 0; round < 255 && i + 16 < n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if constexpr ((U & (kChars | kUtf16)) != 0) {
                continuations = _mm_sub_epi8(continuations, _mm_cmpgt_epi8(below_lead, v));
                if constexpr ((U & kUtf16) != 0) {
                    wide = _mm_sub_epi8(wide, _mm_and_si128(_mm_cmpgt_epi8(v, below_lead4),
                                                            _mm_cmplt_epi8(v, zero)));
                }
            }
            if constexpr ((U & kBreaks) != 0) {
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                const __m128i lone_cr =
                    _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
                const __m128i ends =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), lone_cr),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, vt), _mm_cmpeq_epi8(v, ff)));
                breaks = _mm_sub_epi8(breaks, ends);
                if (_mm_movemask_epi8(v) != 0) {
                    const __m128i candidates = _mm_or_si128(
                        _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x85))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA8))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA9)))));
                    for (auto c = static_cast<unsigned>(_mm_movemask_epi8(candidates)); c != 0;
                         c &= c - 1) {
                        t.breaks +=
                            break_ends_at(s, i + static_cast<std::size_t>(std::countr_zero(c)));
                    }
                }
            }
        }
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            const std::uint64_t starts =
                static_cast<std::uint64_t>(i - from) - sum_bytes(continuations);
            t.chars += starts;
            if constexpr ((U & kUtf16) != 0) {
                t.utf16 += starts + sum_bytes(wide);
            }
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += sum_bytes(breaks);
        }
    }
    return i;
}
#endif

template <unsigned U> TextSummary scan(std::string_view s) {
    TextSummary t;
    t.bytes = s.size();
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    i = scan_blocks<U>(s, t);
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            auto starts = static_cast<std::uint64_t>(char_starts(w));
            t.chars += starts;
            if constexpr ((U & kUtf16) != 0) {
                t.utf16 += starts + static_cast<std::uint64_t>(count_marked(lead4_mask(w)));
            }
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += word_breaks(s, i, w);
        }
    }
    for (; i < n; ++i) {
        unsigned char b = ub(s[i]);
        if ((b & 0xC0) != 0x80) {
            ++t.chars;
            t.utf16 += b >= 0xF0 ? 2 : 1;
        }
        if constexpr ((U & kBreaks) != 0) {
            t.breaks += break_ends_at(s, i);
        }
    }
    return t;
}

// Totals of s[0, off) where s[off] starts a character; a CR just before an
// LF at `off` does not end a line there.
template <unsigned U> TextSummary measure_prefix(std::string_view s, std::size_t off) {
    TextSummary t = scan<U>(s.substr(0, off));
    if constexpr ((U & kBreaks) != 0) {
        if (off > 0 && off < s.size() && s[off - 1] == '\r' && s[off] == '\n') {
            --t.breaks;
        }
    }
    return t;
}

// What a seek counts its target in.
enum class Seek { chars, utf16 };

// Byte offset in s of the character holding unit `target` (counted in
// chars or UTF-16 units), s.size() when s holds fewer. The totals of the
// text before it, in the units U, are added to `acc` in the same pass.
template <Seek F, unsigned U>
std::size_t seek(std::string_view s, std::size_t target, TextSummary& acc) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        auto starts = static_cast<std::size_t>(char_starts(w));
        auto wide = static_cast<std::size_t>(count_marked(lead4_mask(w)));
        std::size_t units = F == Seek::chars ? starts : starts + wide;
        if (units > target) {
            break;
        }
        target -= units;
        if constexpr ((U & (kChars | kUtf16)) != 0) {
            acc.chars += starts;
            acc.utf16 += starts + wide;
        }
        if constexpr ((U & kBreaks) != 0) {
            acc.breaks += word_breaks(s, i, w);
        }
    }
    for (; i < n; ++i) {
        unsigned char b = ub(s[i]);
        if ((b & 0xC0) != 0x80) {
            std::size_t width = F == Seek::utf16 && b >= 0xF0 ? 2 : 1;
            if (target < width) {
                break;
            }
            target -= width;
            ++acc.chars;
            acc.utf16 += b >= 0xF0 ? 2 : 1;
        }
        if constexpr ((U & kBreaks) != 0) {
            acc.breaks += break_ends_at(s, i);
        }
    }
    // (Breaks were judged against the whole chunk, so a CR right before an
    // LF at the stopping point was rightly not counted.)
    acc.bytes += i;
    return i;
}

// Byte offset in s of character k (s.size() when s holds fewer).
inline std::size_t byte_of_char(std::string_view s, std::size_t k) {
    TextSummary ignored;
    return seek<Seek::chars, 0>(s, k, ignored);
}

// Byte offset just after the k-th line break of s (k >= 1; s.size() when fewer).
inline std::size_t byte_after_break(std::string_view s, std::size_t k) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = load8(s.data() + i);
        std::uint64_t here = word_breaks(s, i, w);
        if (here < k) {
            k -= here;
            continue;
        }
        for (std::uint64_t c = break_candidates(w); c != 0; c &= c - 1) {
            std::size_t at = i + static_cast<std::size_t>(std::countr_zero(c)) / 8;
            if (break_ends_at(s, at) && --k == 0) {
                return at + 1;
            }
        }
    }
    for (; i < n; ++i) {
        if (break_ends_at(s, i) && --k == 0) {
            return i + 1;
        }
    }
    return n;
}

// The change of a chunk's totals when `t` goes between the bytes `prev` and
// `next` of the chunk (-1 when there is none). Only CR and LF interact
// across the edges: every other break is a whole character.
inline TextSummary insertion_delta(int prev, std::string_view t, int next) {
    TextSummary d = measure(t);
    if (t.empty()) {
        return d;
    }
    if (t.back() == '\r' && next == '\n') {
        --d.breaks; // t's last CR now pairs with the LF after it
    }
    if (prev == '\r') {
        // The CR before counted a break unless an LF followed it; now it does
        // unless t begins with one.
        bool counted_before = next != '\n';
        bool counted_after = t.front() != '\n';
        d.breaks = d.breaks + (counted_after ? 1 : 0) - (counted_before ? 1 : 0);
    }
    return d;
}

} // namespace

} // namespace quillet::text
