#pragma once

#include <cstdint>

namespace quillet::app {

// A range of UTF-16 offsets, start inclusive, end exclusive.
struct Utf16Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    std::uint64_t length() const { return end - start; }
    bool operator==(const Utf16Range&) const = default;
};

} // namespace quillet::app
