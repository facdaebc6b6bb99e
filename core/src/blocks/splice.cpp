#include "blocks/splice.h"

#include "blocks/parse.h"
#include "util/unicode.h"

#include <algorithm>
#include <optional>
#include <ranges>
#include <span>

namespace quillet::blocks::splice {

namespace {

using Blocks = std::vector<Block>;

std::uint64_t add_clamped(std::uint64_t value, std::int64_t delta) {
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > value) {
        return 0;
    }
    return value + static_cast<std::uint64_t>(delta);
}

// Everything the kinds hold is compared too: a list item's task state read
// from more context must not differ from the region's. (What the entries
// leave to the text is read from the same place in both.)
bool agree(const Blocks& a, const Blocks& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Block& x, const Block& y) {
        return x.kind() == y.kind() && x.byte_start() == y.byte_start() &&
               x.byte_end() == y.byte_end();
    });
}

// Parses [from, to) of the rope with byte ranges made absolute. Line ranges
// are left unset: only the blocks spliced in need them, and the parses that
// are compared or given up do not.
Blocks parse_absolute(const text::Rope& rope, std::size_t from, std::size_t to,
                      const ParseOptions& options) {
    Blocks blocks = parse_range(rope, from, to, options);
    for (Block& b : blocks) {
        b.set_bytes(b.byte_start() + from, b.byte_end() + from);
    }
    return blocks;
}

// The block that starts before x and ends after it, if any.
std::optional<std::size_t> straddling(const BlockList& blocks, std::uint64_t x) {
    std::size_t i = blocks.count_ending_by(x);
    if (i < blocks.size() && blocks.byte_start(i) < x) {
        return i;
    }
    return std::nullopt;
}

bool is_open_container(const BlockKind& kind) {
    return kind.is<BlockKind::CodeFence>() || kind.is<BlockKind::Frontmatter>() ||
           kind.is<BlockKind::HtmlBlock>();
}

// ---- Markdown lines --------------------------------------------------------
//
// Markdown ends a line at LF, CR or CR LF only, where the rope also breaks
// at VT, FF, NEL, LS and PS. A region that began after one of those would be
// parsed from the middle of a Markdown line, so its edges are moved to
// Markdown line boundaries.

bool is_markdown_line_start(const text::Rope& rope, std::size_t x) {
    if (x == 0 || x >= rope.len_bytes()) {
        return true;
    }
    const char before = rope.byte_at(x - 1);
    return before == '\n' || before == '\r';
}

// Start of the Markdown line holding byte min(x, B - 1). Scanned in windows
// that double, so a line broken by thousands of form feeds costs its length
// once, not a rope lookup per break.
std::size_t md_line_start(const text::Rope& rope, std::size_t x) {
    const std::size_t start = line_start(rope, x);
    if (is_markdown_line_start(rope, start)) {
        return start;
    }
    std::size_t hi = start;
    for (std::size_t window = 256;; window *= 2) {
        const std::size_t lo = hi > window ? hi - window : 0;
        std::optional<std::size_t> last_break;
        std::size_t pos = lo;
        for (std::string_view chunk : rope.chunks_in_bytes(lo, hi)) {
            for (char c : chunk) {
                if (c == '\n' || c == '\r') {
                    last_break = pos;
                }
                ++pos;
            }
        }
        if (last_break) {
            return *last_break + 1;
        }
        if (lo == 0) {
            return 0;
        }
        hi = lo;
    }
}

// x when it starts a Markdown line, else the start of the next one (or B).
std::size_t md_extend_to_line_end(const text::Rope& rope, std::size_t x) {
    const std::size_t end = extend_to_line_end(rope, x);
    const std::size_t length = rope.len_bytes();
    if (is_markdown_line_start(rope, end)) {
        return end;
    }
    std::size_t pos = end;
    for (std::string_view chunk : rope.chunks_in_bytes(end, length)) {
        for (char c : chunk) {
            if (c == '\n') {
                return pos + 1;
            }
            if (c == '\r') {
                return pos + 1 < length && rope.byte_at(pos + 1) == '\n' ? pos + 2 : pos + 1;
            }
            ++pos;
        }
    }
    return length;
}

