// Where Markdown lines end: at LF, CR LF or a lone CR (other Unicode line
// breaks are text to Markdown). Shared by the parser and by the code that
// must cut a text at the same lines before handing it over.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::markdown {

// The first line break byte ('\n' or '\r') at or after pos, or the text's
// size. Both kinds are looked for in one pass, so every line ending costs
// the same, and 16 bytes at a time, so short lines cost little.
inline std::size_t find_line_break(std::string_view text, std::size_t pos) {
    const char* data = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; pos + 16 <= n; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        if (const int hits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))) {
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
        }
    }
#endif
    while (pos < n && data[pos] != '\n' && data[pos] != '\r') {
        ++pos;
    }
    return pos;
}

// The last line break byte in text[from, to), or std::string_view::npos.
// Searched from the end, so a window of short lines costs only its tail.
inline std::size_t find_last_line_break(std::string_view text, std::size_t from, std::size_t to) {
    const char* data = text.data();
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; to >= from + 16; to -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + to - 16));
        if (const int hits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))) {
            return to - 16 + 31 -
                   static_cast<std::size_t>(std::countl_zero(static_cast<unsigned>(hits)));
        }
    }
#endif
    while (to > from) {
        --to;
        if (data[to] == '\n' || data[to] == '\r') {
            return to;
        }
    }
    return std::string_view::npos;
}

// The start of the line after the break at `at` (a CR LF pair is one
// break), or the text's size when `at` is.
inline std::size_t skip_line_break(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    return at + ((text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1);
}

} // namespace quillet::markdown
