// Counting and seeking inside one stretch of UTF-8 text, such as a chunk of
// the rope: the totals of a prefix, the byte of a character or of a line's
// start, and where a chunk may be cut. The rope's tree finds the chunk; these
// finish the work inside it, a 64-bit word (or 16 bytes) at a time.
// For the rope's own files; other modules use Rope.
#pragma once

#include "text/rope.h"

#include <cstddef>
#include <string_view>

namespace quillet::text {

inline unsigned char ub(char c) {
    return static_cast<unsigned char>(c);
}

inline bool is_continuation(char c) {
    return (ub(c) & 0xC0) == 0x80;
}

// Which units a count fills in (bytes always).
enum Units : unsigned { kChars = 1, kUtf16 = 2, kBreaks = 4, kAll = 7 };

// Totals of s[0, off) where s[off] starts a character; a CR just before an
// LF at `off` does not end a line there.
template <unsigned U> TextSummary measure_prefix(std::string_view s, std::size_t off);

// What a seek counts its target in.
enum class Seek { chars, utf16 };

// Byte offset in s of the character holding unit `target` (counted in
// chars or UTF-16 units), s.size() when s holds fewer. The totals of the
// text before it, in the units U, are added to `acc` in the same pass.
template <Seek F, unsigned U>
std::size_t seek(std::string_view s, std::size_t target, TextSummary& acc);

// Byte offset in s of character k (s.size() when s holds fewer).
std::size_t byte_of_char(std::string_view s, std::size_t k);

// Byte offset just after the k-th line break of s (k >= 1; s.size() when fewer).
std::size_t byte_after_break(std::string_view s, std::size_t k);

// The change of a chunk's totals when `t` goes between the bytes `prev` and
// `next` of the chunk (-1 when there is none).
TextSummary insertion_delta(int prev, std::string_view t, int next);

// A split point near `pos` (0 < result < size) that falls on a character start
// and not between a CR and its LF.
std::size_t safe_split(std::string_view s, std::size_t pos);

} // namespace quillet::text
