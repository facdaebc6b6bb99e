// Unicode character rules used by the workspace index: the Alphabetic
// property and numeric categories for tags, full lower-casing for tags and
// wiki names; decoding and White_Space come from util.
#pragma once

#include "util/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::index::unicode {

using util::decode_at;
using util::decode_before;
using util::is_white_space;
using util::trim;

bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}

// Full lower-casing with the root locale's rules (final sigma included).
std::string to_lower(std::string_view text);

} // namespace quillet::index::unicode
