// The unit of every text change the interface applies: a UTF-16 range of the
// current text and the text that replaces it.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::text {

struct Replacement {
    std::string text;
    std::uint64_t start = 0; // UTF-16 offsets, half-open [start, end)
    std::uint64_t end = 0;
    bool operator==(const Replacement&) const = default;
};

} // namespace quillet::text
