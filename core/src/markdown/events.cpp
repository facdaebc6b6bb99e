// The walk that turns the block tree into events, running the inline phase
// over each leaf, and the Parser that drives the block phase and the walk.
#include "markdown/block_tree.h"
#include "markdown/internal.h"
#include "markdown/parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillet::markdown {

using namespace detail;

namespace {

// One block tree per thread outlives its parse and serves the next one, so
// that repeated parses (an edit reparses a region of the block index three
// times) reuse warm memory instead of faulting in fresh pages. What a large
// text made it grow to beyond kSpareTreeBytes is given back, so that a pool
// of worker threads keeps little (a few MB each at most).
constexpr std::size_t kSpareTreeBytes = std::size_t{4} << 20;
thread_local std::unique_ptr<Tree<std::uint32_t>> spare_tree;

} // namespace

namespace detail {

std::unique_ptr<Tree<std::uint32_t>> borrow_spare_tree() {
    return spare_tree ? std::move(spare_tree) : std::make_unique<Tree<std::uint32_t>>();
}

void give_back_spare_tree(std::unique_ptr<Tree<std::uint32_t>> tree) {
    if (!spare_tree) {
        tree->shrink_to(kSpareTreeBytes);
        spare_tree = std::move(tree);
    }
}

} // namespace detail