std::size_t md_prev_line_start(const text::Rope& rope, std::size_t x) {
    const std::size_t start = md_line_start(rope, x);
    return start == 0 ? 0 : md_line_start(rope, start - 1);
}

std::size_t md_next_line_end(const text::Rope& rope, std::size_t x) {
    if (x >= rope.len_bytes()) {
        return rope.len_bytes();
    }
    return md_extend_to_line_end(rope, next_line_end(rope, x));
}

// The Markdown line starting at `start`, without its line break.
std::string md_line_text(const text::Rope& rope, std::size_t start) {
    std::string line = rope.slice_bytes(start, md_extend_to_line_end(rope, start + 1));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Blank as Markdown counts it: spaces and tabs only (a form feed or a line
// separator is text there).
bool is_blank_line(std::string_view line) {
    return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t'; });
}

// Only spaces, tabs and line breaks in [from, to). Text between blocks that
// holds anything else (a line separator or a form feed included) is part of
// a link reference definition.
bool is_markdown_blank(const text::Rope& rope, std::size_t from, std::size_t to) {
    if (from >= to) {
        return true;
    }
    for (std::string_view chunk : rope.chunks_in_bytes(from, std::min(to, rope.len_bytes()))) {
        for (char c : chunk) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return false;
            }
        }
    }
    return true;
}

// The checks around a region read on each side up to the first line that is
// not blank: a list item goes on after blank lines, so a blank line tells
// nothing. Behind the region they read the
// whole block holding that line when it is a paragraph or holds one: a line
// there can be the lazy continuation of a paragraph further up, which
// decides what the region's first line may interrupt. A code fence, front
// matter or HTML block that ended there leaves nothing open, so nothing
// behind it is read (read from its last line, a closing fence would open a
// fence of its own and the check would fail every time).
std::size_t context_start(const text::Rope& rope, const BlockList& blocks,
                          std::size_t region_start) {
    std::size_t p = md_prev_line_start(rope, region_start);
    while (p > 0 && is_blank_line(md_line_text(rope, p))) {
        p = md_prev_line_start(rope, p);
    }
    const std::size_t i = blocks.count_ending_by(p);
    if (i < blocks.size() && blocks.byte_start(i) <= p) {
        const BlockKind& kind = blocks.kind(i);
        if (is_open_container(kind) && blocks.byte_end(i) <= region_start) {
            return region_start;
        }
        if (blocks.byte_start(i) < p &&
            (kind.is<BlockKind::Paragraph>() || kind.is<BlockKind::ListItem>() ||
             kind.is<BlockKind::BlockQuote>())) {
            p = md_line_start(rope, static_cast<std::size_t>(blocks.byte_start(i)));
        }
    }
    return p;
}

std::size_t context_end(const text::Rope& rope, std::size_t region_end) {
    std::size_t line = region_end;
    std::size_t next = md_next_line_end(rope, line);
    while (next < rope.len_bytes() && is_blank_line(md_line_text(rope, line))) {
        line = next;
        next = md_next_line_end(rope, line);
    }
    return next;
}

// ---- Front matter ------------------------------------------------------------
//
// A "---" line after a blank line opens front matter when its next line is
// not blank and a closing "---" or "..." line follows anywhere later. Both
// ends can lie far outside a region: a closing line typed at the end of the
// text turns a "---" at the top into front matter over everything between.

bool is_fence_line(std::string_view line, bool closing) {
    if (line.size() < 3 || !(line.starts_with("---") || (closing && line.starts_with("...")))) {
        return false;
    }
    return is_blank_line(line.substr(3));
}

