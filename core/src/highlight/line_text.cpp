/*
 * Reads a rope's text line by line and measures it in characters or UTF-16 units. LineReader keeps
 * its chunk and the end of the last line between calls, so reading in order carries on from there.
 * The free functions take a character's length from its lead byte without validating it, and clip
 * it to the bytes left.
 */
#include "highlight/line_text.h"

#include "highlight/highlight.h"
#include "highlight/white_space.h"

#include <algorithm>

namespace quillet::highlight {

namespace {

char32_t char_at(std::string_view s, std::size_t i, std::size_t& len) {
    len = utf8_length_at(s, i);
    return decode(s.substr(i, len)).front();
}

} // namespace

std::u32string decode(std::string_view s) {
    std::u32string out;
    decode(s, out);
    return out;
}

void decode(std::string_view s, std::u32string& out) {
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
        len = std::min(len, s.size() - i);
        // The lead byte gives its low bits, each later byte six more: E2 82 AC goes 2, 130, 8364,
        // which is U+20AC.
        char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        }
        out.push_back(c);
        i += len;
    }
}

void LineReader::reach(std::size_t byte) {
    // A jump back, or far ahead, starts a new walk there.
    constexpr std::size_t kWalkAhead = 16 * 1024;
    if (!started_ || byte < chunk_start_ || byte > chunk_start_ + chunk_.size() + kWalkAhead) {
        chunks_ = text_.chunks_in_bytes(byte, text_.len_bytes()).first;
        chunk_start_ = byte;
        chunk_ = chunks_ == std::default_sentinel ? std::string_view() : *chunks_;
        started_ = true;
        return;
    }
    while (byte >= chunk_start_ + chunk_.size() && !(chunks_ == std::default_sentinel)) {
        ++chunks_;
        // The iterator can't be read at the end, so the last chunk and its offset stay current.
        if (chunks_ == std::default_sentinel) {
            break;
        }
        chunk_start_ += chunk_.size();
        chunk_ = *chunks_;
    }
}

std::string_view LineReader::line(std::size_t line_idx) {
    if (line_idx >= text_.len_lines()) {
        return {};
    }
    const std::size_t start = line_idx == last_line_ + 1 ? last_end_ : text_.line_to_byte(line_idx);
    const std::size_t end = text_.line_to_byte(line_idx + 1);
    last_line_ = line_idx;
    last_end_ = end;
    if (start >= end) {
        return {};
    }
    reach(start);
    const std::size_t from = start - chunk_start_;
    if (end <= chunk_start_ + chunk_.size()) {
        return chunk_.substr(from, end - start);
    }
    // The line runs past its chunk: for bytes 990 to 1020 and a chunk ending at 1000, 10 bytes
    // come from here and 20 from the next.
    buffer_.assign(chunk_.substr(from));
    while (buffer_.size() < end - start) {
        ++chunks_;
        if (chunks_ == std::default_sentinel) {
            break;
        }
        chunk_start_ += chunk_.size();
        chunk_ = *chunks_;
        buffer_.append(chunk_.substr(0, end - start - buffer_.size()));
    }
    return buffer_;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        // Bytes of the form 10xxxxxx continue a character, so only the others count.
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string_view without_break(std::string_view line) {
    // Tested first, or only the LF would go and the CR would stay.
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n') || line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::size_t utf8_length_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    return std::min<std::size_t>(b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4, s.size() - i);
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        if (!is_white_space(char_at(s, begin, len))) {
            break;
        }
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Back over continuation bytes to the lead byte, but not past begin.
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) {
            --start;
        }
        std::size_t len = 0;
        if (!is_white_space(char_at(s, start, len))) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool is_long(std::string_view line) {
    return count_chars(without_break(line)) > kMaxHighlightLineChars;
}

// Counts on from the last call, so rising offsets walk the line once and a smaller one starts
// over. A four-byte character takes two units: after "a" and an emoji, byte 5 gives base_ + 3.
std::uint64_t LineUtf16::at(std::size_t byte) {
    byte = std::min(byte, line_.size());
    if (byte < byte_) {
        byte_ = 0;
        units_ = 0;
    }
    while (byte_ < byte) {
        const std::size_t len = utf8_length_at(line_, byte_);
        units_ += len == 4 ? 2 : 1;
        byte_ += len;
    }
    return base_ + units_;
}

} // namespace quillet::highlight