namespace {

// Events of one block's inline content handed out at a time, so that a huge
// paragraph does not need all of its events in memory at once.
constexpr std::size_t kEventWindow = 512;

// What of the current leaf is still to come when a step stopped inside it.
enum class Pending : std::uint8_t { None, Inline, Lines, Rows };

template <class Offset> class Emitter {
public:
    using Block = BlockRecord<Offset>;
    using Line = LineRecord<Offset>;

    Emitter(Context& ctx, const Tree<Offset>& tree)
        : ctx_(ctx), src_(ctx.source), tree_(tree), blocks_(tree.blocks), lines_(tree.lines),
          alignments_(tree.alignments), inlines_(ctx),
          has_nul_(ctx.source.find('\0') != std::string_view::npos) {}

    // Emits the events of the next block (or container boundary); false at
    // the end of the stream.
    bool step() {
        if (done_) {
            return false;
        }
        if (!started_) {
            started_ = true;
            current_ = blocks_[0].first;
            if (current_ < 0) {
                done_ = true;
                return false;
            }
        }
        step_start_ = out_->size();
        if (pending_ != Pending::None) {
            if (!resume_leaf()) {
                return true;
            }
            return to_next_sibling();
        }
        const Block& block = blocks_[static_cast<std::size_t>(current_)];
        if (is_container(block.type)) {
            start_container(block);
            if (block.first >= 0) {
                current_ = block.first;
                return true;
            }
            end_container(block);
        } else {
            leaf(block, current_);
            if (pending_ != Pending::None) {
                return true;
            }
        }
        return to_next_sibling();
    }

    void set_output(std::vector<Event>& out) { out_ = &out; }

    // Starts again at the first top-level block of the tree.
    void restart() {
        started_ = false;
        done_ = false;
    }

private:
    // Up to the next sibling, closing finished containers.
    bool to_next_sibling() {
        std::int32_t n = current_;
        while (blocks_[static_cast<std::size_t>(n)].next < 0) {
            n = blocks_[static_cast<std::size_t>(n)].parent;
            if (n <= 0) {
                done_ = true;
                return true;
            }
            end_container(blocks_[static_cast<std::size_t>(n)]);
        }
        current_ = blocks_[static_cast<std::size_t>(n)].next;
        return true;
    }

    static bool is_container(BlockType type) {
        return type == BlockType::BlockQuote || type == BlockType::List ||
               type == BlockType::Item || type == BlockType::FootnoteDefinition;
    }

    static Tag container_tag(BlockType type) {
        switch (type) {
        case BlockType::BlockQuote:
            return Tag::BlockQuote;
        case BlockType::List:
            return Tag::List;
        case BlockType::Item:
            return Tag::Item;
        default:
            return Tag::FootnoteDefinition;
        }
    }

    static Event event(EventKind kind, Tag tag, std::size_t start, std::size_t end) {
        Event ev = kBlankEvent;
        ev.kind = kind;
        ev.tag = tag;
        ev.start = start;
        ev.end = std::max(start, end);
        return ev;
    }

    Event& push(EventKind kind, Tag tag, std::size_t start, std::size_t end) {
        Event& ev = out_->emplace_back(kBlankEvent);
        ev.kind = kind;
        ev.tag = tag;
        ev.start = start;
        ev.end = std::max(start, end);
        return ev;
    }

    void start_container(const Block& block) {
        Event& ev = push(EventKind::Start, container_tag(block.type), block.start, block.end);
        if (block.type == BlockType::List) {
            ev.ordered = block.ordered;
            ev.marker = block.marker;
            ev.list_start = block.list_start;
            ev.tight = block.tight;
        } else if (block.type == BlockType::FootnoteDefinition) {
            ev.text = src_.substr(block.label.start, block.label.end - block.label.start);
        }
    }

    void end_container(const Block& block) {
        Event& ev = push(EventKind::End, container_tag(block.type), block.start, block.end);
        if (block.type == BlockType::List) {
            ev.ordered = block.ordered;
            ev.marker = block.marker;
            ev.list_start = block.list_start;
            ev.tight = block.tight;
        }
    }

    // One line of a code, HTML or metadata block as text ending in '\n'.
    std::string_view line_text(const Line& line) {
        std::size_t eol = line.eol_end - line.end;
        std::string_view content = src_.substr(line.start, line.end - line.start);
        const bool nul = has_nul_ && content.find('\0') != std::string_view::npos;
        if (line.pad == 0 && eol == 1 && src_[line.end] == '\n' && !nul) {
            return src_.substr(line.start, line.eol_end - line.start);
        }
        if (!nul) {
            // Padding, content and an LF for whatever line break it had.
            const std::size_t size = line.pad + content.size() + 1;
            char* out = ctx_.arena.allocate(size);
            std::memset(out, ' ', line.pad);
            std::memcpy(out + line.pad, content.data(), content.size());
            out[size - 1] = '\n';
            return {out, size};
        }
        std::string text(line.pad, ' ');
        for (char c : content) {
            if (c == '\0') {
                text.append("\xEF\xBF\xBD");
            } else {
                text.push_back(c);
            }
        }
        text.push_back('\n');
        return ctx_.arena.store(std::move(text));
    }

    // The lines of a code, HTML or metadata block as `kind` events, then
    // `end`; a long block goes out a window at a time (see resume_leaf).
    void lines_then_end(const Block& block, EventKind kind, const Event& end) {
        if (ctx_.options.blocks_only) {
            out_->push_back(end);
            return;
        }
        next_line_ = 0;
        line_kind_ = kind;
        if (raw_lines(block)) {
            out_->push_back(end);
            return;
        }
        pending_ = Pending::Lines;
        pending_end_ = end;
    }

    // The block's lines from next_line_ on; false when this step's window
    // filled before the last.
    bool raw_lines(const Block& block) {
        for (; next_line_ < block.line_count; ++next_line_) {
            if (window_full()) {
                return false;
            }
            const Line& line = lines_[block.line_first + next_line_];
            std::size_t start = line.start - (line.pad > 0 ? 1 : 0);
            Event& ev = push(line_kind_, Tag::Paragraph, start, line.eol_end);
            ev.text = line_text(line);
        }
        return true;
    }

    bool window_full() const { return out_->size() - step_start_ >= kEventWindow; }

    // Goes on with the leaf a step stopped inside, then pushes its End;
    // false when the window filled again first.
    bool resume_leaf() {
        const Block& block = blocks_[static_cast<std::size_t>(current_)];
        const bool done = pending_ == Pending::Inline  ? inlines_.resume(*out_)
                          : pending_ == Pending::Lines ? raw_lines(block)
                                                       : table_rows(block);
        if (!done) {
            return false;
        }
        pending_ = Pending::None;
        if (pending_end_) {
            out_->push_back(*pending_end_);
            pending_end_.reset();
        }
        return true;
    }

    // Parses the inline content of lines [first, first + count) and appends
    // its events. A long content pauses after a window's worth of events
    // (false): step() resumes it and then pushes `end`, if any.
    bool inline_content(std::size_t first, std::size_t count, std::size_t skip_first,
                        std::optional<Event> end) {
        // Line i's content: leading white space dropped, and trailing white
        // space of the last line.
        auto content = [&](std::size_t i) {
            const Line& line = lines_[first + i];
            std::size_t s = i == 0 ? std::max<std::size_t>(line.start, skip_first) : line.start;
            std::size_t e = line.end;
            while (s < e && is_space_or_tab(src_[s])) {
                ++s;
            }
            if (i + 1 == count) {
                while (e > s && is_space_or_tab(src_[e - 1])) {
                    --e;
                }
            }
            return std::pair{s, e};
        };
        // Lines that follow each other with nothing but an LF between them
        // are one stretch of the source, parsed in place (the usual case).
        std::size_t stretch_start = 0;
        std::size_t stretch_end = 0;
        bool contiguous = true;
        for (std::size_t i = 0; i < count && contiguous; ++i) {
            auto [s, e] = content(i);
            if (i == 0) {
                stretch_start = s;
            } else {
                contiguous = src_[stretch_end] == '\n' && s == stretch_end + 1;
            }
            stretch_end = e;
        }
        segments_.clear();
        std::string_view buffer;
        if (count == 0) {
            if (end) {
                out_->push_back(*end);
            }
            return true;
        }
        if (contiguous) {
            buffer = src_.substr(stretch_start, stretch_end - stretch_start);
        } else {
            // Else a copy of the lines joined by LFs, with the segments that
            // map it back to the source.
            buffer_.clear();
            for (std::size_t i = 0; i < count; ++i) {
                auto [s, e] = content(i);
                if (i > 0) {
                    buffer_.push_back('\n');
                }
                segments_.push_back(Segment{buffer_.size(), s, e - s, lines_[first + i].eol_end});
                buffer_.append(src_.substr(s, e - s));
            }
            buffer = buffer_;
        }
        if (inlines_.parse(buffer, segments_, false, *out_, kEventWindow)) {
            if (end) {
                out_->push_back(*end);
            }
            return true;
        }
        pending_ = Pending::Inline;
        pending_end_ = end;
        return false;
    }

    void paragraph(const Block& block, std::int32_t index) {
        bool in_tight_item = false;
        bool first_in_item = false;
        if (block.parent > 0) {
            const Block& parent = blocks_[static_cast<std::size_t>(block.parent)];
            if (parent.type == BlockType::Item) {
                const Block& list = blocks_[static_cast<std::size_t>(parent.parent)];
                in_tight_item = list.tight;
                first_in_item = parent.first == index;
            }
        }
        if (!in_tight_item) {
            push(EventKind::Start, Tag::Paragraph, block.start, block.end);
        }
        if (ctx_.options.blocks_only) {
            if (!in_tight_item) {
                push(EventKind::End, Tag::Paragraph, block.start, block.end);
            }
            return;
        }
        std::size_t first = block.line_first + block.definition_lines;
        std::size_t count = block.line_count - block.definition_lines;
        std::size_t skip = 0;
        if (first_in_item && ctx_.options.task_lists) {
            if (const std::optional<bool> box = first_paragraph_box(src_, tree_, block)) {
                const std::size_t s = block.start;
                Event& ev = push(EventKind::TaskListMarker, Tag::Paragraph, s, s + 3);
                ev.checked = *box;
                skip = s + 3;
            }
        }
        std::optional<Event> end;
        if (!in_tight_item) {
            end = event(EventKind::End, Tag::Paragraph, block.start, block.end);
        }
        inline_content(first, count, skip, end);
    }

    void table(const Block& block) {
        Event& start = push(EventKind::Start, Tag::Table, block.start, block.end);
        start.alignments = table_alignments(block);
        const Event end = event(EventKind::End, Tag::Table, block.start, block.end);
        next_line_ = 0;
        if (ctx_.options.blocks_only || table_rows(block)) {
            out_->push_back(end);
            return;
        }
        pending_ = Pending::Rows;
        pending_end_ = end;
    }

    std::span<const Alignment> table_alignments(const Block& block) const {
        return {alignments_.data() + block.columns.first, block.columns.count};
    }

    // The head and rows of a table from line next_line_ on, a row at a time;
    // false when this step's window filled before the last.
    bool table_rows(const Block& block) {
        const std::size_t columns = block.columns.count;
        for (; next_line_ < block.line_count; ++next_line_) {
            if (next_line_ == 1) {
                continue; // delimiter row
            }
            if (window_full()) {
                return false;
            }
            const Line& line = lines_[block.line_first + next_line_];
            if (next_line_ == 0) {
                std::size_t head_end =
                    block.line_count > 1 ? lines_[block.line_first + 1].eol_end : line.eol_end;
                push(EventKind::Start, Tag::TableHead, line.start, head_end);
                row_cells(line, columns);
                push(EventKind::End, Tag::TableHead, line.start, head_end);
            } else {
                push(EventKind::Start, Tag::TableRow, line.start, line.eol_end);
                row_cells(line, columns);
                push(EventKind::End, Tag::TableRow, line.start, line.eol_end);
            }
        }
        return true;
    }

    void row_cells(const Line& line, std::size_t columns) {
        std::size_t emitted = 0;
        std::size_t row_end = line.start; // where the last cell ends: its pipe, or the row's end
        for_each_table_cell(src_.substr(line.start, line.end - line.start),
                            [&](std::size_t s, std::size_t e) {
                                s += line.start;
                                e += line.start;
                                row_end = e;
                                if (emitted == columns) {
                                    return; // extra cells are dropped
                                }
                                while (s < e && is_space_or_tab(src_[s])) {
                                    ++s;
                                }
                                while (e > s && is_space_or_tab(src_[e - 1])) {
                                    --e;
                                }
                                cell(s, e, line.eol_end);
                                ++emitted;
                            });
        // Short rows are filled up with empty cells.
        for (; emitted < columns; ++emitted) {
            cell(row_end, row_end, line.eol_end);
        }
    }

    void cell(std::size_t s, std::size_t e, std::size_t eol_end) {
        push(EventKind::Start, Tag::TableCell, s, e);
        if (e > s) {
            segments_.clear();
            segments_.push_back(Segment{0, s, e - s, eol_end});
            inlines_.parse(src_.substr(s, e - s), segments_, true, *out_);
        }
        push(EventKind::End, Tag::TableCell, s, e);
    }

    void leaf(const Block& block, std::int32_t index) {
        switch (block.type) {
        case BlockType::Paragraph:
            paragraph(block, index);
            break;
        case BlockType::Heading: {
            Event& ev = push(EventKind::Start, Tag::Heading, block.start, block.end);
            ev.level = block.level;
            Event end = event(EventKind::End, Tag::Heading, block.start, block.end);
            end.level = block.level;
            if (ctx_.options.blocks_only) {
                out_->push_back(end);
            } else {
                inline_content(block.line_first + block.definition_lines,
                               block.line_count - block.definition_lines, 0, end);
            }
            break;
        }
        case BlockType::ThematicBreak:
            push(EventKind::Rule, Tag::Paragraph, block.start, block.end);
            break;
        case BlockType::CodeBlock: {
            Event& ev = push(EventKind::Start, Tag::CodeBlock, block.start, block.end);
            if (block.fenced) {
                ev.code_block_kind = CodeBlockKind::Fenced;
                ev.fence = block.marker;
                ev.text = unescape_view(src_.substr(block.fence.info_start,
                                                    block.fence.info_end - block.fence.info_start),
                                        ctx_.arena);
            }
            Event end = event(EventKind::End, Tag::CodeBlock, block.start, block.end);
            end.code_block_kind = block.fenced ? CodeBlockKind::Fenced : CodeBlockKind::Indented;
            lines_then_end(block, EventKind::Text, end);
            break;
        }
        case BlockType::HtmlBlock:
            push(EventKind::Start, Tag::HtmlBlock, block.start, block.end);
            lines_then_end(block, EventKind::Html,
                           event(EventKind::End, Tag::HtmlBlock, block.start, block.end));
            break;
        case BlockType::Metadata:
            push(EventKind::Start, Tag::MetadataBlock, block.start, block.end);
            lines_then_end(block, EventKind::Text,
                           event(EventKind::End, Tag::MetadataBlock, block.start, block.end));
            break;
        case BlockType::Table:
            table(block);
            break;
        default:
            break;
        }
    }

    Context& ctx_;
    std::string_view src_;
    const Tree<Offset>& tree_;
    const SegmentedArray<Block>& blocks_;
    const SegmentedArray<Line>& lines_;
    const std::vector<Alignment>& alignments_;
    Inlines inlines_;
    bool has_nul_ = false;
    std::vector<Event>* out_ = nullptr;
    std::string buffer_;
    std::vector<Segment> segments_;
    std::int32_t current_ = -1;
    bool started_ = false;
    bool done_ = false;
    // Where this step's events start in `out_`.
    std::size_t step_start_ = 0;
    // What of the current leaf is still to come when a step stopped inside
    // it, the next of its lines to hand out, and the End event to push after.
    Pending pending_ = Pending::None;
    std::uint32_t next_line_ = 0;
    EventKind line_kind_ = EventKind::Text;
    std::optional<Event> pending_end_;
};

} // namespace