// The start of the first fence line in [from, to), `from` being a Markdown
// line start; read chunk by chunk, without copying the text.
std::optional<std::size_t> find_fence_line(const text::Rope& rope, std::size_t from, std::size_t to,
                                           bool closing) {
    std::size_t line_begin = from;
    std::size_t matched = 0; // fence characters matched at the line's start
    char fence = 0;
    bool candidate = true;
    std::size_t pos = from;
    for (std::string_view chunk : rope.chunks_in_bytes(from, to)) {
        for (char c : chunk) {
            if (c == '\n' || c == '\r') {
                if (candidate && matched == 3) {
                    return line_begin;
                }
                line_begin = pos + 1;
                matched = 0;
                candidate = true;
            } else if (candidate) {
                if (matched == 0) {
                    fence = c;
                    candidate = c == '-' || (closing && c == '.');
                    matched = candidate ? 1 : 0;
                } else if (matched < 3) {
                    candidate = c == fence;
                    matched += candidate ? 1 : 0;
                } else {
                    candidate = c == ' ' || c == '\t';
                }
            }
            ++pos;
        }
    }
    if (candidate && matched == 3 && to >= rope.len_bytes()) {
        return line_begin;
    }
    return std::nullopt;
}

// Whether the line before an opening line counts as blank for the parser:
// it is blank, or it may be the closing line of a code fence or of front
// matter, which the parser does not count (it then goes by the line before
// that one, so such a line is taken to be blank).
bool counts_as_blank_before(std::string_view line) {
    return is_blank_line(line) || line.find("```") != std::string_view::npos ||
           line.find("~~~") != std::string_view::npos || is_fence_line(line, true);
}

// Whether the thematic break starting at `start` may open front matter once
// a closing line follows: a "---" line after a line that counts as blank,
// whose next line is neither blank nor a closing line.
bool may_open_front_matter(const text::Rope& rope, std::uint64_t start) {
    const std::size_t line = md_line_start(rope, static_cast<std::size_t>(start));
    if (!is_fence_line(md_line_text(rope, line), false)) {
        return false;
    }
    const std::size_t next = md_next_line_end(rope, line);
    if (next >= rope.len_bytes()) {
        return false;
    }
    const std::string next_text = md_line_text(rope, next);
    if (is_blank_line(next_text) || is_fence_line(next_text, true)) {
        return false;
    }
    return line == 0 || counts_as_blank_before(md_line_text(rope, md_line_start(rope, line - 1)));
}

struct Region {
    std::size_t start;
    std::size_t end;
};

// A wider region when front matter reaches past this one: an opening line in
// the region whose first closing line lies beyond it, or a closing line on
// the edited lines that now closes an opening line above the region (the
// earliest: no closing line followed any of them, or they would be front
// matter already).
std::optional<Region> front_matter_reach(const text::Rope& rope, const BlockList& blocks,
                                         std::size_t first, const Blocks& fresh, Region region,
                                         Region edited) {
    const bool opening = std::ranges::any_of(fresh, [&](const Block& b) {
        return b.kind().is<BlockKind::ThematicBreak>() &&
               may_open_front_matter(rope, b.byte_start());
    });
    if (opening) {
        if (auto closer = find_fence_line(rope, region.end, rope.len_bytes(), true)) {
            return Region{region.start, md_next_line_end(rope, *closer)};
        }
    }
    if (!find_fence_line(rope, edited.start, edited.end, true)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < first; ++i) {
        if (blocks.kind(i).is<BlockKind::ThematicBreak>() &&
            may_open_front_matter(rope, blocks.byte_start(i))) {
            return Region{md_line_start(rope, static_cast<std::size_t>(blocks.byte_start(i))),
                          region.end};
        }
    }
    return std::nullopt;
}

// ---- Link reference definitions --------------------------------------------
//
// A definition makes no block, so it shows as text between blocks. A region
// edge inside one would parse its tail as a paragraph, and an edit that
// breaks one up turns its lines into blocks that the region never saw: the
// region takes in the whole stretch between its edge and the next block.

