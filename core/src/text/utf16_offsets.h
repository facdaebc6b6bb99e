// UTF-16 offsets of many byte offsets of one text, such as the starts and
// ends of a window's blocks.
#pragma once

#include "text/rope.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace quillet::text {

// The UTF-16 offsets of byte offsets asked for mostly in ascending order, as
// a window's blocks give them: each near the one before is counted on over
// the bytes between, rather than looked up in the rope on its own (which
// reads up to a whole leaf of the rope every time); one further on, such as
// the end of a long table, is looked up, which is cheaper than counting.
class Utf16Offsets {
public:
    explicit Utf16Offsets(const Rope& rope) : rope_(rope) {}

    std::uint64_t at(std::uint64_t byte) {
        byte = std::min<std::uint64_t>(byte, rope_.len_bytes());
        constexpr std::uint64_t far = 2 * 1024;
        const bool boundary =
            byte == rope_.len_bytes() ||
            (static_cast<unsigned char>(rope_.byte_at(static_cast<std::size_t>(byte))) & 0xC0) !=
                0x80;
        if (!known_ || byte < byte_ || byte - byte_ > far || !boundary) {
            utf16_ = rope_.byte_to_utf16(static_cast<std::size_t>(byte));
        } else {
            for (const std::string_view chunk : rope_.chunks_in_bytes(
                     static_cast<std::size_t>(byte_), static_cast<std::size_t>(byte))) {
                utf16_ += utf16_units(chunk);
            }
        }
        known_ = boundary;
        byte_ = byte;
        return utf16_;
    }

private:
    const Rope& rope_;
    bool known_ = false;
    std::uint64_t byte_ = 0;
    std::uint64_t utf16_ = 0;
};

} // namespace quillet::text