namespace {

// A parsed text: its block tree and the walk that turns it into events.
class Stream {
public:
    virtual ~Stream() = default;
    // Appends the events of the next block (or container boundary); false at
    // the end of the stream.
    virtual bool step(std::vector<Event>& out) = 0;
    // Appends the whole stream, independent of step().
    virtual void all(std::vector<Event>& out) = 0;
};

// Without inline content nothing depends on what follows a closed top-level
// block, so the blocks-only stream hands out each run of closed top-level
// blocks as soon as it is parsed and then forgets it: the tree stays small
// and warm however long the text is. Otherwise the whole tree is built first
// (link reference definitions may come after their uses).
template <class Offset> class TreeStream final : public Stream {
public:
    TreeStream(Context& ctx, std::unique_ptr<Tree<Offset>> tree)
        : ctx_(ctx), tree_(std::move(tree)), parser_(ctx_, *tree_), emitter_(ctx_, *tree_),
          streaming_(ctx.options.blocks_only) {
        parsed_all_ = !parser_->advance(streaming_);
    }
    ~TreeStream() override {
        if constexpr (std::is_same_v<Offset, std::uint32_t>) {
            give_back_spare_tree(std::move(tree_));
        }
    }
    TreeStream(const TreeStream&) = delete;
    TreeStream& operator=(const TreeStream&) = delete;

    bool step(std::vector<Event>& out) override {
        emitter_.set_output(out);
        while (!emitter_.step()) {
            if (parsed_all_) {
                return false;
            }
            parser_->forget_closed_blocks();
            parsed_all_ = !parser_->advance(true);
            emitter_.restart();
        }
        return true;
    }
    void all(std::vector<Event>& out) override {
        if (streaming_) {
            // The tree no longer holds what was handed out: parse again.
            TreeStream again(ctx_, std::make_unique<Tree<Offset>>());
            while (again.step(out)) {
            }
            return;
        }
        Emitter<Offset> emitter(ctx_, *tree_);
        emitter.set_output(out);
        while (emitter.step()) {
        }
    }

private:
    Context& ctx_;
    std::unique_ptr<Tree<Offset>> tree_;
    BlockPhaseSlot<Offset> parser_;
    Emitter<Offset> emitter_;
    bool streaming_ = false;
    bool parsed_all_ = false;
};

std::unique_ptr<Stream> parse_tree(Context& ctx) {
    // 32-bit offsets (and line numbers) for every text they can address.
    if (ctx.source.size() < std::numeric_limits<std::uint32_t>::max()) {
        return std::make_unique<TreeStream<std::uint32_t>>(ctx, borrow_spare_tree());
    }
    return std::make_unique<TreeStream<std::uint64_t>>(ctx,
                                                       std::make_unique<Tree<std::uint64_t>>());
}

} // namespace

