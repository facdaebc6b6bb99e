// The block phase's parser (blocks.cpp, block_starts.cpp, block_close.cpp):
// it reads the text line by line into the block tree.
#pragma once

#include "markdown/block_tree.h"
#include "markdown/internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::markdown::detail {

inline constexpr int kTabStop = 4;
inline constexpr int kCodeIndent = 4;

// Which blocks a block may hold.
inline bool can_contain(BlockType parent, BlockType child) {
    // A List takes nothing but Items and no other block takes an Item; blocks under default are
    // leaves. add_child climbs until this answers true.
    switch (parent) {
    case BlockType::Document:
    case BlockType::BlockQuote:
    case BlockType::Item:
    case BlockType::FootnoteDefinition:
        return child != BlockType::Item;
    case BlockType::List:
        return child == BlockType::Item;
    default:
        return false;
    }
}

// Blocks refer to each other by index into blocks_, and a negative index means none. A block
// covers its text through a run of entries in lines_, given by line_first and line_count.
template <class Offset> class BlockParser final : public BlockPhase<Offset> {
public:
    using Block = BlockRecord<Offset>;
    using Line = LineRecord<Offset>;

    // The tree is emptied and the Document pushed first, so index 0 is the root; the zero defaults
    // of tip_ and LineState rely on that.
    BlockParser(Context& ctx, Tree<Offset>& tree)
        : ctx_(ctx), src_(ctx.source), blocks_(tree.blocks), lines_(tree.lines),
          alignments_(tree.alignments), previous_line_blank_(!ctx.options.follows_text) {
        tree.clear();
        Block root;
        root.type = BlockType::Document;
        blocks_.push_back(root);
    }

    bool advance(bool pausing) override;

    void forget_closed_blocks() override;

private:
    Block& b(std::int32_t i) { return blocks_[static_cast<std::size_t>(i)]; }

    // Past the line's content this yields '\n', so a caller can look ahead without a bounds check
    // of its own.
    char peek(std::size_t pos) const { return pos < line_end_ ? src_[pos] : '\n'; }

    void find_first_nonspace();

    void scan_first_nonspace();

    void advance_offset(std::size_t count, bool columns);

    // Closes blocks from `parent` upwards until one may hold `type`: a Paragraph given to a List
    // finalizes the List and goes to the List's parent. An Item needs a List at or above `parent`,
    // or the climb would run past the root.
    std::int32_t add_child(std::int32_t parent, BlockType type, std::size_t start) {
        while (!can_contain(b(parent).type, type)) {
            parent = finalize(parent);
        }
        const auto index = static_cast<std::int32_t>(blocks_.size());
        const std::int32_t prev = b(parent).last;
        Block& block = blocks_.emplace_back();
        block.type = type;
        block.parent = parent;
        block.start = static_cast<Offset>(start);
        block.own_end = static_cast<Offset>(eol_end_);
        block.start_line = static_cast<Offset>(line_number_);
        // The run starts at the next line stored, so a block's lines must be added without another
        // block's between them. try_table sets this back by one, as its header line is already
        // stored.
        block.line_first = static_cast<Offset>(lines_.size());
        block.prev = prev;
        Block& p = b(parent);
        if (p.last >= 0) {
            Block& last = b(p.last);
            last.next = index;
            // Once true it stays true, so has_kept_child need not walk the children.
            p.kept_before_last = p.kept_before_last || !last.removed;
        } else {
            p.first = index;
        }
        p.last = index;
        return index;
    }

    // Only the links change; the record stays in blocks_, so the indices of other blocks remain
    // valid.
    void unlink(std::int32_t index) {
        Block& block = b(index);
        Block& parent = b(block.parent);
        if (block.prev >= 0) {
            b(block.prev).next = block.next;
        } else {
            parent.first = block.next;
        }
        if (block.next >= 0) {
            b(block.next).prev = block.prev;
        } else {
            parent.last = block.prev;
        }
        block.removed = true;
    }

    void add_line(std::int32_t block) {
        Line line;
        line.start = offset_;
        line.end = line_end_;
        line.eol_end = eol_end_;
        // The tab itself is skipped and the columns left of it are kept as padding: at column_ 6
        // the pad is 4 - 2 = 2.
        if (partially_consumed_tab_) {
            line.start += 1;
            line.pad = static_cast<std::uint8_t>(kTabStop - (column_ % kTabStop));
        }
        lines_.push_back(line);
        b(block).line_count++;
    }

    void close_unmatched(std::int32_t last_matched);

    // Lines taken as definitions are counted in definition_lines, not removed, so a later call
    // goes on after them.
    bool resolve_definitions(std::int32_t index);

    // Each segment maps a buffer offset back to the source. Lines "  ab" at source 10 and "cd" at
    // 15 give "ab\ncd", with segments at offset 0 for source 12 and offset 3 for source 15.
    void build_buffer(std::uint32_t first, std::uint32_t count, std::string& buffer,
                      std::vector<Segment>& segments) const;

    std::string_view stable(std::string_view buffer, const std::vector<Segment>& segments,
                            std::size_t bs, std::size_t be);

    // Returns the number of lines used; the first definition of a label wins. If text follows a
    // title on the next line, the definition ends before that title and the line stays paragraph
    // text; on the destination's own line, such text rejects the definition.
    std::uint32_t parse_definitions(std::string_view buf, const std::vector<Segment>& segments);

    // Returns the parent's index so that callers can climb. Children must be finalized before
    // their container, whose end is taken from its last child not removed.
    std::int32_t finalize(std::int32_t index);
    void close_paragraph(std::int32_t index);
    void close_code_block(Block& block);
    // Looseness is decided before removed paragraphs are unlinked, because a blank line after one
    // of them still counts.
    void close_list(std::int32_t index);

    // Whether a container holds a child that is no removed paragraph (those
    // of definitions stay linked in an item until its list is finalized).
    bool has_kept_child(const Block& block) {
        return block.last >= 0 && (!b(block.last).removed || block.kept_before_last);
    }

    // Follows last children down through lists and items only, so a blank line ending a nested
    // list is found, but one inside a block quote is not.
    bool ends_with_blank_line(std::int32_t index);

    // --- Block start scanners -------------------------------------------

    int scan_atx_heading(std::size_t pos) const;

    std::size_t scan_thematic_break(std::size_t pos);

    int scan_setext_underline(std::size_t pos) const;

    std::size_t scan_open_fence(std::size_t pos) const;

    bool scan_close_fence(std::size_t pos, char c, std::size_t min_length) const;

    int scan_html_start(std::size_t pos, bool can_interrupt_paragraph_only) const;

    bool html_block_ends(int type, std::string_view line) const;

    struct ListMarker {
        std::size_t length = 0;
        bool ordered = false;
        char marker = 0;
        std::uint64_t start = 0;
    };

    bool scan_list_marker(std::size_t pos, bool interrupts_paragraph, ListMarker& out) const;

    bool is_metadata_fence(std::size_t start, std::size_t end, bool closing) const;

    std::size_t content_end(std::size_t pos) const;

    std::size_t next_line(std::size_t end) const;

    bool metadata_can_open();

    bool scan_delimiter_row(std::size_t pos, std::vector<Alignment>& aligns) const;

    // What the phases of one line pass on: the block the line has reached,
    // the innermost open block it continued, whether it may be lazy text,
    // whether the blocks it did not continue are closed, and whether a new
    // block took all of it.
    struct LineState {
        std::int32_t container = 0;
        std::int32_t last_matched = 0;
        bool maybe_lazy = false;
        bool unmatched_closed = false;
        bool consumed = false;
    };

    [[gnu::always_inline]] void process_line(std::size_t line_start, std::size_t line_end,
                                             std::size_t eol_end);

    [[gnu::always_inline]] bool match_open_containers(LineState& state);

    std::int32_t open_child(LineState& state, BlockType type, std::size_t start);

    [[gnu::always_inline]] void open_new_blocks(LineState& state);

    void open_atx_heading(LineState& state, int level);

    void open_fence(LineState& state, std::size_t fence, char c);

    void open_list_item(LineState& state, const ListMarker& marker);

    [[gnu::always_inline]] void add_rest_of_line(LineState& state);

    // Call it once per row, since it adds to running totals. Under a 1000-column header, rows of
    // two cells and four bytes add 998 padding each: 66 rows make 65868, within 65536 + 528, and
    // the 67th is refused.
    bool table_row_fits(std::int32_t table);

    bool is_blank_line(std::size_t s, std::size_t e) const;

    bool scan_footnote_definition(std::size_t pos) const;

    // A one-line paragraph without definitions becomes the table in place. Otherwise its last line
    // is taken off, the rest finalized, and a new table block added after it. When false is
    // returned, nothing has changed.
    bool try_table(std::int32_t paragraph, const std::vector<Alignment>& aligns);

    std::size_t count_cells(std::size_t s, std::size_t e) const;

    Context& ctx_;
    std::string_view src_;
    std::size_t pos_ = 0;
    // These refer to the caller's tree, which must outlive the parser.
    SegmentedArray<Block>& blocks_;
    SegmentedArray<Line>& lines_;
    std::vector<Alignment>& alignments_;
    std::int32_t tip_ = 0;
    std::size_t line_number_ = 0;
    std::size_t line_start_ = 0;
    std::size_t line_end_ = 0;
    std::size_t eol_end_ = 0;
    std::size_t offset_ = 0;
    int column_ = 0;
    bool partially_consumed_tab_ = false;
    std::size_t first_nonspace_ = 0;
    int first_nonspace_column_ = 0;
    int indent_ = 0;
    bool blank_ = false;
    bool previous_line_blank_ = true;
    std::size_t closer_search_from_ = npos;
    std::size_t closer_found_ = npos;
    std::vector<Alignment> scratch_aligns_;
    std::size_t table_padding_ = 0;
    std::size_t table_row_bytes_ = 0;
    std::size_t break_line_ = npos;
    std::size_t break_from_ = 0;
    std::size_t break_fail_ = 0;
    char break_char_ = 0;
};

} // namespace quillet::markdown::detail
