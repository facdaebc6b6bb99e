// Line statistics kept with a document: the characters and words of each
// line, and how many lines have each length, updated edit by edit from the
// lines an edit touched, so that asking again after typing costs the lines
// typed in rather than the whole text.
#pragma once

#include "document/text_cache.h"
#include "highlight/highlight.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quillet::highlight {

// A text whose median line is longer than this many characters counts as
// made of long lines.
inline constexpr std::uint64_t kLongLineMedian = 500;

// One line: its characters without the break ("\n", "\r", "\r\n"), and its words.
// 32 bits each: a line is shorter than a note, and notes are below 4 GiB.
struct LineCounts {
    std::uint32_t chars = 0;
    std::uint32_t words = 0;

    friend bool operator==(const LineCounts&, const LineCounts&) = default;
};

// The counts of many lines in 32 bits a line, each count in 16: the rare line
// with a count past that is kept aside by its index. A note of short lines
// has hundreds of thousands of them.
class PackedLineCounts {
public:
    std::size_t size() const { return packed_.size(); }
    LineCounts operator[](std::size_t i) const;
    void assign(const std::vector<LineCounts>& lines);
    // Lines [first, last) become `lines`.
    void replace(std::size_t first, std::size_t last, const std::vector<LineCounts>& lines);

private:
    static constexpr std::uint32_t kAside = 0xffff;
    static std::uint32_t pack(const LineCounts& line) {
        return std::min<std::uint32_t>(line.chars, kAside) |
               std::min<std::uint32_t>(line.words, kAside) << 16;
    }
    static bool is_aside(std::uint32_t packed) {
        return (packed & kAside) == kAside || packed >> 16 == kAside;
    }

    std::vector<std::uint32_t> packed_;
    // Lines whose counts do not fit, by index.
    std::vector<std::pair<std::size_t, LineCounts>> aside_;
};

class LineStatsIndex final : public document::TextCache {
public:
    explicit LineStatsIndex(const text::Rope& text);

    void text_changed(const text::Rope& text, std::uint64_t start, std::uint64_t old_end,
                      std::uint64_t new_end) override;
    // The same figures line_stats gives for the whole text.
    LineStats stats() const;
    std::size_t line_count() const { return lines_.size(); }

private:
    void recount(const text::Rope& text);
    void add(const LineCounts& line);
    void remove(const LineCounts& line);

    PackedLineCounts lines_;
    // Lines by length.
    std::map<std::uint64_t, std::uint64_t> lengths_;
    std::uint64_t words_ = 0;
};

} // namespace quillet::highlight
