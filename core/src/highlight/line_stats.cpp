#include "highlight/line_stats.h"

#include "document/document.h"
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

// Splits text into lines as the rope does and counts each one.
class Counter {
public:
    void feed(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size();) {
            // Printable ASCII, most of any note, without decoding: a note of
            // 50 MB is counted before it shows.
            const auto byte = static_cast<unsigned char>(piece[i]);
            if (byte >= 0x20 && byte < 0x7f && !pending_cr_) {
                ++i;
                ++line_.chars;
                if (byte == ' ') {
                    in_word_ = false;
                } else if (!in_word_) {
                    in_word_ = true;
                    ++line_.words;
                }
                continue;
            }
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
                ++line_.chars;
                if (is_white_space(c)) {
                    in_word_ = false;
                } else if (!in_word_) {
                    in_word_ = true;
                    ++line_.words;
                }
                // The rope's other breaks end the line but stay part of it.
                if (c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029) {
                    finish_line();
                }
            }
        }
    }

    // Ends the text: a CR still waiting ends its line, and the last line
    // (empty after a final break) is counted too.
    std::vector<LineCounts> finish_text() && {
        end_lines();
        finish_line();
        return std::move(lines_);
    }
    // Ends a run of whole lines, each with its break.
    std::vector<LineCounts> finish_lines() && {
        end_lines();
        return std::move(lines_);
    }

private:
    void end_lines() {
        if (pending_cr_) {
            pending_cr_ = false;
            finish_line();
        }
    }
    void finish_line() {
        lines_.push_back(line_);
        line_ = {};
        in_word_ = false;
    }

    std::vector<LineCounts> lines_;
    LineCounts line_;
    bool in_word_ = false;
    bool pending_cr_ = false;
};

LineStats stats_of(const std::vector<LineCounts>& lines) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(lines.size());
    LineStats stats;
    for (const LineCounts& line : lines) {
        lengths.push_back(line.chars);
        stats.word_count += line.words;
    }
    const std::size_t mid = lengths.size() / 2;
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(mid),
                     lengths.end());
    stats.median_line_chars = lengths[mid];
    stats.needs_long_line_notice = stats.median_line_chars > kLongLineMedian;
    return stats;
}

std::vector<LineCounts> count_lines(const text::Rope& text, std::size_t from, std::size_t to) {
    Counter counter;
    for (std::string_view chunk : text.chunks_in_bytes(from, to)) {
        counter.feed(chunk);
    }
    return to >= text.len_bytes() ? std::move(counter).finish_text()
                                  : std::move(counter).finish_lines();
}

} // namespace

LineCounts PackedLineCounts::operator[](std::size_t i) const {
    const std::uint32_t packed = packed_[i];
    if (!is_aside(packed)) {
        return {.chars = packed & kAside, .words = packed >> 16};
    }
    const auto found =
        std::ranges::lower_bound(aside_, i, {}, &std::pair<std::size_t, LineCounts>::first);
    return found->second;
}

void PackedLineCounts::assign(const std::vector<LineCounts>& lines) {
    packed_.clear();
    packed_.shrink_to_fit();
    aside_.clear();
    replace(0, 0, lines);
}

void PackedLineCounts::replace(std::size_t first, std::size_t last,
                               const std::vector<LineCounts>& lines) {
    // The lines kept aside: those replaced go, those after move.
    const auto by_index = &std::pair<std::size_t, LineCounts>::first;
    const auto from = std::ranges::lower_bound(aside_, first, {}, by_index);
    const auto to = std::ranges::lower_bound(aside_, last, {}, by_index);
    const auto delta =
        static_cast<std::ptrdiff_t>(lines.size()) - static_cast<std::ptrdiff_t>(last - first);
    std::for_each(to, aside_.end(), [delta](auto& entry) {
        entry.first = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(entry.first) + delta);
    });
    std::vector<std::pair<std::size_t, LineCounts>> added;
    std::vector<std::uint32_t> packed;
    packed.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        packed.push_back(pack(lines[k]));
        if (is_aside(packed.back())) {
            added.emplace_back(first + k, lines[k]);
        }
    }
    const auto at = aside_.erase(from, to);
    aside_.insert(at, added.begin(), added.end());

    // Replaced in place where the counts match, so typing moves no lines.
    const auto start = packed_.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t replaced = last - first;
    const std::size_t common = std::min(replaced, packed.size());
    std::copy_n(packed.begin(), common, start);
    if (replaced > common) {
        packed_.erase(start + static_cast<std::ptrdiff_t>(common),
                      start + static_cast<std::ptrdiff_t>(replaced));
    } else {
        packed_.insert(start + static_cast<std::ptrdiff_t>(common),
                       packed.begin() + static_cast<std::ptrdiff_t>(common), packed.end());
    }
}

