// UTF-8 helpers shared by the core: validation, lossy conversion of
// arbitrary bytes (paths, file names), and encoding one scalar value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::util {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when
// the bytes there do not begin one (per the Unicode definition: no overlongs,
// no surrogates, nothing past U+10FFFF).
std::size_t valid_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Every ill-formed part becomes U+FFFD, one per maximal subpart, as the
// Unicode standard recommends (and as browsers and most libraries do).
std::string to_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `c` (which must be a scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);

} // namespace quillet::util