// The start of the stretch before `x` back to the end of the block before
// it; x itself when a block covers x.
std::size_t gap_start_before(const BlockList& blocks, std::size_t x) {
    const std::size_t before = blocks.count_ending_by(x);
    if (before < blocks.size() && blocks.byte_start(before) < x) {
        return x;
    }
    return before == 0 ? 0 : static_cast<std::size_t>(blocks.byte_end(before - 1));
}

// The end of the stretch after `x` up to the start of the next block; x
// itself when a block covers x.
std::size_t gap_end_after(const text::Rope& rope, const BlockList& blocks, std::size_t x) {
    const std::size_t after = blocks.count_starting_before(x);
    if (after > 0 && blocks.byte_end(after - 1) > x) {
        return x;
    }
    return after < blocks.size() ? static_cast<std::size_t>(blocks.byte_start(after))
                                 : rope.len_bytes();
}

Region take_in_definitions(const text::Rope& rope, const BlockList& blocks, Region region) {
    const std::size_t gap_start = gap_start_before(blocks, region.start);
    if (gap_start < region.start && !is_markdown_blank(rope, gap_start, region.start)) {
        region.start = md_line_start(rope, gap_start);
    }
    const std::size_t gap_end = gap_end_after(rope, blocks, region.end);
    if (gap_end > region.end && !is_markdown_blank(rope, region.end, gap_end)) {
        region.end = md_extend_to_line_end(rope, gap_end);
    }
    return region;
}

// Whether the outline built from the blocks can differ after replacing
// `replaced` with `fresh`: a heading, or a block that hides or shows lines
// that look like one, on either side. (A heading that became something else,
// or the reverse, is a heading on one side.) Without one, the headings are
// the same blocks as before, only moved.
ReparseResult reparsed_whole() {
    ReparseResult result;
    result.outline_changed = true;
    result.headings_changed = true;
    result.whole = true;
    return result;
}

// Whether the blocks `keep` picks are other blocks than before. The region
// takes in a neighbour on each side, so typing next to a heading parses it
// again: a block that comes back with its id, kind and range, clear of the
// edited bytes, is the same one.
template <typename Keep>
bool changes_blocks(const Blocks& replaced, const Blocks& fresh, const TextEdit& edit, Keep keep) {
    auto before = replaced | std::views::filter(keep);
    auto after = fresh | std::views::filter(keep);
    auto old_block = before.begin();
    auto new_block = after.begin();
    for (; old_block != before.end() && new_block != after.end(); ++old_block, ++new_block) {
        const Block& o = *old_block;
        const Block& n = *new_block;
        const bool clear = o.byte_end() <= edit.new_start || o.byte_start() >= edit.new_end;
        if (!clear || o.id() != n.id() || o.byte_start() != n.byte_start() ||
            o.byte_end() != n.byte_end() || !o.kind().same_kind(n.kind())) {
            return true;
        }
    }
    return old_block != before.end() || new_block != after.end();
}

// The headings and the blocks that hide lines.
bool changes_outline(const Blocks& replaced, const Blocks& fresh, const TextEdit& edit) {
    return changes_blocks(replaced, fresh, edit,
                          [](const Block& b) { return b.kind().is_outline_sensitive(); });
}

// The headings alone: a block that hides lines shows or hides a heading when
// it takes another extent, so inside it the edit changes no heading.
bool changes_headings(const Blocks& replaced, const Blocks& fresh, const TextEdit& edit) {
    return changes_blocks(replaced, fresh, edit,
                          [](const Block& b) { return b.kind().is<BlockKind::Heading>(); });
}

// Whether the headings of `fresh` are those of `replaced`: the same ids at
// the same levels, in order.
bool keeps_headings(const Blocks& replaced, const Blocks& fresh) {
    const auto is_heading = [](const Block& b) { return b.kind().is<BlockKind::Heading>(); };
    return std::ranges::equal(replaced | std::views::filter(is_heading),
                              fresh | std::views::filter(is_heading),
                              [](const Block& o, const Block& n) {
                                  return o.id() == n.id() && o.kind().same_kind(n.kind());
                              });
}

