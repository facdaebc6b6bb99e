// The block tree of one parse of the Markdown parser: the block phase
// (blocks.cpp) builds it line by line and the event walk (events.cpp) turns
// it into events.
#pragma once

#include "markdown/internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillet::markdown::detail {

enum class BlockType : std::uint8_t {
    Document,
    BlockQuote,
    List,
    Item,
    FootnoteDefinition,
    Paragraph,
    Heading,
    ThematicBreak,
    CodeBlock,
    HtmlBlock,
    Table,
    Metadata,
};

// A growing array that never moves what it holds: segments of a fixed
// number of elements, so that growth costs no copy and touches no memory
// ahead of use. clear() keeps the segments for the next parse.
template <class T> class SegmentedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return segments_[i >> kShift].get()[i & kMask]; }
    const T& operator[](std::size_t i) const { return segments_[i >> kShift].get()[i & kMask]; }
    // A new element, value-initialised in place.
    T& emplace_back() {
        if (size_ == segments_.size() << kShift) {
            segments_.emplace_back(static_cast<T*>(::operator new(sizeof(T) << kShift)));
        }
        return *::new (static_cast<void*>(&(*this)[size_++])) T();
    }
    void push_back(const T& value) { emplace_back() = value; }
    void clear() { size_ = 0; }
    // Empties the array and frees segments until at most `bytes` stay reserved.
    void shrink_to(std::size_t bytes) {
        clear();
        segments_.resize(std::min(segments_.size(), bytes / (sizeof(T) << kShift)));
    }

private:
    static constexpr unsigned kShift = 10;
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    struct Free {
        void operator()(T* p) const { ::operator delete(static_cast<void*>(p)); }
    };

    std::vector<std::unique_ptr<T, Free>> segments_;
    std::size_t size_ = 0;
};

// One line of source that ended up in a block's content: [start, end) is the
// content without the line break, eol_end is past the line break, pad counts
// spaces that stand for the rest of a tab consumed partly by a container.
// Offset is the type of byte offsets: 32 bits for texts below 4 GiB.
template <class Offset> struct LineRecord {
    Offset start = 0;
    Offset end = 0;
    Offset eol_end = 0;
    std::uint8_t pad = 0;
};

// A node of the block tree. The union at its end holds fields that only one
// block type has.
template <class Offset> struct BlockRecord {
    BlockType type = BlockType::Document;
    bool open = true;
    bool last_line_blank = false;
    bool fenced = false;
    bool fence_closed = false;
    bool tight = true;
    bool ordered = false;
    bool removed = false; // a paragraph of nothing but link reference definitions
    // A container: a child before its last one is not removed.
    bool kept_before_last = false;
    bool setext = false;
    char marker = 0;
    std::uint8_t level = 0;
    std::uint8_t html_type = 0;
    // Item: columns of the marker's indentation and of marker plus padding
    // (both small: under 4 and under 15); fenced code: columns of indentation.
    std::uint8_t marker_offset = 0;
    std::uint8_t padding = 0;
    std::uint8_t fence_offset = 0;
    std::int32_t parent = -1;
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::int32_t prev = -1;
    std::int32_t next = -1;
    Offset line_first = 0;
    Offset line_count = 0;
    Offset definition_lines = 0;
    Offset start_line = 0;
    Offset start = 0;
    Offset end = 0;
    Offset own_end = 0;

    // Fenced code block: the info string and the fence's length.
    struct Fence {
        Offset info_start;
        Offset info_end;
        Offset length;
    };
    // Footnote definition: the label.
    struct Label {
        Offset start;
        Offset end;
    };
    // Table: its alignments in the parse's alignment list.
    struct Columns {
        std::uint32_t first;
        std::uint32_t count;
    };
    union {
        Fence fence = {};
        Label label;
        Columns columns;
        std::uint32_t list_start; // ordered list: at most nine digits
    };
};

// The block tree of one parse; blocks[0] is the document. Kept between
// parses on a thread (see Parser::Impl) so that its memory is reused.
template <class Offset> struct Tree {
    SegmentedArray<BlockRecord<Offset>> blocks;
    SegmentedArray<LineRecord<Offset>> lines;
    std::vector<Alignment> alignments;

    void clear() {
        blocks.clear();
        lines.clear();
        alignments.clear();
    }
    // Empties the tree and gives back memory past about `bytes`.
    void shrink_to(std::size_t bytes) {
        clear();
        blocks.shrink_to(bytes / 2);
        lines.shrink_to(bytes / 2);
        alignments.shrink_to_fit();
    }
};

// The block phase over one text, filling a tree (see BlockPhaseSlot).
template <class Offset> class BlockPhase {
public:
    virtual ~BlockPhase() = default;
    // Parses lines up to the end of the text, or (when `pausing`) until the
    // document holds top-level blocks, a few dozen blocks in all at least,
    // and all of them are closed. False when
    // the whole text is parsed and every block closed.
    virtual bool advance(bool pausing) = 0;
    // Drops the top-level blocks parsed so far, all closed (advance() paused):
    // nothing later refers to them.
    virtual void forget_closed_blocks() = 0;
};

// Starts the block phase over `ctx.source` in `where` (BlockPhaseSlot's room),
// emptying `tree` and then building into it.
template <class Offset>
BlockPhase<Offset>* start_block_phase(void* where, Context& ctx, Tree<Offset>& tree);

// The task box an item's first paragraph opens with, if any: the one rule
// for the events and for the items top_level_blocks reports.
template <class Offset>
std::optional<bool> first_paragraph_box(std::string_view src, const Tree<Offset>& tree,
                                        const BlockRecord<Offset>& paragraph) {
    if (paragraph.type != BlockType::Paragraph || paragraph.removed ||
        paragraph.line_count <= paragraph.definition_lines) {
        return std::nullopt;
    }
    const LineRecord<Offset>& line =
        tree.lines[static_cast<std::size_t>(paragraph.line_first + paragraph.definition_lines)];
    const std::size_t s = paragraph.start;
    if (s > line.end) {
        return std::nullopt;
    }
    return task_list_box(src.substr(s, line.end - s));
}

// The thread's spare tree (see events.cpp), or a new one when it is out.
std::unique_ptr<Tree<std::uint32_t>> borrow_spare_tree();
// Hands a tree back for the thread's next parse, giving back what it grew to
// past a few MB.
void give_back_spare_tree(std::unique_ptr<Tree<std::uint32_t>> tree);

// A block phase held in place, so that a parse (a heading's text is one)
// allocates nothing for it; blocks.cpp checks that it fits.
template <class Offset> class BlockPhaseSlot {
public:
    static constexpr std::size_t kBytes = 256;

    BlockPhaseSlot(Context& ctx, Tree<Offset>& tree)
        : phase_(start_block_phase(room_, ctx, tree)) {}
    ~BlockPhaseSlot() { phase_->~BlockPhase(); }
    BlockPhaseSlot(const BlockPhaseSlot&) = delete;
    BlockPhaseSlot& operator=(const BlockPhaseSlot&) = delete;

    BlockPhase<Offset>* operator->() { return phase_; }

private:
    alignas(std::max_align_t) std::byte room_[kBytes];
    BlockPhase<Offset>* phase_;
};

} // namespace quillet::markdown::detail
