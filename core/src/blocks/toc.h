// The outline: the tree of a document's headings with their plain text and
// section ranges in UTF-16 offsets.
#pragma once

#include "blocks/block.h"
#include "markdown/parser.h"
#include "text/rope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::blocks::toc {

struct TocNode {
    std::uint8_t level = 1;
    std::string text;
    std::uint64_t utf16_offset = 0;
    std::uint64_t section_start = 0; // equals utf16_offset
    std::uint64_t section_end = 0;   // next heading of the same or a higher rank, or the end
    std::uint64_t block_id = 0;
    std::vector<TocNode> children;
    bool operator==(const TocNode&) const = default;
};

// The plain text of heading blocks by block id, kept between builds: a
// heading's text costs a parse of its source, and typing in a long note
// changes the text of a heading or two at most.
using HeadingTexts = std::unordered_map<std::uint64_t, std::string>;

// With `texts`, the headings found there take their text out of it (the
// caller drops the ids of blocks whose source changed), and it ends empty:
// the outline holds the only copy of each text. The vectors are sized to fit.
// `references`: the document's link reference definitions, so that a heading
// shows a reference link's text as the preview does (none: its own only).
std::vector<TocNode> build(const text::Rope& rope, const std::vector<Block>& blocks,
                           const ParseOptions& options, HeadingTexts* texts = nullptr,
                           const markdown::LinkReferences* references = nullptr);

// For (level, position) pairs in text order: where each section ends, the
// next position of a heading with a level number <= its own, else `end`.
std::vector<std::uint64_t>
section_ends(const std::vector<std::pair<std::uint8_t, std::uint64_t>>& headings,
             std::uint64_t end);

// Moves the text of each heading whose block id `keep` accepts into `texts`
// (the outline is about to be dropped; build takes them back).
template <class Keep>
void take_texts(std::vector<TocNode>& nodes, const Keep& keep, HeadingTexts& texts) {
    for (TocNode& node : nodes) {
        if (keep(node.block_id)) {
            texts.try_emplace(node.block_id, std::move(node.text));
        }
        take_texts(node.children, keep, texts);
    }
}

// Every offset >= `position` moves by `delta`, clamped to the unsigned range.
void shift_offsets(std::vector<TocNode>& nodes, std::uint64_t position, std::int64_t delta);

// One move of the outline: every offset >= position by delta (shift_offsets).
struct Shift {
    std::uint64_t position = 0;
    std::int64_t delta = 0;
    bool operator==(const Shift&) const = default;
};

// shift_offsets for each shift in turn, in one pass over the nodes.
void shift_offsets(std::vector<TocNode>& nodes, const std::vector<Shift>& shifts);

// An outline as a document keeps it between reads: the headings in document
// order with their levels, and their texts in one buffer (no allocation per
// heading). What follows from the order and the levels is not kept: the
// nesting (a heading's children are the headings after it of a higher level
// number, up to one of its own level or lower) and the section ends (the
// next heading of the same or a lower level number, else the end).
class PackedOutline {
public:
    PackedOutline() = default;
    // `tree` as build() makes it: its section ends follow from its shape.
    explicit PackedOutline(const std::vector<TocNode>& tree);

    std::vector<TocNode> tree() const;
    // shift_offsets for each shift in turn.
    void shift(const std::vector<Shift>& shifts);

    // A heading as an edit left it: the same block at the same level, at a
    // new offset, maybe with a new text.
    struct Retitled {
        std::uint64_t block_id = 0;
        std::uint8_t level = 1;
        std::uint64_t utf16_offset = 0;
        std::string text;
        bool operator==(const Retitled&) const = default;
    };
    // Gives a run of its headings, in order, their new offsets and texts;
    // returns the number of the run's first heading in document order. None,
    // and nothing changed, when `run` is empty or names no such run (other
    // blocks, other levels, another order).
    std::optional<std::size_t> retitle(const std::vector<Retitled>& run);
    // The `removed` headings from number `first` on give way to `headings`
    // (in document order, at their offsets now): headings came or went.
    // The nesting and the section ends follow from the levels as ever, the
    // last sections ending at `end`, the end of the text now.
    void splice(std::size_t first, std::size_t removed, const std::vector<Retitled>& headings,
                std::uint64_t end);
    // The first heading whose offset is `offset` or later; size() when none.
    // Only while the offsets ascend (sorted()).
    std::size_t first_at(std::uint64_t offset) const;
    bool sorted() const { return sorted_; }
    std::size_t size() const { return headings_.size(); }
    // The text and the offset of the heading numbered `index` in document
    // order (less than size()).
    std::string_view text(std::size_t index) const;
    std::uint64_t utf16_offset(std::size_t index) const { return headings_[index].utf16_offset; }
    std::uint8_t level(std::size_t index) const { return headings_[index].level; }
    std::uint64_t block_id(std::size_t index) const { return headings_[index].block_id; }
    // Copies the text of each heading whose block id `keep` accepts into
    // `texts` (as take_texts does for a tree about to be dropped).
    template <class Keep> void take_texts(const Keep& keep, HeadingTexts& texts) const {
        std::uint32_t start = 0;
        for (const Heading& heading : headings_) {
            if (keep(heading.block_id)) {
                texts.try_emplace(heading.block_id, texts_.substr(start, heading.text_end - start));
            }
            start = heading.text_end;
        }
    }

private:
    struct Heading {
        std::uint64_t utf16_offset = 0;
        std::uint64_t block_id = 0;
        // Its text ends here in texts_, where the next one's starts.
        std::uint32_t text_end = 0;
        std::uint8_t level = 1;
    };