ReparseResult splice_in(const text::Rope& rope, BlockList& blocks, std::size_t first,
                        std::size_t last, Blocks fresh, std::uint64_t& next_block_id,
                        const TextEdit& edit, Region region) {
    fill_line_ranges(rope, fresh);
    const std::span<const Block> exact = blocks.exact_range(first, last);
    Blocks replaced(exact.begin(), exact.end());
    carry_ids(replaced, fresh, next_block_id);
    ReparseResult result;
    result.outline_changed = changes_outline(replaced, fresh, edit);
    result.headings_changed = result.outline_changed && changes_headings(replaced, fresh, edit);
    result.headings_kept = keeps_headings(replaced, fresh);
    result.region_start = region.start;
    result.region_end = region.end;
    result.reparsed_ids.reserve(fresh.size());
    for (const Block& b : fresh) {
        result.reparsed_ids.push_back(b.id());
    }
    std::optional<std::uint64_t> old_line_of_next;
    if (last < blocks.size()) {
        old_line_of_next = blocks.line_start(last);
    }
    const std::size_t following = first + fresh.size();
    blocks.replace(first, last, std::move(fresh));

    if (following >= blocks.size() || !old_line_of_next) {
        return result;
    }
    const std::uint64_t length = rope.len_bytes();
    std::uint64_t probe = length == 0 ? 0 : std::min(blocks.byte_start(following), length - 1);
    auto new_line = static_cast<std::int64_t>(rope.byte_to_line(static_cast<std::size_t>(probe)));
    blocks.shift_from(following, 0, new_line - static_cast<std::int64_t>(*old_line_of_next));
    return result;
}

// The first region to parse again: the blocks touching the inserted text,
// one neighbour each side, in whole lines; none when no block is near it.
std::optional<Region> region_around(const text::Rope& rope, const BlockList& blocks,
                                    const TextEdit& edit) {
    const std::size_t n = blocks.size();
    std::size_t before = blocks.count_ending_before(edit.new_start);
    std::size_t through = blocks.count_starting_by(edit.new_end);
    std::size_t window_first = before == 0 ? 0 : before - 1;
    std::size_t window_last = std::min(through + 1, n);
    if (window_first >= window_last) {
        return std::nullopt;
    }
    std::size_t region_start = md_line_start(
        rope, static_cast<std::size_t>(std::min(edit.new_start, blocks.byte_start(window_first))));
    std::size_t region_end = md_extend_to_line_end(
        rope, static_cast<std::size_t>(std::max({blocks.byte_end(window_last - 1), edit.new_end,
                                                 static_cast<std::uint64_t>(region_start)})));
    return Region{region_start, region_end};
}

