#include "blocks/block_details.h"

#include "blocks/walk.h"

#include <algorithm>

namespace quillet::blocks {

namespace {

bool is_break(char c) {
    return c == '\n' || c == '\r';
}

// The two ways of reading a block's text, alike for the readers below.
struct RopeText {
    const text::Rope& rope;
    std::size_t size() const { return rope.len_bytes(); }
    char at(std::size_t i) const { return rope.byte_at(i); }
    std::string slice(std::size_t from, std::size_t to) const { return rope.slice_bytes(from, to); }
    // The first CR or LF in [from, limit), else limit.
    std::size_t break_at_or_after(std::size_t from, std::size_t limit) const {
        std::size_t pos = from;
        for (std::string_view chunk : rope.chunks_in_bytes(from, limit)) {
            const auto hit = std::ranges::find_if(chunk, is_break);
            if (hit != chunk.end()) {
                return pos + static_cast<std::size_t>(hit - chunk.begin());
            }
            pos += chunk.size();
        }
        return limit;
    }
};

struct PlainText {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    char at(std::size_t i) const { return i < text.size() ? text[i] : '\0'; }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text.substr(from, to - from);
    }
    std::size_t break_at_or_after(std::size_t from, std::size_t limit) const {
        const auto hit = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from),
                                      text.begin() + static_cast<std::ptrdiff_t>(limit), is_break);
        return static_cast<std::size_t>(hit - text.begin());
    }
};

// Past the line break at `at` (CR LF, CR or LF), or `at` itself at the end.
template <class Text> std::size_t past_break(const Text& t, std::size_t at) {
    if (at >= t.size()) {
        return at;
    }
    return t.at(at) == '\r' && at + 1 < t.size() && t.at(at + 1) == '\n' ? at + 2 : at + 1;
}

// The start of the line holding a block's start: a block starts at its
// line's start or after its indentation.
template <class Text> std::size_t indentation_start(const Text& t, const Block& block) {
    std::size_t begin = std::min<std::size_t>(block.byte_start(), t.size());
    while (begin > 0 && (t.at(begin - 1) == ' ' || t.at(begin - 1) == '\t')) {
        --begin;
    }
    return begin;
}

// A list marker is read from the line holding the item's start, as the walk reads it.
template <class Text> std::string marker_of(const Text& t, const Block& block) {
    const std::size_t begin = indentation_start(t, block);
    // Enough for any indentation the entry records and the longest marker.
    constexpr std::size_t kReach = 512;
    const std::size_t end = t.break_at_or_after(begin, std::min(t.size(), begin + kReach));
    const auto line = t.slice(begin, end);
    const std::string_view s(line);
    std::size_t indent = 0;
    while (indent < s.size() && (s[indent] == ' ' || s[indent] == '\t')) {
        ++indent;
    }
    auto marker = walk::parse_list_marker(s.substr(indent));
    return marker ? std::string(marker->marker) : std::string();
}

// The parser's first top-level event of `tag` in `source` if it starts at
// `at`: read, and true.
template <class Read>
bool read_first(std::string_view source, std::size_t at, markdown::Tag tag, bool tables,
                Read read) {
    markdown::Options options = ParseOptions{}.markdown();
    options.tables = tables;
    options.metadata_blocks = false;
    options.blocks_only = true;
    markdown::Parser parser(source, options);
    while (const markdown::Event* e = parser.next()) {
        if (e->kind == markdown::EventKind::Start && e->start >= at) {
            if (e->tag != tag || e->start != at) {
                return false;
            }
            read(*e);
            return true;
        }
    }
    return false;
}

