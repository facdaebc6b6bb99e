// One line of the rope's text as the highlighter reads it: its UTF-8
// decoded, its length in characters, its line break and white space.
#pragma once

#include "text/rope.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::highlight {

// Reads a rope's lines (each with its break) mostly in increasing order, as
// a highlight pass walks them: a view into the rope's chunk when the line
// lies in one, else a copy in a buffer reused from line to line. A view
// holds until the next read; any edit of the rope invalidates the reader.
class LineReader {
public:
    explicit LineReader(const text::Rope& text) : text_(text) {}
    std::string_view line(std::size_t line_idx);

private:
    // Makes the current chunk the one holding `byte` (or the last one).
    void reach(std::size_t byte);

    const text::Rope& text_;
    // The line read last and where it ended: the next line starts there,
    // which spares a search of the rope per line read in order.
    std::size_t last_line_ = static_cast<std::size_t>(-1);
    std::size_t last_end_ = 0;
    text::Rope::ChunkIterator chunks_;
    std::size_t chunk_start_ = 0; // byte offset of chunk_ in the rope
    std::string_view chunk_;
    bool started_ = false;
    std::string buffer_;
};

// Decodes valid UTF-8 (as the rope hands out) into characters.
std::u32string decode(std::string_view s);
// The same into `out`, whose storage is reused.
void decode(std::string_view s, std::u32string& out);
std::size_t count_chars(std::string_view s);
// The line without a trailing CR LF, LF or CR.
std::string_view without_break(std::string_view line);
// The bytes of the character starting at byte i.
std::size_t utf8_length_at(std::string_view s, std::size_t i);
std::string_view trim_white_space(std::string_view s);
// More characters than kMaxHighlightLineChars, its break left out.
bool is_long(std::string_view line);

} // namespace quillet::highlight
