#include "blocks/walk.h"

#include "markdown/line_breaks.h"
#include "util/pages.h"
#include "util/unicode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::blocks::walk {

namespace {

using markdown::EventKind;
using markdown::Tag;

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// The line holding `offset`, without its line break. A lone CR ends a line
// for Markdown as LF does: an item that starts after one must not read its
// marker from the line before.
std::string_view line_at(std::string_view text, std::size_t offset) {
    // Plain loops: find_first_of and find_last_of search their set once per byte.
    auto is_break = [](char c) { return c == '\r' || c == '\n'; };
    offset = std::min(offset, text.size());
    std::size_t begin = offset;
    while (begin > 0 && !is_break(text[begin - 1])) {
        --begin;
    }
    std::size_t end = offset;
    while (end < text.size() && !is_break(text[end])) {
        ++end;
    }
    return text.substr(begin, end - begin);
}

std::optional<Block> make_list_item(std::string_view text, const markdown::TopLevelBlock& e) {
    const std::size_t start = e.start;
    std::string_view line = line_at(text, start);
    std::size_t indent = 0;
    while (indent < line.size() && is_space_or_tab(line[indent])) {
        ++indent;
    }
    auto marker = parse_list_marker(line.substr(indent));
    if (!marker) {
        return std::nullopt;
    }
    BlockKind::ListItem item;
    item.ordered = e.ordered && marker->ordered;
    item.indent = static_cast<std::uint8_t>(std::min<std::size_t>(indent, 255));
    item.checked = !e.task ? TaskState::None : *e.task ? TaskState::Checked : TaskState::Unchecked;
    return Block(item, start, e.end);
}

} // namespace

std::optional<std::string> first_word(std::string_view info) {
    std::string_view word = util::trim(info);
    for (std::size_t i = 0; i < word.size();) {
        auto [c, len] = util::decode_at(word, i);
        if (util::is_white_space(c)) {
            word = word.substr(0, i);
            break;
        }
        i += len;
    }
    if (word.empty()) {
        return std::nullopt;
    }
    return std::string(word);
}

namespace {

BlockKind::CodeFence make_code_fence(std::string_view text, const markdown::TopLevelBlock& b) {
    BlockKind::CodeFence fence;
    if (b.code_block_kind == markdown::CodeBlockKind::Indented) {
        fence.indented = true;
        return fence;
    }
    std::size_t i = std::min(b.start, text.size());
    while (i < text.size() && is_space_or_tab(text[i])) {
        ++i;
    }
    fence.fence = (i < text.size() && text[i] == '~') ? '~' : '`';
    fence.closed = b.fence_closed;
    return fence;
}

// LF and CR bytes in the text (CR LF counts twice: a bound is all it serves).
std::size_t count_line_breaks(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Byte-wise counters (a match is -1, subtracted), summed before they overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= text.size()) {
        __m128i counts = zero;
        for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            counts =
                _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < text.size(); ++i) {
        count += static_cast<std::size_t>(text[i] == '\n' || text[i] == '\r');
    }
    return count;
}

// The first line at or after `from` (a line start) longer than kLongLineBytes
// without its line break, as [begin, next) with next past its break. Lines
// end where Markdown ends them (LF, CR LF or CR), so that a file with any of
// those line endings is cut into the same pieces.
std::optional<std::pair<std::size_t, std::size_t>> find_long_line(std::string_view text,
                                                                  std::size_t from) {
    std::size_t begin = from;
    while (text.size() - begin > kLongLineBytes) {
        // Lines ending within reach are not long: go past the last break there.
        const std::size_t reach = begin + kLongLineBytes + 1;
        const std::size_t last = markdown::find_last_line_break(text, begin, reach);
        if (last != std::string_view::npos) {
            begin = markdown::skip_line_break(text, last);
            continue;
        }
        const std::size_t end = markdown::find_line_break(text, reach);
        return std::pair{begin, markdown::skip_line_break(text, end)};
    }
    return std::nullopt;
}

