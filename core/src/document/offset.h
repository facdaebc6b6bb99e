// Conversions between the UTF-16 offsets the interface speaks and the
// character, byte and line positions of the rope, and the range reads built
// on them.
//
// A UTF-16 offset is valid when it is at most the UTF-16 length and does not
// fall between the two halves of a surrogate pair. The strict conversion
// rejects other offsets; the lenient ones take the character holding the
// offset (an offset inside a pair counts as that pair's character).
#pragma once

#include "error/document_error.h"
#include "text/rope.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quillet::document::offset {

// Line and column, both 0-based; the column counts characters.
struct Position {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    bool operator==(const Position&) const = default;
};

// The UTF-16 length of the text: characters plus surrogate-pair characters.
std::uint64_t utf16_len(const text::Rope& rope);

// The character index at UTF-16 offset u. Fails with OutOfBounds (u, length)
// when u is past the end or splits a surrogate pair.
std::expected<std::uint64_t, DocumentError> utf16_to_char(const text::Rope& rope, std::uint64_t u);

// The character holding UTF-16 offset u (u clamped to the length).
std::uint64_t char_holding_utf16(const text::Rope& rope, std::uint64_t u);

// Line and column of the character holding u (u clamped to the length; the
// length gives the position after the last character). Never fails.
Position position_at(const text::Rope& rope, std::uint64_t u);

// Byte offset of the character holding u; none when u is past the end.
std::optional<std::uint64_t> byte_at_utf16(const text::Rope& rope, std::uint64_t u);

// UTF-16 offset of the character holding byte b (b clamped to the byte length).
std::uint64_t utf16_at_byte(const text::Rope& rope, std::uint64_t b);

// The text of [start, end). Fails with OutOfBounds (start, length) when
// start > end, (end, length) when end is past the end, else as
// utf16_to_char for either offset.
std::expected<std::string, DocumentError> slice(const text::Rope& rope, std::uint64_t start,
                                                std::uint64_t end);

} // namespace quillet::document::offset