// The event window of a finished parse, kept for the next one on the thread
// like the block tree (one paragraph of many short lines fills it with
// hundreds of thousands of events).
thread_local std::vector<Event> spare_window;

struct Parser::Impl {
    Impl() {
        window.swap(spare_window);
        window.clear();
    }
    ~Impl() {
        if (spare_window.capacity() == 0 && window.capacity() * sizeof(Event) <= kSpareTreeBytes) {
            window.swap(spare_window);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Context ctx;
    std::unique_ptr<Stream> stream;
    // Events handed out by next(), refilled block by block.
    std::vector<Event> window;
    // The whole stream, once asked for.
    std::vector<Event> all;
    bool all_ready = false;
};

Parser::Parser(std::string_view text, Options options) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.ctx.source = text;
    impl.ctx.options = options;
    impl.stream = parse_tree(impl.ctx);
}

Parser::~Parser() = default;

Parser::Parser(Parser&& other) noexcept
    : impl_(std::move(other.impl_)), cursor_(std::exchange(other.cursor_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)) {}

Parser& Parser::operator=(Parser&& other) noexcept {
    impl_ = std::move(other.impl_);
    cursor_ = std::exchange(other.cursor_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    return *this;
}

const Event* Parser::refill() {
    if (!impl_) {
        return nullptr;
    }
    Impl& impl = *impl_;
    impl.window.clear();
    while (impl.window.empty()) {
        if (!impl.stream->step(impl.window)) {
            cursor_ = limit_ = nullptr;
            return nullptr;
        }
    }
    cursor_ = impl.window.data();
    limit_ = cursor_ + impl.window.size();
    return cursor_++;
}

std::span<const Event> Parser::events() {
    if (!impl_) {
        return {};
    }
    Impl& impl = *impl_;
    if (!impl.all_ready) {
        // A separate walk over the same blocks; next() keeps its place.
        impl.stream->all(impl.all);
        impl.all_ready = true;
    }
    return impl.all;
}

LinkReferences Parser::definitions() const {
    LinkReferences out;
    if (impl_) {
        for (const auto& [label, definition] : impl_->ctx.definitions) {
            out.emplace(label, LinkReference{std::string(definition.destination),
                                             std::string(definition.title)});
        }
    }
    return out;
}

} // namespace quillet::markdown
