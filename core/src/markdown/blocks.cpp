// The block phase of the Markdown parser, line by line: match open
// containers, open new blocks, lazy continuation, add the rest of the line.
// The rarer block starts are read in block_starts.cpp, blocks closed in
// block_close.cpp.
#include "markdown/block_parser.h"
#include "markdown/line_breaks.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quillet::markdown::detail {

namespace {

// A pausing parse pauses once all its top-level blocks are closed and the
// tree holds more blocks than this: few enough that the tree stays small
// and warm, enough that each pause and restart costs little per block.
constexpr std::size_t kPauseAfterBlocks = 64;

// First characters (after indentation) of every block start and of table
// delimiter rows; a line starting otherwise only continues or opens a paragraph.
constexpr std::array<bool, 256> kMayStartBlock = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("->#`~<=*_[+|:0123456789")) {
        table[c] = true;
    }
    return table;
}();

} // namespace

template <class Offset> bool BlockParser<Offset>::advance(bool pausing) {
    const std::size_t n = src_.size();
    while (pos_ < n) {
        const std::size_t end = find_line_break(src_, pos_);
        const std::size_t eol = skip_line_break(src_, end);
        process_line(pos_, end, eol);
        ++line_number_;
        pos_ = eol;
        if (pausing && tip_ == 0 && blocks_.size() > kPauseAfterBlocks) {
            return true;
        }
    }
    while (tip_ != 0) {
        tip_ = finalize(tip_);
    }
    finalize(0);
    return false;
}

template <class Offset> void BlockParser<Offset>::forget_closed_blocks() {
    Block root = b(0);
    root.first = root.last = -1;
    blocks_.clear();
    lines_.clear();
    alignments_.clear();
    blocks_.push_back(root);
}

// The first non-space at or after the offset. The one found for an
// earlier offset of the line still holds while it lies ahead or at the
// offset (its column counts from the line start): each of a deep line's
// containers asks in turn, and scanning the indentation again for each
// would make a line's cost its depth times its length.
template <class Offset> inline void BlockParser<Offset>::find_first_nonspace() {
    if (first_nonspace_ >= offset_) {
        indent_ = first_nonspace_column_ - column_;
        return;
    }
    scan_first_nonspace();
}

// Scans from the offset; each line starts with a scan.
template <class Offset> inline void BlockParser<Offset>::scan_first_nonspace() {
    std::size_t i = offset_;
    int col = column_;
    int chars_to_tab = kTabStop - (column_ % kTabStop);
    while (i < line_end_) {
        char c = src_[i];
        if (c == ' ') {
            ++i;
            ++col;
            if (--chars_to_tab == 0) {
                chars_to_tab = kTabStop;
            }
        } else if (c == '\t') {
            ++i;
            col += chars_to_tab;
            chars_to_tab = kTabStop;
        } else {
            break;
        }
    }
    first_nonspace_ = i;
    first_nonspace_column_ = col;
    indent_ = first_nonspace_column_ - column_;
    blank_ = i >= line_end_;
}

template <class Offset>
inline void BlockParser<Offset>::advance_offset(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_end_) {
        char c = src_[offset_];
        if (c == '\t') {
            int chars_to_tab = kTabStop - (column_ % kTabStop);
            if (columns) {
                partially_consumed_tab_ = static_cast<std::size_t>(chars_to_tab) > count;
                std::size_t advance = std::min(count, static_cast<std::size_t>(chars_to_tab));
                column_ += static_cast<int>(advance);
                offset_ += partially_consumed_tab_ ? 0 : 1;
                count -= advance;
            } else {
                partially_consumed_tab_ = false;
                column_ += chars_to_tab;
                offset_ += 1;
                count -= 1;
            }
        } else {
            partially_consumed_tab_ = false;
            offset_ += 1;
            column_ += 1;
            count -= 1;
        }
    }
}

template <class Offset>
inline void BlockParser<Offset>::close_unmatched(std::int32_t last_matched) {
    while (tip_ != last_matched && tip_ > 0) {
        tip_ = finalize(tip_);
    }
}

