// The dominant line ending of a text, as found when a file is opened.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillet::document {

enum class LineEnding : std::uint8_t {
    lf = 0,
    crlf = 1,
    cr = 2,
};

// Counts CR LF pairs, lone CRs and lone LFs in one pass. crlf when there is
// at least one pair and pairs are at least as many as each of the others;
// else cr when CRs outnumber LFs; else lf (also for a text without breaks).
LineEnding detect_line_ending(std::string_view text);

} // namespace quillet::document
