/*
 * Finds each "]:" in a rope, keeps those offsets current through edits, and parses only the
 * stretches around them for link reference definitions. DefinitionMarks reads the whole rope on
 * first use and from then on relies on being told of every edit, in order. document_references
 * maps each offset to a block or to the gap between two blocks, parses that stretch alone and
 * merges what it finds. The offsets must ascend and, like the block list, belong to the same text
 * as the rope.
 */
#include "blocks/references.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::blocks::references {

namespace {

// Byte offsets of every "]:" in the text, in order.
std::vector<std::uint64_t> candidates(const text::Rope& rope) {
    std::vector<std::uint64_t> at;
    std::size_t offset = 0;
    char last = '\0';
    for (std::string_view chunk : rope.chunks()) {
        // Skipping an empty chunk keeps `last` as the byte really before the next one, and front()
        // needs a byte to read.
        if (chunk.empty()) {
            continue;
        }
        // The pair may be split between chunks: with "[a]" and then ": /u", the offset is 3 and
        // the mark is 2.
        if (last == ']' && chunk.front() == ':') {
            at.push_back(offset - 1);
        }
        for (std::size_t i = chunk.find("]:"); i != std::string_view::npos;
             i = chunk.find("]:", i + 2)) {
            at.push_back(offset + i);
        }
        offset += chunk.size();
        last = chunk.back();
    }
    return at;
}

// The start of the line `byte` stands on when only blanks come before it
// there (an item's nesting counts from its line's start), else `byte`.
std::size_t line_start_before(const text::Rope& rope, std::size_t byte) {
    std::size_t line = byte;
    // For an item indented by two spaces this gives the line's start; for one behind "> " the walk
    // stops at the ">" and `byte` is returned.
    while (line > 0 && (rope.byte_at(line - 1) == ' ' || rope.byte_at(line - 1) == '\t')) {
        --line;
    }
    if (line > 0 && rope.byte_at(line - 1) != '\n' && rope.byte_at(line - 1) != '\r') {
        return byte;
    }
    return line;
}

} // namespace

const std::vector<std::uint64_t>& DefinitionMarks::of(const text::Rope& rope) const {
    // The rope is not compared with the one read before, so an edit not passed to text_changed
    // leaves the marks stale.
    if (!read_) {
        at_ = candidates(rope);
        read_ = true;
    }
    return at_;
}

void DefinitionMarks::text_changed(const text::Rope& rope, std::uint64_t start,
                                   std::uint64_t old_end, std::uint64_t new_end) {
    // Nothing to adjust yet: the first call of `of` will read the text as edited.
    if (!read_) {
        return;
    }
    // A mark whose "]" or ":" was among the bytes replaced goes; the bytes
    // around the replacement may make a new one.
    const std::uint64_t from = start > 0 ? start - 1 : 0;
    const auto first = std::lower_bound(at_.begin(), at_.end(), from);
    const auto last = std::lower_bound(first, at_.end(), old_end);
    // Counts even when the same mark is found again below, which at worst causes a needless
    // reread.
    changes_ += first != last ? 1 : 0;
    const auto kept = at_.erase(first, last);
    // These marks are at or past old_end, so the subtraction cannot wrap. With bytes [10, 12)
    // replaced by five, new_end is 15 and a mark at 20 moves to 23.
    for (auto it = kept; it != at_.end(); ++it) {
        *it = *it - old_end + new_end;
    }
    // One byte past the new text, so a "]" typed at 4 before a ":" is seen: bytes 3 to 5 are read
    // and the mark is 4.
    const std::uint64_t to = std::min<std::uint64_t>(new_end + 1, rope.len_bytes());
    std::vector<std::uint64_t> fresh;
    if (to > from) {
        const std::string bytes =
            rope.slice_bytes(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        for (std::size_t i = bytes.find("]:"); i != std::string::npos;
             i = bytes.find("]:", i + 1)) {
            fresh.push_back(from + i);
        }
    }
    changes_ += fresh.empty() ? 0 : 1;
    // Fresh marks lie from `from` up to before new_end and the moved ones at or after it, so this
    // place keeps the order without duplicates.
    at_.insert(std::lower_bound(at_.begin(), at_.end(), from), fresh.begin(), fresh.end());
}

markdown::LinkReferences document_references(const text::Rope& rope, const BlockList& blocks,
                                             const ParseOptions& options) {
    return document_references(rope, blocks, options, candidates(rope));
}

markdown::LinkReferences document_references(const text::Rope& rope, const BlockList& blocks,
                                             const ParseOptions& options,
                                             std::span<const std::uint64_t> at) {
    markdown::LinkReferences out;
    if (at.empty()) {
        return out;
    }
    markdown::Options read = options.markdown();
    read.blocks_only = true;
    const std::size_t length = rope.len_bytes();
    std::size_t done = 0; // stretches before this byte are read
    for (const std::uint64_t mark : at) {
        const auto p = static_cast<std::size_t>(mark);
        // A stretch with several marks is parsed once.
        if (p < done) {
            continue;
        }
        // Block i is the first to end after p, so it either holds p or starts after it, which puts
        // p in a gap.
        const std::size_t i = blocks.count_ending_by(p);
        std::size_t start = 0;
        std::size_t end = length;
        if (i < blocks.size() && blocks.byte_start(i) <= p) {
            start = line_start_before(rope, static_cast<std::size_t>(blocks.byte_start(i)));
            end = static_cast<std::size_t>(blocks.byte_end(i));
        } else {
            start = i > 0 ? static_cast<std::size_t>(blocks.byte_end(i - 1)) : 0;
            if (i < blocks.size()) {
                end = line_start_before(rope, static_cast<std::size_t>(blocks.byte_start(i)));
            }
        }
        done = std::max(end, p + 1);
        const std::string text = rope.slice_bytes(start, std::min(end, length));
        markdown::Parser parser(text, read);
        // The events are not needed; the parser is run to its end before its definitions are
        // taken.
        while (parser.next()) {
        }
        for (auto& [label, definition] : parser.definitions()) {
            // Keeps an existing entry, so with ascending marks the earliest definition of a label
            // wins.
            out.try_emplace(label, std::move(definition));
        }
    }
    return out;
}

} // namespace quillet::blocks::references
