// Positions in one unit turned into another, and the character or byte at a
// position: the tree finds the leaf, the chunk's own scan finishes the count.
#include "text/rope_tree.h"
#include "text/scan.h"

#include <algorithm>

namespace quillet::text {

// Turns a position in one unit into the totals of the text before it, from which each conversion
// picks the field it wants. The tree search adds up what lies left of one leaf, and a scan inside
// that leaf adds the rest. U names the units the scan has to count besides bytes, so a caller may
// read only bytes and the fields it asked for. Positions at or past the end give the rope's
// totals.
template <unsigned U>
TextSummary Rope::Impl::summary_at(const Rope& r, Field field, std::uint64_t target) {
    if (target >= r.total_.*field) {
        return r.total_;
    }
    TextSummary before;
    const Leaf* leaf = find(r, field, target, before);
    std::string_view s = leaf->text;
    std::size_t rem = static_cast<std::size_t>(target - before.*field);
    if (field == &TextSummary::chars) {
        seek<Seek::chars, U>(s, rem, before);
    } else if (field == &TextSummary::utf16) {
        seek<Seek::utf16, U>(s, rem, before);
    } else {
        std::size_t off = std::min(rem, s.size());
        // A byte inside a character steps back to its first byte: in a three-byte character at 4
        // to 6, offset 6 becomes 4. Chunks never begin inside a character, so the walk ends within
        // this leaf.
        while (off > 0 && off < s.size() && is_continuation(s[off])) {
            --off;
        }
        before += measure_prefix<U>(s, off);
    }
    return before;
}

template <unsigned U> TextSummary Rope::Impl::summary_at_line(const Rope& r, std::uint64_t line) {
    if (line == 0) {
        return {};
    }
    if (line > r.total_.breaks) {
        return r.total_;
    }
    TextSummary before;
    const Leaf* leaf = find(r, &TextSummary::breaks, line - 1, before);
    std::size_t k = static_cast<std::size_t>(line - before.breaks);
    std::size_t off = byte_after_break(leaf->text, k);
    before += measure_prefix<U>(leaf->text, off);
    // U may leave breaks uncounted, so the known count is stored whatever the scan measured.
    before.breaks = line;
    return before;
}

// ---- conversions ----

std::size_t Rope::char_to_byte(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at<0>(*this, &TextSummary::chars, c).bytes);
}

std::size_t Rope::char_to_utf16(std::size_t c) const {
    return static_cast<std::size_t>(Impl::summary_at<kUtf16>(*this, &TextSummary::chars, c).utf16);
}

std::size_t Rope::char_to_line(std::size_t c) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::chars, c).breaks);
}

std::size_t Rope::byte_to_char(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at<kChars>(*this, &TextSummary::bytes, b).chars);
}

std::size_t Rope::utf16_to_char(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at<kChars>(*this, &TextSummary::utf16, u).chars);
}

std::size_t Rope::byte_to_utf16(std::size_t b) const {
    return static_cast<std::size_t>(Impl::summary_at<kUtf16>(*this, &TextSummary::bytes, b).utf16);
}

std::size_t Rope::utf16_to_byte(std::size_t u) const {
    return static_cast<std::size_t>(Impl::summary_at<0>(*this, &TextSummary::utf16, u).bytes);
}

std::size_t Rope::byte_to_line(std::size_t b) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::bytes, b).breaks);
}

std::size_t Rope::utf16_to_line(std::size_t u) const {
    return static_cast<std::size_t>(
        Impl::summary_at<kBreaks>(*this, &TextSummary::utf16, u).breaks);
}

std::size_t Rope::line_to_char(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<kChars>(*this, line).chars);
}

std::size_t Rope::line_to_byte(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<0>(*this, line).bytes);
}

std::size_t Rope::line_to_utf16(std::size_t line) const {
    return static_cast<std::size_t>(Impl::summary_at_line<kUtf16>(*this, line).utf16);
}

TextSummary Rope::summary_at_byte(std::size_t b) const {
    return Impl::summary_at<kAll>(*this, &TextSummary::bytes, b);
}

TextSummary Rope::summary_at_utf16(std::size_t u) const {
    return Impl::summary_at<kAll>(*this, &TextSummary::utf16, u);
}

// ---- reading ----

char32_t Rope::char_at(std::size_t c) const {
    if (c >= len_chars()) {
        return 0;
    }
    TextSummary before;
    const Impl::Leaf* leaf = Impl::find(*this, &TextSummary::chars, c, before);
    std::string_view s = leaf->text;
    std::size_t i = byte_of_char(s, static_cast<std::size_t>(c - before.chars));
    unsigned char lead = ub(s[i]);
    if (lead < 0x80) {
        return lead;
    }
    // The lead byte gives the number of continuation bytes, and the shifted mask keeps its payload
    // bits. For E2 82 AC, extra is 2 and the mask 0x0F, which leaves 2; the two rounds then give
    // 0x82 and 0x20AC.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        // No bounds check is needed, because a chunk holds its last character whole.
        cp = (cp << 6) | (ub(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    return cp;
}

char Rope::byte_at(std::size_t b) const {
    if (b >= len_bytes()) {
        return '\0';
    }
    TextSummary before;
    const Impl::Leaf* leaf = Impl::find(*this, &TextSummary::bytes, b, before);
    // This is the raw byte, which may lie in the middle of a character.
    return leaf->text[static_cast<std::size_t>(b - before.bytes)];
}

} // namespace quillet::text