// One line, in the three phases of the block parse (each inlined here:
// a short line costs little more than the calls would).
template <class Offset>
[[gnu::always_inline]] inline void BlockParser<Offset>::process_line(std::size_t line_start,
                                                                     std::size_t line_end,
                                                                     std::size_t eol_end) {
    line_start_ = line_start;
    line_end_ = line_end;
    eol_end_ = eol_end;
    offset_ = line_start;
    column_ = 0;
    partially_consumed_tab_ = false;
    scan_first_nonspace();
    LineState state;
    if (!match_open_containers(state)) {
        return;
    }
    state.last_matched = state.container;
    // The line may continue the open paragraph lazily: then only blocks
    // that can interrupt a paragraph start here.
    state.maybe_lazy = b(tip_).type == BlockType::Paragraph;
    open_new_blocks(state);
    add_rest_of_line(state);
    previous_line_blank_ = is_blank_line(line_start_, line_end_);
}

// Phase 1: follows the line into the open blocks it continues, innermost
// last, consuming their markers and indentation. False when the line
// closed a fenced code or metadata block and nothing else is on it.
template <class Offset>
[[gnu::always_inline]] inline bool BlockParser<Offset>::match_open_containers(LineState& state) {
    std::int32_t& container = state.container;
    while (b(container).last >= 0 && b(b(container).last).open) {
        std::int32_t child = b(container).last;
        find_first_nonspace();
        Block& block = b(child);
        bool matched = true;
        switch (block.type) {
        case BlockType::BlockQuote:
            if (indent_ < kCodeIndent && peek(first_nonspace_) == '>') {
                advance_offset(first_nonspace_ + 1 - offset_, false);
                if (is_space_or_tab(peek(offset_))) {
                    advance_offset(1, true);
                }
                block.own_end = eol_end_;
            } else {
                matched = false;
            }
            break;
        case BlockType::Item:
            if (indent_ >= block.marker_offset + block.padding) {
                advance_offset(static_cast<std::size_t>(block.marker_offset + block.padding), true);
            } else if (blank_ && has_kept_child(block)) {
                advance_offset(first_nonspace_ - offset_, false);
            } else {
                matched = false;
            }
            break;
        case BlockType::FootnoteDefinition:
            if (indent_ >= kCodeIndent) {
                advance_offset(kCodeIndent, true);
            } else if (blank_) {
                advance_offset(first_nonspace_ - offset_, false);
            } else {
                matched = false;
            }
            break;
        case BlockType::CodeBlock:
            if (block.fenced) {
                if (indent_ < kCodeIndent && peek(first_nonspace_) == block.marker &&
                    scan_close_fence(first_nonspace_, block.marker, block.fence.length)) {
                    block.fence_closed = true;
                    block.end = eol_end_;
                    tip_ = finalize(child);
                    return false;
                }
                int skip = block.fence_offset;
                while (skip > 0 && is_space_or_tab(peek(offset_))) {
                    advance_offset(1, true);
                    --skip;
                }
            } else if (indent_ >= kCodeIndent) {
                advance_offset(kCodeIndent, true);
            } else if (blank_) {
                advance_offset(first_nonspace_ - offset_, false);
            } else {
                matched = false;
            }
            break;
        case BlockType::Metadata:
            if (is_metadata_fence(line_start_, line_end_, true)) {
                block.end = eol_end_;
                tip_ = finalize(child);
                return false;
            }
            break;
        case BlockType::HtmlBlock:
            if (block.html_type >= 6 && blank_) {
                matched = false;
            }
            break;
        case BlockType::Paragraph:
        case BlockType::Table:
            if (blank_) {
                matched = false;
            }
            break;
        case BlockType::List:
            break;
        default:
            matched = false;
            break;
        }
        if (!matched) {
            break;
        }
        container = child;
    }

    return true;
}

// The first block a line opens closes the open blocks it did not continue.
template <class Offset>
inline std::int32_t BlockParser<Offset>::open_child(LineState& state, BlockType type,
                                                    std::size_t start) {
    if (!state.unmatched_closed) {
        close_unmatched(state.last_matched);
        state.unmatched_closed = true;
    }
    std::int32_t child = add_child(state.container, type, start);
    tip_ = child;
    return child;
}