// Whether `fresh`, the blocks of `region` parsed on its own, may replace the
// blocks [first, last) that lie in it: only blank text around them, the same
// kinds at both ends (an end of the text has no neighbour to misread, so
// there any kind fits: text appended after a heading is a paragraph, and the
// text that made no block there, link reference definitions, stays what it
// was read as), and the same blocks when the text just before or just after
// the region is parsed with it.
bool fits_in_place(const text::Rope& rope, const BlockList& blocks, std::size_t first,
                   std::size_t last, const Blocks& fresh, Region region,
                   const ParseOptions& options) {
    if (fresh.empty()) {
        return is_markdown_blank(rope, region.start, region.end);
    }
    const bool at_text_start = region.start == 0;
    const bool at_text_end = region.end >= rope.len_bytes();
    if (!(at_text_start ||
          is_markdown_blank(rope, region.start,
                            static_cast<std::size_t>(fresh.front().byte_start()))) ||
        !(at_text_end ||
          is_markdown_blank(rope, static_cast<std::size_t>(fresh.back().byte_end()), region.end)) ||
        (region.start > 0 && !blocks.kind(first).same_kind(fresh.front().kind())) ||
        (region.end < rope.len_bytes() && !blocks.kind(last - 1).same_kind(fresh.back().kind()))) {
        return false;
    }
    if (std::size_t p = context_start(rope, blocks, region.start); p < region.start) {
        Blocks behind = parse_absolute(rope, p, region.end, options);
        std::erase_if(behind, [&](const Block& b) { return b.byte_end() <= region.start; });
        if (!agree(behind, fresh)) {
            return false;
        }
    }
    if (std::size_t next = context_end(rope, region.end); next > region.end) {
        Blocks ahead = parse_absolute(rope, region.start, next, options);
        std::erase_if(ahead, [&](const Block& b) { return b.byte_start() >= region.end; });
        if (!agree(ahead, fresh)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::size_t line_start(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0) {
        return 0;
    }
    return rope.line_to_byte(rope.byte_to_line(std::min(x, length - 1)));
}

std::size_t next_line_end(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0) {
        return 0;
    }
    if (x >= length) {
        return length;
    }
    return rope.line_to_byte(rope.byte_to_line(x) + 1);
}

std::size_t extend_to_line_end(const text::Rope& rope, std::size_t x) {
    const std::size_t length = rope.len_bytes();
    if (length == 0 || x == 0) {
        return 0;
    }
    return rope.line_to_byte(rope.byte_to_line(std::min(x - 1, length - 1)) + 1);
}

bool is_blank(const text::Rope& rope, std::size_t from, std::size_t to) {
    if (from >= to) {
        return true;
    }
    to = std::min(to, rope.len_bytes());
    for (std::string_view chunk : rope.chunks_in_bytes(from, to)) {
        if (!util::is_blank(chunk)) {
            return false;
        }
    }
    return true;
}

void shift_blocks(BlockList& blocks, const TextEdit& edit) {
    const auto inserted = edit.new_end > edit.new_start ? edit.new_end - edit.new_start : 0;
    const auto removed = edit.old_end > edit.old_start ? edit.old_end - edit.old_start : 0;
    const std::int64_t delta =
        static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(removed);
    // Blocks that end by old_start stay; those starting at or after old_end
    // move by delta (lazily); the ones between overlap the replaced range.
    const std::size_t overlap_first = blocks.count_ending_by(edit.old_start);
    const std::size_t moving = blocks.count_starting_before(edit.old_end);
    for (std::size_t i = overlap_first; i < moving; ++i) {
        Block& b = blocks.exact(i);
        const std::uint64_t start = std::min(b.byte_start(), edit.old_start);
        const std::uint64_t end =
            b.byte_end() > edit.old_end ? add_clamped(b.byte_end(), delta) : edit.old_start;
        b.set_bytes(start, std::max(start, end));
    }
    blocks.shift_from(moving, delta, 0);
    blocks.erase_empty(overlap_first, moving);
}

void carry_ids(const Blocks& old_blocks, Blocks& new_blocks, std::uint64_t& next_block_id) {
    std::vector<bool> used(old_blocks.size(), false);
    std::size_t cursor = 0;
    for (Block& fresh : new_blocks) {
        while (cursor < old_blocks.size() && old_blocks[cursor].byte_end() <= fresh.byte_start()) {
            ++cursor;
        }
        bool matched = false;
        for (std::size_t i = cursor;
             i < old_blocks.size() && old_blocks[i].byte_start() < fresh.byte_end(); ++i) {
            if (!used[i] && old_blocks[i].kind().same_kind(fresh.kind())) {
                fresh.set_id(old_blocks[i].id());
                used[i] = true;
                matched = true;
                break;
            }
        }
        if (!matched) {
            fresh.set_id(next_block_id++);
        }
    }
}

void full_reparse(const text::Rope& rope, BlockList& blocks, std::uint64_t& next_block_id,
                  const ParseOptions& options) {
    Blocks fresh = parse_full(rope, options);
    carry_ids(blocks.settled(), fresh, next_block_id);
    blocks.assign(std::move(fresh));
}

namespace {

// An edit inside one body row of a table that leaves it a row of that table:
// no line break typed or deleted, nothing beyond the table touched, and the
// row read under the table's header and delimiter row still a row of it.
// Rows are read line by line, so the table alone takes its new extent and
// nothing is parsed again: a key in a long table costs its row, not the
// table. None for any other edit.
std::optional<ReparseResult> retyped_table_row(const text::Rope& rope, const TextEdit& edit,
                                               BlockList& blocks, std::uint64_t& next_block_id,
                                               const ParseOptions& options) {
    const std::size_t length = rope.len_bytes();
    if (length == 0) {
        return std::nullopt;
    }
    const std::size_t row_start = md_line_start(rope, static_cast<std::size_t>(edit.new_start));
    const std::size_t table = blocks.count_ending_by(row_start);
    if (table >= blocks.size() || !blocks.kind(table).is<BlockKind::Table>() ||
        blocks.byte_start(table) >= row_start) {
        return std::nullopt;
    }
    const auto table_start = static_cast<std::size_t>(blocks.byte_start(table));
    const std::size_t header_end = md_extend_to_line_end(rope, table_start + 1);
    const std::size_t delimiter_end = md_extend_to_line_end(rope, header_end + 1);
    const std::size_t row_end =
        md_extend_to_line_end(rope, static_cast<std::size_t>(edit.new_end) + 1);
    if (row_start < delimiter_end || delimiter_end > row_end) {
        return std::nullopt;
    }
    const std::size_t end = std::max(row_end, static_cast<std::size_t>(blocks.byte_end(table)));
    if (table + 1 < blocks.size() && blocks.byte_start(table + 1) < end) {
        return std::nullopt;
    }
    // An edit that took away the table's end (the shift cut the table back
    // to the edit) may have taken the line break after its last row: the
    // line after the table then follows that row, and can be a row too.
    if (blocks.byte_end(table) <= edit.new_start && end < length) {
        return std::nullopt;
    }
    std::string row = rope.slice_bytes(row_start, row_end);
    if (row.ends_with('\n')) {
        row.pop_back();
    }
    if (row.find_first_of("\r\n") != std::string::npos) {
        return std::nullopt;
    }
    const std::string alone = rope.slice_bytes(table_start, delimiter_end) + row + "\n";
    const Blocks read = parse_full(std::string_view(alone), options);
    if (read.size() != 1 || !read.front().kind().is<BlockKind::Table>() ||
        read.front().byte_end() != alone.size() || alone.find('\r') != std::string::npos) {
        return std::nullopt;
    }
    Blocks fresh{blocks.exact(table)};
    fresh.front().set_bytes(table_start, end);
    fill_line_ranges(rope, fresh);
    // A line break deleted joined two rows.
    if (fresh.front().line_end() - fresh.front().line_start() !=
        blocks.line_end(table) - blocks.line_start(table)) {
        return std::nullopt;
    }
    return splice_in(rope, blocks, table, table + 1, std::move(fresh), next_block_id, edit,
                     {table_start, end});
}

} // namespace

ReparseResult reparse(const text::Rope& rope, const TextEdit& edit, BlockList& blocks,
                      std::uint64_t& next_block_id, const ParseOptions& options) {
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return reparsed_whole();
    }
    if (edit.old_start >= edit.old_end && edit.new_start >= edit.new_end) {
        return {};
    }
    shift_blocks(blocks, edit);
    if (blocks.empty()) {
        full_reparse(rope, blocks, next_block_id, options);
        return reparsed_whole();
    }

    if (std::optional<ReparseResult> row =
            retyped_table_row(rope, edit, blocks, next_block_id, options)) {
        return *row;
    }
    const std::optional<Region> first_region = region_around(rope, blocks, edit);
    if (!first_region) {
        full_reparse(rope, blocks, next_block_id, options);
        return reparsed_whole();
    }
    std::size_t region_start = first_region->start;
    std::size_t region_end = first_region->end;

    // The lines the edit wrote, the one it ends in included, where a new
    // closing line of front matter can be.
    const Region edited{md_line_start(rope, static_cast<std::size_t>(edit.new_start)),
                        md_extend_to_line_end(rope, static_cast<std::size_t>(edit.new_end) + 1)};

    int passes = 0;
    // Each pass parses its whole region, which a huge paste makes megabytes
    // long: once the passes have parsed the text twice over, one parse of it
    // is the cheaper way on.
    std::uint64_t parsed = 0;
    const std::uint64_t parse_budget = std::max<std::uint64_t>(2 * rope.len_bytes(), 1 << 20);
    auto give_up = [&] {
        full_reparse(rope, blocks, next_block_id, options);
        return reparsed_whole();
    };
    while (true) {
        // Never cut through a block that swallows whole lines of its own.
        // Blocks do not overlap, so at most one block straddles each edge.
        if (auto i = straddling(blocks, region_start); i && is_open_container(blocks.kind(*i))) {
            region_start = md_line_start(rope, static_cast<std::size_t>(blocks.byte_start(*i)));
        }
        if (auto i = straddling(blocks, region_end); i && is_open_container(blocks.kind(*i))) {
            region_end = md_extend_to_line_end(rope, static_cast<std::size_t>(blocks.byte_end(*i)));
        }
        // Nor through a link reference definition, which makes no block.
        const Region defined = take_in_definitions(rope, blocks, {region_start, region_end});
        region_start = defined.start;
        region_end = defined.end;

        parsed += region_end - region_start;
        if (passes > 0 && parsed > parse_budget) {
            return give_up();
        }
        Blocks fresh = parse_absolute(rope, region_start, region_end, options);
        std::size_t first = blocks.count_ending_by(region_start);
        std::size_t last = blocks.count_starting_before(region_end);

        bool accept = false;
        if (first >= last) {
            if (fresh.empty()) {
                return splice_in(rope, blocks, first, first, std::move(fresh), next_block_id, edit,
                                 {region_start, region_end});
            }
        } else {
            bool extended = false;
            if (blocks.byte_start(first) < region_start) {
                region_start =
                    md_line_start(rope, static_cast<std::size_t>(blocks.byte_start(first)));
                extended = true;
            }
            if (blocks.byte_end(last - 1) > region_end) {
                region_end = md_extend_to_line_end(
                    rope, static_cast<std::size_t>(blocks.byte_end(last - 1)));
                extended = true;
            }
            if (extended) {
                if (++passes > kMaxPasses) {
                    return give_up();
                }
                continue;
            }

            accept = fits_in_place(rope, blocks, first, last, fresh, {region_start, region_end},
                                   options);
            if (accept && options.front_matter) {
                if (auto reach = front_matter_reach(rope, blocks, first, fresh,
                                                    {region_start, region_end}, edited)) {
                    region_start = reach->start;
                    region_end = reach->end;
                    if (++passes > kMaxPasses) {
                        return give_up();
                    }
                    continue;
                }
            }
            if (accept) {
                return splice_in(rope, blocks, first, last, std::move(fresh), next_block_id, edit,
                                 {region_start, region_end});
            }
        }

        // Widen by one line on each side.
        if (++passes > kMaxPasses) {
            return give_up();
        }
        std::size_t wider_start = md_prev_line_start(rope, region_start);
        std::size_t wider_end = md_next_line_end(rope, region_end);
        if (wider_start == region_start && wider_end == region_end) {
            return give_up();
        }
        region_start = wider_start;
        region_end = wider_end;
    }
}

} // namespace quillet::blocks::splice