LineStats line_stats(std::span<const std::string_view> pieces) {
    Counter counter;
    for (std::string_view piece : pieces) {
        counter.feed(piece);
    }
    return stats_of(std::move(counter).finish_text());
}

LineStats line_stats(const text::Rope& text) {
    return stats_of(count_lines(text, 0, text.len_bytes()));
}

LineStats line_stats(const document::Document& document) {
    auto* index = dynamic_cast<LineStatsIndex*>(document.stats_cache());
    if (index == nullptr) {
        auto fresh = std::make_unique<LineStatsIndex>(document.rope());
        index = fresh.get();
        document.set_stats_cache(std::move(fresh));
    }
    return index->stats();
}

LineStatsIndex::LineStatsIndex(const text::Rope& text) {
    recount(text);
}

void LineStatsIndex::recount(const text::Rope& text) {
    const std::vector<LineCounts> lines = count_lines(text, 0, text.len_bytes());
    lengths_.clear();
    words_ = 0;
    for (const LineCounts& line : lines) {
        add(line);
    }
    lines_.assign(lines);
}

void LineStatsIndex::add(const LineCounts& line) {
    ++lengths_[line.chars];
    words_ += line.words;
}

void LineStatsIndex::remove(const LineCounts& line) {
    const auto length = lengths_.find(line.chars);
    if (--length->second == 0) {
        lengths_.erase(length);
    }
    words_ -= line.words;
}

void LineStatsIndex::text_changed(const text::Rope& text, std::uint64_t start,
                                  std::uint64_t /*old_end*/, std::uint64_t new_end) {
    // Lines before the one holding `start` and after the one holding
    // `new_end` are the old ones, moved; one more line on each side takes in
    // a CR and an LF the edit joined or parted.
    const std::size_t count = text.len_lines();
    const std::size_t length = text.len_bytes();
    const std::size_t first_line =
        text.byte_to_line(static_cast<std::size_t>(std::min<std::uint64_t>(start, length)));
    const std::size_t first = first_line == 0 ? 0 : first_line - 1;
    const std::size_t last = std::min(
        text.byte_to_line(static_cast<std::size_t>(std::min<std::uint64_t>(new_end, length))) + 1,
        count - 1);
    // Old lines [first, old_last] became new lines [first, last].
    const auto delta =
        static_cast<std::ptrdiff_t>(count) - static_cast<std::ptrdiff_t>(lines_.size());
    const std::ptrdiff_t old_last = static_cast<std::ptrdiff_t>(last) - delta;
    std::vector<LineCounts> fresh =
        count_lines(text, text.line_to_byte(first), text.line_to_byte(last + 1));
    if (old_last + 1 < static_cast<std::ptrdiff_t>(first) ||
        old_last >= static_cast<std::ptrdiff_t>(lines_.size()) ||
        fresh.size() != last - first + 1) {
        recount(text); // never expected: the counts would no longer match the text
        return;
    }
    const auto to = static_cast<std::size_t>(old_last + 1);
    for (std::size_t line = first; line < to; ++line) {
        remove(lines_[line]);
    }
    std::ranges::for_each(fresh, [this](const LineCounts& line) { add(line); });
    lines_.replace(first, to, fresh);
}

LineStats LineStatsIndex::stats() const {
    LineStats stats;
    stats.word_count = words_;
    // The middle line by length, as the whole count's nth_element picks it.
    std::uint64_t rank = lines_.size() / 2;
    for (const auto& [chars, lines] : lengths_) {
        if (rank < lines) {
            stats.median_line_chars = chars;
            break;
        }
        rank -= lines;
    }
    stats.needs_long_line_notice = stats.median_line_chars > kLongLineMedian;
    return stats;
}

} // namespace quillet::highlight