// The block a construct gives at the top level, if any.
std::optional<BlockKind> block_for(std::string_view text, const markdown::TopLevelBlock& e) {
    switch (e.tag) {
    case Tag::Paragraph:
        return BlockKind{BlockKind::Paragraph{}};
    case Tag::Heading:
        return BlockKind{BlockKind::Heading{e.level}};
    case Tag::BlockQuote:
        return BlockKind{BlockKind::BlockQuote{}};
    case Tag::CodeBlock:
        return BlockKind{make_code_fence(text, e)};
    case Tag::HtmlBlock:
        return BlockKind{BlockKind::HtmlBlock{}};
    case Tag::Table:
        return BlockKind{BlockKind::Table{}};
    case Tag::MetadataBlock:
        return BlockKind{BlockKind::Frontmatter{}};
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<Block> parse_events(std::string_view text, const ParseOptions& options) {
    // Top-level blocks start on different lines, so the lines bound their
    // number: reserving that much (untouched memory costs nothing) spares the
    // copies of a growing vector. Real notes hold far fewer blocks than one
    // per 32 bytes; past that bound (a text of tiny list items) the vector
    // grows as usual, so that text of many short lines reserves no more
    // address space than a few times its size.
    std::vector<Block> blocks;
    blocks.reserve(std::min(count_line_breaks(text) + 1, text.size() / 32 + 64));
    // The block list of a long note would fault its memory in 4 KiB pages,
    // which costs more than filling it.
    const std::size_t reserved_bytes = blocks.capacity() * sizeof(Block);
    util::prefer_huge_pages(blocks.data(), reserved_bytes);
    // Blocks come from the structure alone; nothing inside them is read.
    markdown::top_level_blocks(text, options.markdown(), [&](const markdown::TopLevelBlock& e) {
        if (e.kind == EventKind::Rule) {
            blocks.emplace_back(BlockKind::ThematicBreak{}, e.start, e.end);
        } else if (e.tag == Tag::Item) {
            if (auto item = make_list_item(text, e)) {
                blocks.push_back(*item);
            }
        } else if (auto kind = block_for(text, e)) {
            blocks.emplace_back(*kind, e.start, e.end);
        }
    });
    if (reserved_bytes >= util::kHugePageBytes) {
        // The reserve past the last block is not needed now and faults in
        // again if the list grows.
        util::release_unused_end(blocks.data(), blocks.size() * sizeof(Block), reserved_bytes);
    }
    return blocks;
}

void parse_piece(std::string_view text, std::size_t run_start, std::size_t run_end,
                 const ParseOptions& options, std::vector<Block>& out) {
    if (run_start >= run_end) {
        return;
    }
    // A piece after a long line goes on from that line of text.
    ParseOptions piece_options = options;
    piece_options.follows_text = run_start > 0;
    for (Block& b : parse_events(text.substr(run_start, run_end - run_start), piece_options)) {
        b.set_bytes(b.byte_start() + run_start, b.byte_end() + run_start);
        out.push_back(b);
    }
}

std::vector<Block> parse_text(std::string_view text, const ParseOptions& options) {
    auto long_line = find_long_line(text, 0);
    if (!long_line) {
        return parse_events(text, options);
    }
    std::vector<Block> blocks;
    std::size_t run_start = 0;
    while (long_line) {
        auto [begin, next] = *long_line;
        parse_piece(text, run_start, begin, options, blocks);
        blocks.emplace_back(BlockKind::Paragraph{}, begin, next);
        run_start = next;
        long_line = find_long_line(text, next);
    }
    parse_piece(text, run_start, text.size(), options, blocks);
    return blocks;
}

std::optional<ListMarker> parse_list_marker(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '*' || s[0] == '+') &&
        (s.size() == 1 || is_space_or_tab(s[1]))) {
        return ListMarker{s.substr(0, 1), false, s.substr(1)};
    }
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        ++digits;
    }
    if (digits >= 1 && digits <= 9 && digits < s.size() && (s[digits] == '.' || s[digits] == ')') &&
        (digits + 1 == s.size() || is_space_or_tab(s[digits + 1]))) {
        return ListMarker{s.substr(0, digits + 1), true, s.substr(digits + 1)};
    }
    return std::nullopt;
}

TaskState parse_task_marker(std::string_view s) {
    return find_task_box(s).state;
}

TaskState bare_task_box(std::string_view s) {
    const std::size_t blanks = s.find_first_not_of(" \t");
    if (blanks == std::string_view::npos || s.size() - blanks != 3) {
        return TaskState::None;
    }
    // Read as it would be with its blank.
    const std::string with_blank = std::string(s) + ' ';
    return find_task_box(std::string_view(with_blank)).state;
}

} // namespace quillet::blocks::walk
