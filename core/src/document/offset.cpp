/*
 * Answers each conversion from a running total the rope keeps for the text before a position:
 * characters, UTF-16 units, bytes and line breaks. A caller's offset is turned into such a summary
 * and one field of it is returned. Strict reads go through strict_summary, which rejects bad
 * offsets; lenient ones use the rope's answer as it comes.
 */
#include "document/offset.h"

#include <algorithm>

namespace quillet::document::offset {

namespace {

DocumentError out_of_bounds(std::uint64_t offset, std::uint64_t length) {
    return DocumentError::OutOfBounds{offset, length};
}

// Saturates where size_t is narrower than 64 bits; a plain cast would wrap a huge offset round to
// a small one that looks valid.
std::size_t to_size(std::uint64_t v) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(v, SIZE_MAX));
}

// Totals before the character at UTF-16 offset u, when u is a valid offset.
std::expected<text::TextSummary, DocumentError> strict_summary(const text::Rope& rope,
                                                               std::uint64_t u) {
    std::uint64_t len = rope.len_utf16();
    if (u > len) {
        return std::unexpected(out_of_bounds(u, len));
    }
    text::TextSummary at = rope.summary_at_utf16(to_size(u));
    // Inside a surrogate pair the rope stops at the pair's start: in "a" plus one pair, u = 2
    // yields utf16 = 1, and the mismatch exposes the split.
    if (at.utf16 != u) {
        return std::unexpected(out_of_bounds(u, len));
    }
    return at;
}

} // namespace

std::uint64_t utf16_len(const text::Rope& rope) {
    return rope.len_utf16();
}

std::expected<std::uint64_t, DocumentError> utf16_to_char(const text::Rope& rope, std::uint64_t u) {
    auto at = strict_summary(rope, u);
    if (!at) {
        return std::unexpected(std::move(at.error()));
    }
    return at->chars;
}

std::uint64_t char_holding_utf16(const text::Rope& rope, std::uint64_t u) {
    return rope.utf16_to_char(to_size(u));
}

Position position_at(const text::Rope& rope, std::uint64_t u) {
    text::TextSummary at = rope.summary_at_utf16(to_size(u));
    std::uint64_t line_start = rope.line_to_char(static_cast<std::size_t>(at.breaks));
    return Position{at.breaks, at.chars - line_start};
}

std::optional<std::uint64_t> byte_at_utf16(const text::Rope& rope, std::uint64_t u) {
    if (u > rope.len_utf16()) {
        return std::nullopt;
    }
    return rope.summary_at_utf16(to_size(u)).bytes;
}

std::uint64_t utf16_at_byte(const text::Rope& rope, std::uint64_t b) {
    return rope.summary_at_byte(to_size(b)).utf16;
}

std::expected<std::string, DocumentError> slice(const text::Rope& rope, std::uint64_t start,
                                                std::uint64_t end) {
    std::uint64_t len = rope.len_utf16();
    if (start > end) {
        return std::unexpected(out_of_bounds(start, len));
    }
    if (end > len) {
        return std::unexpected(out_of_bounds(end, len));
    }
    auto from = strict_summary(rope, start);
    if (!from) {
        return std::unexpected(std::move(from.error()));
    }
    auto to = strict_summary(rope, end);
    if (!to) {
        return std::unexpected(std::move(to.error()));
    }
    // Both ends lie on character boundaries, so the byte range cannot cut a UTF-8 sequence.
    return rope.slice_bytes(static_cast<std::size_t>(from->bytes),
                            static_cast<std::size_t>(to->bytes));
}

} // namespace quillet::document::offset
