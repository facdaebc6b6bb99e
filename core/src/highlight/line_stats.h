// Line statistics kept with a document: the characters and words of each
// line, and how many lines have each length, updated edit by edit from the
// lines an edit touched, so that asking again after typing costs the lines
// typed in rather than the whole text.
#pragma once

#include "document/text_cache.h"
#include "highlight/highlight.h"

#include <cstdint>
#include <map>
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

    std::vector<LineCounts> lines_;
    // Lines by length.
    std::map<std::uint64_t, std::uint64_t> lengths_;
    std::uint64_t words_ = 0;
};

} // namespace quillet::highlight
