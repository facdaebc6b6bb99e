#include "highlight/highlight.h"
#include "highlight/white_space.h"
#include "text/rope.h"

#include <algorithm>

namespace quillet::highlight {

namespace {

// Decodes one character of valid UTF-8 at `i`, advancing `i`.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
    len = std::min(len, s.size() - i);
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    }
    i += len;
    return c;
}

class Counter {
public:
    void feed(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size();) {
            const char32_t c = next_char(piece, i);
            if (pending_cr_) {
                pending_cr_ = false;
                finish_line();
                if (c == U'\n') {
                    continue; // CR LF is one break
                }
            }
            if (c == U'\r') {
                pending_cr_ = true;
            } else if (c == U'\n') {
                finish_line();
            } else {
                ++chars_;
                if (is_white_space(c)) {
                    in_word_ = false;
                } else if (!in_word_) {
                    in_word_ = true;
                    ++words_;
                }
                // The rope's other breaks end the line but stay part of it.
                if (c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029) {
                    finish_line();
                }
            }
        }
    }

    LineStats finish() {
        if (pending_cr_) {
            pending_cr_ = false;
            finish_line();
        }
        finish_line(); // the last line, empty after a final break
        const std::size_t mid = lengths_.size() / 2;
        std::nth_element(lengths_.begin(), lengths_.begin() + static_cast<std::ptrdiff_t>(mid),
                         lengths_.end());
        LineStats stats;
        stats.median_line_chars = lengths_[mid];
        stats.needs_long_line_notice = stats.median_line_chars > 500;
        stats.word_count = words_;
        return stats;
    }

private:
    void finish_line() {
        lengths_.push_back(chars_);
        chars_ = 0;
        in_word_ = false;
    }

    std::vector<std::uint64_t> lengths_;
    std::uint64_t chars_ = 0;
    std::uint64_t words_ = 0;
    bool in_word_ = false;
    bool pending_cr_ = false;
};

} // namespace

LineStats line_stats(std::span<const std::string_view> pieces) {
    Counter counter;
    for (std::string_view piece : pieces) {
        counter.feed(piece);
    }
    return counter.finish();
}

LineStats line_stats(const text::Rope& text) {
    Counter counter;
    for (std::string_view chunk : text.chunks()) {
        counter.feed(chunk);
    }
    return counter.finish();
}

} // namespace quillet::highlight
