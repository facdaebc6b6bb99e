#include "document/line_ending.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::document {

LineEnding detect_line_ending(std::string_view text) {
    // LFs, CRs and CR LF pairs counted 16 bytes at a time; a lone CR or LF is
    // one not in a pair.
    std::size_t lfs = 0, crs = 0, pairs = 0;
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Byte-wise counters (each compare match is -1, subtracted), summed into
    // the totals before any of them can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    auto total = [&](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    while (i + 16 <= n) {
        __m128i lf_counts = zero;
        __m128i cr_counts = zero;
        __m128i pair_counts = zero;
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i is_lf = _mm_cmpeq_epi8(v, lf);
            const __m128i is_cr = _mm_cmpeq_epi8(v, cr);
            lf_counts = _mm_sub_epi8(lf_counts, is_lf);
            cr_counts = _mm_sub_epi8(cr_counts, is_cr);
            // A CR followed by an LF in the same block; the block's last byte
            // pairs with the next block's first, counted on its own.
            pair_counts = _mm_sub_epi8(pair_counts, _mm_and_si128(is_cr, _mm_srli_si128(is_lf, 1)));
            pairs += data[i + 15] == '\r' && i + 16 < n && data[i + 16] == '\n';
        }
        lfs += total(lf_counts);
        crs += total(cr_counts);
        pairs += total(pair_counts);
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == '\n') {
            ++lfs;
        } else if (data[i] == '\r') {
            ++crs;
            pairs += i + 1 < n && data[i + 1] == '\n';
        }
    }
    const std::size_t crlf = pairs;
    const std::size_t cr_alone = crs - pairs;
    const std::size_t lf_alone = lfs - pairs;
    if (crlf > 0 && crlf >= lf_alone && crlf >= cr_alone) {
        return LineEnding::crlf;
    }
    if (cr_alone > lf_alone) {
        return LineEnding::cr;
    }
    return LineEnding::lf;
}

} // namespace quillet::document