// Phase 2: the block starts on the rest of the line, each opened inside
// the last, until a block that holds lines or plain text.
template <class Offset>
[[gnu::always_inline]] inline void BlockParser<Offset>::open_new_blocks(LineState& state) {
    std::int32_t& container = state.container;
    std::int32_t& last_matched = state.last_matched;
    bool& maybe_lazy = state.maybe_lazy;
    bool& line_consumed = state.consumed;
    while (b(container).type != BlockType::CodeBlock && b(container).type != BlockType::HtmlBlock &&
           b(container).type != BlockType::Metadata) {
        find_first_nonspace();
        bool indented = indent_ >= kCodeIndent;
        BlockType ctype = b(container).type;
        char c = peek(first_nonspace_);
        if (!indented && !kMayStartBlock[static_cast<unsigned char>(c)]) {
            break; // most lines: text that starts no block
        }
        ListMarker marker;
        std::vector<Alignment>& aligns = scratch_aligns_;
        if (ctx_.options.metadata_blocks && container == 0 && indent_ == 0 &&
            first_nonspace_ == line_start_ && c == '-' && previous_line_blank_ &&
            b(tip_).type != BlockType::Paragraph &&
            is_metadata_fence(line_start_, line_end_, false) && metadata_can_open()) {
            container = open_child(state, BlockType::Metadata, line_start_);
            line_consumed = true;
            break;
        }
        if (!indented && c == '>') {
            advance_offset(first_nonspace_ + 1 - offset_, false);
            if (is_space_or_tab(peek(offset_))) {
                advance_offset(1, true);
            }
            container = open_child(state, BlockType::BlockQuote, first_nonspace_);
        } else if (int level = indented ? 0 : scan_atx_heading(first_nonspace_); level > 0) {
            open_atx_heading(state, level);
            line_consumed = true;
            break;
        } else if (std::size_t fence = indented ? 0 : scan_open_fence(first_nonspace_); fence > 0) {
            open_fence(state, fence, c);
            line_consumed = true;
            break;
        } else if (int html = indented
                                  ? 0
                                  : scan_html_start(first_nonspace_,
                                                    ctype == BlockType::Paragraph || maybe_lazy);
                   html > 0) {
            container = open_child(state, BlockType::HtmlBlock, offset_);
            b(container).html_type = static_cast<std::uint8_t>(html);
            break;
        } else if (int setext = (!indented && ctype == BlockType::Paragraph)
                                    ? scan_setext_underline(first_nonspace_)
                                    : 0;
                   setext > 0 && resolve_definitions(container)) {
            Block& h = b(container);
            h.type = BlockType::Heading;
            h.level = static_cast<std::uint8_t>(setext);
            h.setext = true;
            h.end = static_cast<Offset>(eol_end_);
            line_consumed = true;
            break;
        } else if (!indented && scan_thematic_break(first_nonspace_) > 0) {
            container = open_child(state, BlockType::ThematicBreak, first_nonspace_);
            b(container).end = eol_end_;
            line_consumed = true;
            break;
        } else if (ctx_.options.footnotes && !indented && c == '[' &&
                   scan_footnote_definition(first_nonspace_)) {
            std::size_t start = first_nonspace_;
            std::size_t label_end = src_.find(']', start + 2);
            std::string_view label = src_.substr(start + 2, label_end - start - 2);
            ctx_.footnotes.insert(normalize_label(label));
            std::size_t after = label_end + 2;
            advance_offset(after - offset_, false);
            container = open_child(state, BlockType::FootnoteDefinition, start);
            b(container).label.start = static_cast<Offset>(start + 2);
            b(container).label.end = static_cast<Offset>(label_end);
        } else if (!indented &&
                   scan_list_marker(first_nonspace_, ctype == BlockType::Paragraph, marker)) {
            open_list_item(state, marker);
        } else if (indented && !maybe_lazy && !blank_) {
            advance_offset(kCodeIndent, true);
            container = open_child(state, BlockType::CodeBlock, offset_);
            break;
        } else if (ctx_.options.tables && ctype == BlockType::Paragraph && container == tip_ &&
                   !indented && scan_delimiter_row(first_nonspace_, aligns) &&
                   try_table(container, aligns)) {
            // The matched paragraph may have been split off and closed;
            // the table that took its last line is what this line matched.
            container = tip_;
            last_matched = tip_;
            line_consumed = true;
            break;
        } else {
            break;
        }
        // A new container opened: what follows on this line is no lazy
        // paragraph continuation.
        maybe_lazy = false;
    }
}

