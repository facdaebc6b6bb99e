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
        if (!known_ || byte < byte_ || byte - byte_ > far) {
            return look_up(byte);
        }
        // Counted on through the chunks from the last offset, the chunk
        // reached kept for the next one: no descent into the rope.
        std::uint64_t rest = byte - byte_;
        while (rest >= ahead_.size() && !ahead_.empty()) {
            utf16_ += utf16_units(ahead_);
            rest -= ahead_.size();
            byte_ += ahead_.size();
            ++chunk_;
            ahead_ = *chunk_;
        }
        if (!ahead_.empty() && (static_cast<unsigned char>(ahead_[rest]) & 0xC0) == 0x80) {
            return look_up(byte); // inside a character
        }
        utf16_ += utf16_units(ahead_.substr(0, rest));
        ahead_.remove_prefix(rest);
        byte_ = byte;
        return utf16_;
    }

private:
    std::uint64_t look_up(std::uint64_t byte) {
        chunk_ = rope_.chunks_in_bytes(byte, rope_.len_bytes()).begin();
        ahead_ = *chunk_;
        known_ = ahead_.empty() || (static_cast<unsigned char>(ahead_.front()) & 0xC0) != 0x80;
        byte_ = byte;
        utf16_ = rope_.byte_to_utf16(static_cast<std::size_t>(byte));
        return utf16_;
    }

    const Rope& rope_;
    bool known_ = false;
    std::uint64_t byte_ = 0;
    std::uint64_t utf16_ = 0;
    // The chunk holding byte_ and the rest of it from byte_ on (empty at the end).
    Rope::ChunkIterator chunk_;
    std::string_view ahead_;
};

} // namespace quillet::text
