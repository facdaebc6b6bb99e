/*
 * Describes the Markdown structure around a caret by finding its top-level block and reading that
 * block's text again. The UTF-16 offset becomes a byte position, a binary search finds the block,
 * and the position is made relative to a copy of its bytes. The list, inline and table helpers
 * each take that copy and that position, and their results fill one Context. No state is kept
 * between calls, so the block vector must match the rope, in ascending order and with true
 * offsets.
 */
#include "blocks/context.h"

#include "blocks/walk.h"
#include "markdown/parser.h"

#include <algorithm>

namespace quillet::blocks {

namespace {

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

std::size_t leading_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_space_or_tab(s[i])) {
        ++i;
    }
    return i;
}

// Keeps the low eight bits, so an indent of 300 is stored as 44, not capped at 255.
std::uint8_t mod256(std::size_t n) {
    return static_cast<std::uint8_t>(n & 0xFF);
}

// Where the parser starts a list item in `text`, in ascending order: a
// marker elsewhere ("2. Adding" continuing an item's paragraph) is text.
std::vector<std::size_t> item_starts(std::string_view text, const ParseOptions& options) {
    markdown::Options md = options.markdown();
    md.blocks_only = true;
    std::vector<std::size_t> starts;
    markdown::Parser parser(text, md);
    while (const markdown::Event* e = parser.next()) {
        if (e->kind == markdown::EventKind::Start && e->tag == markdown::Tag::Item) {
            starts.push_back(e->start);
        }
    }
    return starts;
}

// The list items enclosing byte `k` of `text`, from the lines up to and
// including the one holding `k`.
std::vector<context::ListContext> list_stack(std::string_view text, std::size_t k,
                                             const ParseOptions& options) {
    // The parser reads the whole block once to decide which markers are real; the line walk below
    // then looks up each marker's own offset, line_start + indent, in this ascending list.
    const std::vector<std::size_t> items = item_starts(text, options);
    std::vector<context::ListContext> stack;
    std::size_t start = 0;
    while (start < text.size() && start <= k) {
        std::size_t lf = text.find('\n', start);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(start, next - start);
        // Blanks are only spaces and tabs here, so a '\r' left behind would make an empty item
        // look as if it had text.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        const std::size_t line_start = start;
        // Advanced before the marker test, so the `continue` below goes on to the next line
        // instead of reading this one forever.
        start = next;

        std::size_t indent = leading_blanks(line);
        auto marker = walk::parse_list_marker(line.substr(indent));
        // An empty item is one too: Return leaves it, and until something
        // is typed after its marker the parser reads it as the text of the
        // paragraph above.
        if (!marker || (!std::binary_search(items.begin(), items.end(), line_start + indent) &&
                        leading_blanks(marker->rest) != marker->rest.size())) {
            continue;
        }
        context::ListContext level;
        level.ordered = marker->ordered;
        level.marker = std::string(marker->marker);
        level.indent = mod256(indent);
        switch (walk::parse_task_marker(marker->rest)) {
        case TaskState::Unchecked:
            level.checked = false;
            break;
        case TaskState::Checked:
            level.checked = true;
            break;
        case TaskState::None:
            break;
        }
        // A marker closes the levels at its own indent or deeper, so indents on the stack strictly
        // ascend. With levels at 0, 2 and 4, a marker at 2 drops 4 and 2 and lands on top of 0.
        while (!stack.empty() && stack.back().indent >= level.indent) {
            stack.pop_back();
        }
        if (level.ordered) {
            // The delimiter is cut off before the digits are read: "12." gives 1, then 1 * 10 + 2
            // = 12.
            std::uint64_t n = 0;
            for (char c : marker->marker.substr(0, marker->marker.size() - 1)) {
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            level.ordinal = n;
        }
        // Checked after the pops, so a shallower marker still finds room on a full stack, while a
        // 65th nested level is dropped and its ancestors stay.
        if (stack.size() < context::kMaxListLevels) {
            stack.push_back(std::move(level));
        }
    }
    return stack;
}

context::TableContext table_cell(std::string_view text, std::size_t k,
                                 const std::vector<Alignment>& alignments) {
    context::TableContext cell;
    std::size_t s = 0;
    // Counts source lines, so the delimiter line under the header is row 1 and the first body line
    // is row 2.
    std::uint64_t row = 0;
    while (true) {
        std::size_t lf = text.find('\n', s);
        std::size_t e = lf == std::string_view::npos ? text.size() : lf + 1;
        if (k <= e || e >= text.size()) {
            break;
        }
        s = e;
        ++row;
    }
    cell.row = row;
    // The caret's column: the cells whose closing pipe stands before it.
    std::size_t line_end = std::min(text.find('\n', s), text.size());
    if (line_end > s && text[line_end - 1] == '\r') {
        --line_end;
    }
    const std::size_t caret = k - std::min(k, s);
    std::uint64_t column = 0;
    markdown::for_each_table_cell(text.substr(s, line_end - s), [&](std::size_t, std::size_t end) {
        // A cell ending exactly at the caret is not counted, so the caret there still belongs to
        // that cell.
        column += end < caret ? 1 : 0;
    });
    cell.col = column;
    // A caret past the last cell can give a column with no alignment entry.
    cell.align = cell.col < alignments.size() ? alignments[cell.col] : Alignment::None;
    return cell;
}

} // namespace