// An ATX heading, with its content line, takes the whole line.
template <class Offset>
inline void BlockParser<Offset>::open_atx_heading(LineState& state, int level) {
    std::int32_t& container = state.container;
    std::size_t start = first_nonspace_;
    container = open_child(state, BlockType::Heading, start);
    Block& h = b(container);
    h.level = static_cast<std::uint8_t>(level);
    // Content between the opening and the optional closing sequence.
    std::size_t s = start + static_cast<std::size_t>(level);
    while (s < line_end_ && is_space_or_tab(src_[s])) {
        ++s;
    }
    std::size_t e = line_end_;
    while (e > s && is_space_or_tab(src_[e - 1])) {
        --e;
    }
    std::size_t k = e;
    while (k > s && src_[k - 1] == '#') {
        --k;
    }
    if (k == s) {
        e = s;
    } else if (k < e && is_space_or_tab(src_[k - 1])) {
        e = k;
        while (e > s && is_space_or_tab(src_[e - 1])) {
            --e;
        }
    }
    Line line;
    line.start = s;
    line.end = e;
    line.eol_end = eol_end_;
    lines_.push_back(line);
    h.line_count = 1;
    h.end = eol_end_;
}

// An opening code fence: its length, indentation and info string.
template <class Offset>
inline void BlockParser<Offset>::open_fence(LineState& state, std::size_t fence, char c) {
    std::int32_t& container = state.container;
    std::size_t start = first_nonspace_;
    int fence_offset = indent_;
    container = open_child(state, BlockType::CodeBlock, start);
    Block& code = b(container);
    code.fenced = true;
    code.marker = c;
    code.fence.length = static_cast<Offset>(fence);
    code.fence_offset = static_cast<std::uint8_t>(fence_offset);
    std::size_t s = start + fence;
    while (s < line_end_ && is_space_or_tab(src_[s])) {
        ++s;
    }
    std::size_t e = line_end_;
    while (e > s && is_space_or_tab(src_[e - 1])) {
        --e;
    }
    code.fence.info_start = static_cast<Offset>(s);
    code.fence.info_end = static_cast<Offset>(e);
}

// A list item (and its list, unless the item continues the open one),
// with the padding its content is indented by.
template <class Offset>
inline void BlockParser<Offset>::open_list_item(LineState& state, const ListMarker& marker) {
    std::int32_t& container = state.container;
    BlockType ctype = b(container).type;
    std::size_t marker_pos = first_nonspace_;
    int marker_indent = indent_;
    advance_offset(first_nonspace_ + marker.length - offset_, false);
    bool save_tab = partially_consumed_tab_;
    std::size_t save_offset = offset_;
    int save_column = column_;
    while (column_ - save_column <= 5 && is_space_or_tab(peek(offset_))) {
        advance_offset(1, true);
    }
    int spaces = column_ - save_column;
    int padding;
    if (spaces >= 5 || spaces < 1 || offset_ >= line_end_) {
        padding = static_cast<int>(marker.length) + 1;
        offset_ = save_offset;
        column_ = save_column;
        partially_consumed_tab_ = save_tab;
        if (spaces > 0) {
            advance_offset(1, true);
        }
    } else {
        padding = static_cast<int>(marker.length) + spaces;
    }
    if (ctype != BlockType::List || b(container).ordered != marker.ordered ||
        b(container).marker != marker.marker) {
        container = open_child(state, BlockType::List, marker_pos);
        Block& list = b(container);
        list.ordered = marker.ordered;
        list.marker = marker.marker;
        list.list_start = static_cast<std::uint32_t>(marker.start);
    }
    container = open_child(state, BlockType::Item, marker_pos);
    Block& item = b(container);
    item.marker_offset = static_cast<std::uint8_t>(marker_indent);
    item.padding = static_cast<std::uint8_t>(padding);
    item.ordered = marker.ordered;
    item.marker = marker.marker;
}

