// Where a match of a pattern can start, told by two bytes: the one before a
// position and the one at it. Oniguruma tries a pattern that may begin with
// an empty match (optional spaces, alternatives of anchors and lookarounds)
// at every position of a line, and the grammars are full of them; most
// positions are ruled out by what those anchors and lookarounds ask of the
// neighbouring characters ("^", "\b", "(?<!\w)", "(?<=[;}])") together
// with the first character a match consumes.
//
// The filter is read from the pattern once. It is conservative: a byte
// beyond ASCII counts as any character, and anything the reader does not
// fully understand (options, back-references, calls, "\K") lets every
// position through.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillet::highlight {

class StartFilter {
public:
    // The filter of an Oniguruma pattern in the grammars' syntax.
    static StartFilter of(std::string_view pattern);

    // False when no match can start at byte `pos` of `text` (the whole text
    // the search sees, so that what lies before `pos` counts).
    bool may_start(std::string_view text, std::size_t pos) const {
        if (rows_.empty()) {
            return true;
        }
        const std::size_t before = pos == 0 ? kEdge : byte_class(text[pos - 1]);
        const std::size_t at = pos >= text.size() ? kEdge : byte_class(text[pos]);
        return rows_[row_of_[before]][at];
    }

    // The first position from `pos` to the end of `text` (inclusive) where
    // a match may start, or text.size() + 1 when there is none.
    std::size_t next_start(std::string_view text, std::size_t pos) const {
        while (pos <= text.size() && !may_start(text, pos)) {
            ++pos;
        }
        return pos;
    }

    // True when it lets every position through.
    bool passes_all() const { return rows_.empty(); }

    // Classes of bytes: 0-127 themselves, 128 any byte of a character beyond
    // ASCII, kEdge the start (before) or the end (at) of the text.
    static constexpr std::size_t kNonAscii = 128;
    static constexpr std::size_t kEdge = 129;
    using Bytes = std::bitset<130>;

private:
    static std::size_t byte_class(char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 ? b : kNonAscii;
    }

    // For each class of the byte before, the classes of the byte at the
    // position that may start a match; rows are shared (few differ).
    std::uint8_t row_of_[130] = {};
    std::vector<Bytes> rows_;
};

} // namespace quillet::highlight
