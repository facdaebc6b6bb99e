#include "document/line_ending.h"

#include <cstddef>
#include <cstring>

namespace quillet::document {

namespace {

// The next `c` at or after `from`, or `end`.
const char* next_of(const char* from, const char* end, char c) {
    if (from >= end) {
        return end;
    }
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit == nullptr ? end : static_cast<const char*>(hit);
}

} // namespace

LineEnding detect_line_ending(std::string_view text) {
    std::size_t crlf = 0, cr = 0, lf = 0;
    const char* end = text.data() + text.size();
    // Where the next CR and the next LF lie, each found again only once passed.
    const char* next_cr = next_of(text.data(), end, '\r');
    const char* next_lf = next_of(text.data(), end, '\n');
    while (next_cr < end || next_lf < end) {
        if (next_lf < next_cr) {
            ++lf;
            next_lf = next_of(next_lf + 1, end, '\n');
        } else if (next_lf < end && next_lf == next_cr + 1) {
            ++crlf;
            next_cr = next_of(next_cr + 1, end, '\r');
            next_lf = next_of(next_lf + 1, end, '\n');
        } else {
            ++cr;
            next_cr = next_of(next_cr + 1, end, '\r');
        }
    }
    if (crlf > 0 && crlf >= lf && crlf >= cr) {
        return LineEnding::crlf;
    }
    if (cr > lf) {
        return LineEnding::cr;
    }
    return LineEnding::lf;
}

} // namespace quillet::document