// Phase 3: the rest of the line as lazy paragraph text, as a line of the
// block it reached, or as a new paragraph.
template <class Offset>
[[gnu::always_inline]] inline void BlockParser<Offset>::add_rest_of_line(LineState& state) {
    std::int32_t& container = state.container;
    const std::int32_t last_matched = state.last_matched;
    const bool line_consumed = state.consumed;
    find_first_nonspace();
    if (!line_consumed && tip_ != last_matched && container == last_matched && !blank_ &&
        b(tip_).type == BlockType::Paragraph) {
        // Lazy paragraph continuation.
        offset_ = first_nonspace_;
        partially_consumed_tab_ = false;
        add_line(tip_);
    } else {
        if (!state.unmatched_closed) {
            close_unmatched(last_matched);
        }
        if (blank_ && b(container).last >= 0) {
            b(b(container).last).last_line_blank = true;
        }
        Block& cb = b(container);
        bool last_line_blank =
            blank_ && cb.type != BlockType::BlockQuote && cb.type != BlockType::Heading &&
            cb.type != BlockType::ThematicBreak &&
            !(cb.type == BlockType::CodeBlock && cb.fenced) &&
            !(cb.type == BlockType::Item && cb.first < 0 && cb.start_line == line_number_);
        cb.last_line_blank = last_line_blank;
        for (std::int32_t p = cb.parent; p >= 0 && b(p).last_line_blank; p = b(p).parent) {
            b(p).last_line_blank = false;
        }
        BlockType type = b(container).type;
        if (line_consumed) {
            // Everything on this line went into the new block.
        } else if (type == BlockType::CodeBlock || type == BlockType::Metadata) {
            add_line(container);
        } else if (type == BlockType::HtmlBlock) {
            add_line(container);
            int html_type = b(container).html_type;
            if (html_type <= 5 &&
                html_block_ends(html_type, src_.substr(offset_, line_end_ - offset_))) {
                tip_ = finalize(container);
                container = tip_;
            }
        } else if (blank_) {
            // Nothing to add.
        } else if (type == BlockType::Paragraph) {
            offset_ = first_nonspace_;
            partially_consumed_tab_ = false;
            add_line(container);
        } else if (type == BlockType::Table && table_row_fits(container)) {
            offset_ = first_nonspace_;
            partially_consumed_tab_ = false;
            add_line(container);
        } else {
            if (type == BlockType::Table) {
                // A line of no cells (a lone "|"), or too many cells to
                // fill in: the table ends here and the line starts a paragraph.
                container = finalize(container);
                tip_ = container;
            }
            offset_ = first_nonspace_;
            partially_consumed_tab_ = false;
            container = add_child(container, BlockType::Paragraph, first_nonspace_);
            tip_ = container;
            add_line(container);
        }
        if (tip_ != container && b(container).open) {
            tip_ = container;
        }
    }
}

template <class Offset>
inline bool BlockParser<Offset>::is_blank_line(std::size_t s, std::size_t e) const {
    for (std::size_t i = s; i < e; ++i) {
        if (!is_space_or_tab(src_[i])) {
            return false;
        }
    }
    return true;
}

// The members the other parts of the block phase call.
template bool BlockParser<std::uint32_t>::advance(bool pausing);
template bool BlockParser<std::uint64_t>::advance(bool pausing);
template void BlockParser<std::uint32_t>::forget_closed_blocks();
template void BlockParser<std::uint64_t>::forget_closed_blocks();

// --- Block starts read on every line that may start one -------------------

template <class Offset> inline int BlockParser<Offset>::scan_atx_heading(std::size_t pos) const {
    int level = 0;
    while (pos < line_end_ && src_[pos] == '#' && level < 7) {
        ++pos;
        ++level;
    }
    if (level == 0 || level > 6) {
        return 0;
    }
    return (pos >= line_end_ || is_space_or_tab(src_[pos])) ? level : 0;
}