// A fence's language comes from its opening line alone.
template <class Text> std::optional<std::string> language_of(const Text& t, const Block& block) {
    const auto fence = block.kind().as<BlockKind::CodeFence>();
    if (fence.indented) {
        return std::nullopt;
    }
    const std::size_t begin = std::min<std::size_t>(block.byte_start(), t.size());
    const std::size_t end =
        t.break_at_or_after(begin, std::min<std::size_t>(block.byte_end(), t.size()));
    const auto line = t.slice(begin, end);
    std::optional<std::string> language;
    read_first(std::string_view(line), 0, markdown::Tag::CodeBlock, false,
               [&](const markdown::Event& e) { language = walk::first_word(e.text); });
    return language;
}

// A table's alignments come from its header and delimiter rows.
template <class Text> std::vector<Alignment> alignments_of(const Text& t, const Block& block) {
    // With the header row's indentation, which decides what else it could be.
    const std::size_t begin = indentation_start(t, block);
    const std::size_t at = std::min<std::size_t>(block.byte_start(), t.size()) - begin;
    const std::size_t limit = std::min<std::size_t>(block.byte_end(), t.size());
    const std::size_t second = past_break(t, t.break_at_or_after(begin, limit));
    const std::size_t end = second < limit ? t.break_at_or_after(second, limit) : limit;
    const auto rows = t.slice(begin, end);
    std::vector<Alignment> alignments;
    auto read = [&](const markdown::Event& e) {
        const std::size_t count = std::min(e.alignments.size(), kMaxAlignments);
        alignments.assign(e.alignments.begin(), e.alignments.begin() + count);
    };
    // The header row may be a line that starts a list or a code block on its
    // own but continues a paragraph before it (as "2) x" does): then the
    // table follows that paragraph.
    const std::string_view source(rows);
    if (!read_first(source, at, markdown::Tag::Table, true, read)) {
        read_first("p\n" + std::string(source), 2 + at, markdown::Tag::Table, true, read);
    }
    return alignments;
}

template <class Text> DetailedKind details_of(const Text& t, const Block& block) {
    const BlockKind& kind = block.kind();
    if (const auto item = kind.get_if<BlockKind::ListItem>()) {
        return {DetailedKind::ListItem{.ordered = item->ordered,
                                       .marker = marker_of(t, block),
                                       .indent = item->indent,
                                       .checked = item->checked}};
    }
    if (const auto fence = kind.get_if<BlockKind::CodeFence>()) {
        return {DetailedKind::CodeFence{.fence = fence->fence, .language = language_of(t, block)}};
    }
    if (kind.is<BlockKind::Table>()) {
        return {DetailedKind::Table{alignments_of(t, block)}};
    }
    if (const auto heading = kind.get_if<BlockKind::Heading>()) {
        return {*heading};
    }
    if (kind.is<BlockKind::BlockQuote>()) {
        return {BlockKind::BlockQuote{}};
    }
    if (kind.is<BlockKind::Frontmatter>()) {
        return {BlockKind::Frontmatter{}};
    }
    if (kind.is<BlockKind::ThematicBreak>()) {
        return {BlockKind::ThematicBreak{}};
    }
    if (kind.is<BlockKind::HtmlBlock>()) {
        return {BlockKind::HtmlBlock{}};
    }
    return {BlockKind::Paragraph{}};
}

} // namespace

DetailedKind detailed_kind(const text::Rope& rope, const Block& block) {
    return details_of(RopeText{rope}, block);
}

DetailedKind detailed_kind(std::string_view text, const Block& block) {
    return details_of(PlainText{text}, block);
}

std::string list_marker(const text::Rope& rope, const Block& block) {
    return block.kind().is<BlockKind::ListItem>() ? marker_of(RopeText{rope}, block)
                                                  : std::string();
}

std::optional<std::string> fence_language(const text::Rope& rope, const Block& block) {
    return block.kind().is<BlockKind::CodeFence>() ? language_of(RopeText{rope}, block)
                                                   : std::nullopt;
}

std::vector<Alignment> table_alignments(const text::Rope& rope, const Block& block) {
    return block.kind().is<BlockKind::Table>() ? alignments_of(RopeText{rope}, block)
                                               : std::vector<Alignment>();
}

} // namespace quillet::blocks