    void pack(const std::vector<TocNode>& nodes);
    // `count` headings from `at` on with their children; `counts` and
    // `ends` hold each heading's child count and section end.
    void unpack(std::size_t count, std::size_t& at, const std::vector<std::uint32_t>& counts,
                const std::vector<std::uint64_t>& ends, std::vector<TocNode>& out) const;

    std::vector<Heading> headings_;
    std::string texts_;
    // Where the last sections end: the end of the text.
    std::uint64_t end_ = 0;
    // Whether the offsets ascend in document order, as they do unless a
    // shift clamped some: a shift then needs to move only the offsets from
    // the first one it reaches.
    bool sorted_ = true;
};

// Appends the shift to shifts applied in turn, joined with the last one when
// the two move every offset as one shift does (typing on in one place), so
// typing keeps the list one long.
void append_shift(std::vector<Shift>& shifts, Shift shift);

// The outline's generations: each change takes a new one, unique in the
// process (so a generation read from one document never names a state of
// another). Shifts and new heading texts are logged, so a reader that holds
// an earlier generation can move and retitle its copy instead of reading the
// whole outline again; any other change, or a log grown past its limit,
// starts the log afresh.
class Generations {
public:
    Generations();
    std::uint64_t current() const { return current_; }
    void shifted(Shift shift);
    // An edit moved the outline by `shift` and gave the `count` headings from
    // number `first` (in document order) new texts, the same headings at the
    // same levels.
    void retitled(Shift shift, std::uint32_t first, std::uint32_t count);
    // An edit moved the outline by `shift` and put `inserted` headings in
    // place of the `removed` ones from number `first` on.
    void spliced(Shift shift, std::uint32_t first, std::uint32_t removed, std::uint32_t inserted);
    void replaced();

    // Headings that came or went, as one splice: the headings numbered
    // [first, first + removed) of the earlier outline are those numbered
    // [first, first + inserted) now; the rest are the same headings, moved.
    struct Splice {
        std::uint32_t first = 0;
        std::uint32_t removed = 0;
        std::uint32_t inserted = 0;
        bool operator==(const Splice&) const = default;
    };
    struct Changes {
        // In order.
        std::vector<Shift> shifts;
        // The numbers (now) of the headings given new texts, outside the
        // splice, ascending.
        std::vector<std::uint32_t> retitled;
        std::optional<Splice> splice;
        bool operator==(const Changes&) const = default;
    };
    // The changes from `since` to the current generation (none when it is
    // the current one); nullopt when the log does not reach back to it.
    std::optional<Changes> since(std::uint64_t since) const;

    static constexpr std::size_t kLogLimit = 4096;

private:
    // A shift (of delta 0 when it moved nothing), then a run of retitled
    // headings (none when count is 0), or a splice.
    struct Step {
        Shift shift;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::optional<Splice> splice;
    };
    void log(Step step);

    std::uint64_t current_;
    // The generation the log starts from; log_[i] led to made_[i].
    std::uint64_t base_;
    std::vector<Step> log_;
    std::vector<std::uint64_t> made_;
};

// The UTF-16 offset of the character holding `byte` (clamped to the text).
std::uint64_t byte_to_utf16(const text::Rope& rope, std::uint64_t byte);

// The plain text of a heading's source: text and inline code, breaks as
// spaces, trimmed; reference links read `references` (as build()).
std::string heading_text(std::string_view source, const ParseOptions& options,
                         const markdown::LinkReferences* references = nullptr);

// The plain text of the heading block at bytes [start, end) of the rope.
std::string heading_text(const text::Rope& rope, std::uint64_t start, std::uint64_t end,
                         const ParseOptions& options,
                         const markdown::LinkReferences* references = nullptr);

} // namespace quillet::blocks::toc