template <class Offset>
inline std::size_t BlockParser<Offset>::scan_thematic_break(std::size_t pos) {
    char c = peek(pos);
    if (c != '*' && c != '-' && c != '_') {
        return 0;
    }
    // A line like "- - - - x" is tried at each nested marker; remember
    // where the last try failed so that each byte is scanned once.
    if (break_line_ == line_start_ && break_char_ == c && pos >= break_from_ && pos < break_fail_) {
        return 0;
    }
    int count = 0;
    for (std::size_t i = pos; i < line_end_; ++i) {
        if (src_[i] == c) {
            ++count;
        } else if (!is_space_or_tab(src_[i])) {
            break_line_ = line_start_;
            break_char_ = c;
            break_from_ = pos;
            break_fail_ = i;
            return 0;
        }
    }
    return count >= 3 ? line_end_ - pos : 0;
}

template <class Offset>
inline int BlockParser<Offset>::scan_setext_underline(std::size_t pos) const {
    char c = peek(pos);
    if (c != '=' && c != '-') {
        return 0;
    }
    std::size_t i = pos;
    while (i < line_end_ && src_[i] == c) {
        ++i;
    }
    while (i < line_end_ && is_space_or_tab(src_[i])) {
        ++i;
    }
    if (i < line_end_) {
        return 0;
    }
    return c == '=' ? 1 : 2;
}

// Length of an opening code fence at pos, or 0.
template <class Offset>
inline std::size_t BlockParser<Offset>::scan_open_fence(std::size_t pos) const {
    char c = peek(pos);
    if (c != '`' && c != '~') {
        return 0;
    }
    std::size_t i = pos;
    while (i < line_end_ && src_[i] == c) {
        ++i;
    }
    std::size_t length = i - pos;
    if (length < 3) {
        return 0;
    }
    if (c == '`' && src_.substr(i, line_end_ - i).find('`') != std::string_view::npos) {
        return 0;
    }
    return length;
}

template <class Offset>
inline bool BlockParser<Offset>::scan_close_fence(std::size_t pos, char c,
                                                  std::size_t min_length) const {
    std::size_t i = pos;
    while (i < line_end_ && src_[i] == c) {
        ++i;
    }
    if (i - pos < min_length) {
        return false;
    }
    while (i < line_end_ && is_space_or_tab(src_[i])) {
        ++i;
    }
    return i >= line_end_;
}

template <class Offset>
inline bool BlockParser<Offset>::scan_list_marker(std::size_t pos, bool interrupts_paragraph,
                                                  ListMarker& out) const {
    char c = peek(pos);
    std::size_t i = pos;
    if (c == '*' || c == '+' || c == '-') {
        ++i;
        out.ordered = false;
        out.marker = c;
    } else if (is_digit(c)) {
        std::uint64_t value = 0;
        while (i < line_end_ && is_digit(src_[i]) && i - pos < 9) {
            value = value * 10 + static_cast<std::uint64_t>(src_[i] - '0');
            ++i;
        }
        if (i >= line_end_ || (src_[i] != '.' && src_[i] != ')')) {
            return false;
        }
        out.marker = src_[i];
        ++i;
        out.ordered = true;
        out.start = value;
        if (interrupts_paragraph && value != 1) {
            return false;
        }
    } else {
        return false;
    }
    if (i < line_end_ && !is_space_or_tab(src_[i])) {
        return false;
    }
    if (interrupts_paragraph) {
        std::size_t k = i;
        while (k < line_end_ && is_space_or_tab(src_[k])) {
            ++k;
        }
        if (k >= line_end_) {
            return false;
        }
    }
    out.length = i - pos;
    return true;
}

template <class Offset>
BlockPhase<Offset>* start_block_phase(void* where, Context& ctx, Tree<Offset>& tree) {
    static_assert(sizeof(BlockParser<Offset>) <= BlockPhaseSlot<Offset>::kBytes);
    static_assert(alignof(BlockParser<Offset>) <= alignof(std::max_align_t));
    return ::new (where) BlockParser<Offset>(ctx, tree);
}

template BlockPhase<std::uint32_t>* start_block_phase(void*, Context&, Tree<std::uint32_t>&);
template BlockPhase<std::uint64_t>* start_block_phase(void*, Context&, Tree<std::uint64_t>&);

} // namespace quillet::markdown::detail
