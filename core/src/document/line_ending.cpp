#include "document/line_ending.h"

#include <bit>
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
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto lf_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const auto cr_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if ((lf_bits | cr_bits) == 0) {
            continue;
        }
        // A CR pairs with an LF in the next byte, which for the last byte of
        // the block is the first byte of the next one.
        std::uint32_t lf_next = lf_bits >> 1;
        if (i + 16 < n && data[i + 16] == '\n') {
            lf_next |= 1u << 15;
        }
        lfs += static_cast<std::size_t>(std::popcount(lf_bits));
        crs += static_cast<std::size_t>(std::popcount(cr_bits));
        pairs += static_cast<std::size_t>(std::popcount(cr_bits & lf_next));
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