namespace inlines {

// Flags are only ever set, so nested constructs add up: emphasis inside a link reports both. A
// Start event carries the range of its whole construct, so no End has to be matched.
InlineContext detect(std::string_view text, std::size_t offset, const ParseOptions& options) {
    InlineContext flags;
    markdown::Options md = options.markdown();
    md.footnotes = false;
    md.wiki_links = false;
    markdown::Parser parser(text, md);
    while (const markdown::Event* e = parser.next()) {
        if (e->start > offset || offset > e->end) {
            continue;
        }
        if (e->kind == markdown::EventKind::Code) {
            flags.code = true;
        } else if (e->kind == markdown::EventKind::Start) {
            switch (e->tag) {
            case markdown::Tag::Emphasis:
                flags.emphasis = true;
                break;
            case markdown::Tag::Strong:
                flags.strong = true;
                break;
            case markdown::Tag::Strikethrough:
                flags.strike = true;
                break;
            case markdown::Tag::Link:
                flags.link = true;
                break;
            case markdown::Tag::Image:
                flags.image = true;
                break;
            default:
                break;
            }
        }
    }
    return flags;
}

} // namespace inlines

// With blocks [0, 5) and [7, 9), p = 8 finds the second directly. p = 5 finds it too, but it
// starts later, so the first is tried and taken unless byte 4 is a line break. p = 6 is in
// neither.
std::optional<std::size_t> block_index_at(const text::Rope& rope, const std::vector<Block>& blocks,
                                          std::uint64_t p) {
    auto it =
        std::upper_bound(blocks.begin(), blocks.end(), p,
                         [](std::uint64_t pos, const Block& b) { return pos < b.byte_end(); });
    if (it != blocks.end() && it->byte_start() <= p) {
        return static_cast<std::size_t>(it - blocks.begin());
    }
    // Covers an empty list too, and guards the step back below.
    if (it == blocks.begin()) {
        return std::nullopt;
    }
    const Block& before = *(it - 1);
    if (before.byte_start() <= p && p <= before.byte_end()) {
        // An empty block has no last byte, and one reaching past the rope has none to read, so
        // both skip the line-break test.
        if (before.byte_end() > before.byte_start() && before.byte_end() <= rope.len_bytes()) {
            char last = rope.byte_at(static_cast<std::size_t>(before.byte_end() - 1));
            if (last == '\n' || last == '\r') {
                return std::nullopt;
            }
        }
        return static_cast<std::size_t>(it - 1 - blocks.begin());
    }
    return std::nullopt;
}

namespace context {

std::optional<Context> context_at(const text::Rope& rope, const std::vector<Block>& blocks,
                                  std::uint64_t offset, const ParseOptions& options) {
    if (offset > rope.len_utf16()) {
        return std::nullopt;
    }
    std::size_t ch = rope.utf16_to_char(static_cast<std::size_t>(offset));
    std::uint64_t p = rope.char_to_byte(ch);
    auto index = block_index_at(rope, blocks, p);
    if (!index) {
        return std::nullopt;
    }
    const Block& block = blocks[*index];
    std::size_t len = rope.len_bytes();
    // The start is held to the rope first, because std::clamp needs start <= len; a block past the
    // end then yields empty text.
    std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(block.byte_start(), len));
    std::size_t end =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(block.byte_end(), start, len));

    // Blocks start after their indentation; list markers and fences are
    // measured from the start of their line.
    std::size_t line_start = rope.line_to_byte(rope.byte_to_line(start));
    std::string lead = rope.slice_bytes(std::min(line_start, start), start);
    // Anything but blanks before the block is not indentation, so columns are then measured from
    // the block's start.
    if (leading_blanks(lead) != lead.size()) {
        lead.clear();
    }
    std::string text = rope.slice_bytes(start, end);
    // The inner min keeps the unsigned subtraction from wrapping; the outer one keeps `k` within
    // `text`.
    std::size_t k = static_cast<std::size_t>(
        std::min<std::uint64_t>(p - std::min<std::uint64_t>(p, start), text.size()));

    Context ctx;
    ctx.block_id = block.id();
    ctx.block = detailed_kind(rope, block);
    ctx.plain_text =
        block.kind().is<BlockKind::CodeFence>() || block.kind().is<BlockKind::Frontmatter>();
    // Text in these blocks is literal: a dash or asterisk in code is no item or style.
    if (!ctx.plain_text) {
        // Only a list item's block holds items: a paragraph's "2. Adding",
        // a rule "* * *" or an HTML block's lines are none to the parser.
        if (block.kind().is<BlockKind::ListItem>()) {
            // The caret moves by the indentation put back in front: with two blanks, k = 3 becomes
            // 5. Without them the first item would read as indent 0, and a sibling at 2 on a later
            // line would seem nested in it.
            ctx.list_stack = list_stack(lead + text, lead.size() + k, options);
        }
        ctx.inline_styles = inlines::detect(text, k, options);
    }
    if (const auto* table = ctx.block.get_if<DetailedKind::Table>()) {
        ctx.table = table_cell(text, k, table->alignments);
    }
    if (const auto* fence = ctx.block.get_if<DetailedKind::CodeFence>()) {
        std::string_view first(text);
        first = first.substr(0, first.find('\n'));
        ctx.code_fence = CodeFenceContext{
            .lang = fence->language,
            .fence_char = fence->fence,
            .indent = mod256(lead.size() + leading_blanks(first)),
        };
    }
    return ctx;
}

} // namespace context

} // namespace quillet::blocks
