// The inline phase's parser (inlines.cpp and the inline_*.cpp beside it):
// one instance parses the content of every block of a parse in turn.
#pragma once

#include "markdown/delimiter_runs.h"
#include "markdown/internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::markdown::detail {

enum class NodeKind : std::uint8_t {
    Text,    // plain source bytes [bs, be)
    Literal, // text given explicitly (escape, entity, U+FFFD)
    Code,
    Html,
    SoftBreak,
    HardBreak,
    Start,
    End,
    FootnoteRef,
};

struct Node {
    NodeKind kind = NodeKind::Text;
    Tag tag = Tag::Paragraph;
    LinkType link_type = LinkType::Inline;
    std::uint32_t bs = 0;
    std::uint32_t be = 0;
    std::int32_t prev = -1;
    std::int32_t next = -1;
    std::string_view text;
    std::string_view title;
};

struct Delimiter {
    std::int32_t node = -1;
    std::int32_t prev = -1;
    std::int32_t next = -1;
    std::uint32_t length = 0;
    std::uint32_t original = 0;
    char c = 0;
    bool can_open = false;
    bool can_close = false;
};

struct Bracket {
    std::int32_t node = -1;
    std::uint32_t pos = 0;
    std::int32_t delimiter_bottom = -1;
    bool image = false;
    bool bracket_after = false;
};

constexpr std::size_t kMaxBacktickRun = 80;

// Per kind of closer (character, length modulo 3, whether it can open):
// the delimiter number at or below which no opener can match it.
using Bounds = std::array<std::int32_t, 3 * 3 * 2>;
// Stored nodes are compacted once this many are in the array (at least),
// and the open brackets checked once this many are open.
constexpr std::size_t kCompactAt = 4096;
constexpr std::size_t kPruneAt = 256;
// Content at least this long has its openers that no later run can close
// written out as text at once (short content holds few of them anyway).
constexpr std::size_t kSettleOpenersFrom = 4096;

class InlineParser {
public:
    // The bytes that may start an inline construct (skip_plain tests the same set).
    explicit InlineParser(Context& ctx) : ctx_(ctx) {
        special_['\n'] = true;
        special_['\\'] = true;
        special_['`'] = true;
        special_['&'] = true;
        special_['<'] = true;
        special_['['] = true;
        special_[']'] = true;
        special_['!'] = true;
        special_['*'] = true;
        special_['_'] = true;
        special_[0] = true;
        if (ctx.options.strikethrough) {
            special_['~'] = true;
        }
    }

    void start(std::string_view buf, const std::vector<Segment>& segments, bool table_cell,
               std::size_t pause_after);

    bool resume(std::vector<Event>& out);

private:
    std::size_t skip_plain(std::size_t pos) const;

    // Source position of buffer offset `b` within segment `s`; past the
    // segment's text it is the segment's line end.
    static std::size_t in_segment(const Segment& s, std::size_t b) {
        std::size_t d = b - std::min(b, s.offset);
        return d <= s.length ? s.source + d : s.eol_end;
    }

    // Index of the last segment starting before buffer offset b (at or
    // before it unless `at_end`), or 0. Offsets are mapped mostly in
    // ascending order, so the segment of the last answer and the next one are
    // tried before a binary search.
    std::size_t segment_of(std::size_t b, bool at_end) const {
        const std::vector<Segment>& segs = *segments_;
        auto before = [&](std::size_t i) {
            return at_end ? segs[i].offset < b : segs[i].offset <= b;
        };
        for (std::size_t i = segment_hint_; i < segs.size() && i <= segment_hint_ + 1; ++i) {
            if (before(i) && (i + 1 == segs.size() || !before(i + 1))) {
                segment_hint_ = i;
                return i;
            }
        }
        auto it =
            at_end ? std::lower_bound(segs.begin(), segs.end(), b,
                                      [](const Segment& s, std::size_t v) { return s.offset < v; })
                   : std::upper_bound(segs.begin(), segs.end(), b,
                                      [](std::size_t v, const Segment& s) { return v < s.offset; });
        segment_hint_ = it == segs.begin() ? 0 : static_cast<std::size_t>(it - segs.begin()) - 1;
        return segment_hint_;
    }

    // Source position of a buffer offset used as a range start: an offset on
    // a segment boundary belongs to the segment that begins there.
    std::size_t map_start(std::size_t b) const {
        if (in_source_) {
            return base_ + b;
        }
        return in_segment((*segments_)[segment_of(b, false)], b);
    }

    // Source position of a buffer offset used as a range end: an offset on a
    // segment boundary belongs to the segment that ends there.
    std::size_t map_end(std::size_t b) const {
        if (in_source_) {
            return base_ + b;
        }
        return in_segment((*segments_)[segment_of(b, true)], b);
    }

    std::string_view stable(std::size_t bs, std::size_t be);

    // Appends a node; returns its number while it is stored and may still
    // change, else -1. While no delimiter or bracket is pending nothing can
    // change it, so unless `keep` asks for it to stay it goes out as an
    // event, after any stored nodes (which the window may hold back, and it
    // with them). Most nodes of most text go out with nothing stored before
    // them: that case is inlined at every call, the rest is not.
    [[gnu::always_inline]] std::int32_t add_node(NodeKind kind, std::size_t bs, std::size_t be,
                                                 std::string_view text = {},
                                                 Tag tag = Tag::Paragraph, bool keep = false) {
        Node node;
        node.kind = kind;
        node.tag = tag;
        node.bs = static_cast<std::uint32_t>(bs);
        node.be = static_cast<std::uint32_t>(be);
        node.text = text;
        if (!keep && delimiter_top_ < 0 && brackets_.empty() && head_ < 0) {
            emit_node(node);
            return -1;
        }
        return add_held_node(node, keep);
    }

    [[gnu::noinline]] std::int32_t add_held_node(const Node& node, bool keep);

    std::int32_t insert_after(std::int32_t at, Node node) {
        auto index = static_cast<std::int32_t>(nodes_.size());
        Node& before = nodes_[static_cast<std::size_t>(at)];
        node.prev = at;
        node.next = before.next;
        nodes_.push_back(node);
        Node& b = nodes_[static_cast<std::size_t>(at)];
        if (b.next >= 0) {
            nodes_[static_cast<std::size_t>(b.next)].prev = index;
        } else {
            tail_ = index;
        }
        b.next = index;
        return index;
    }

    std::int32_t insert_before(std::int32_t at, Node node) {
        auto index = static_cast<std::int32_t>(nodes_.size());
        node.next = at;
        node.prev = nodes_[static_cast<std::size_t>(at)].prev;
        nodes_.push_back(node);
        Node& a = nodes_[static_cast<std::size_t>(at)];
        if (a.prev >= 0) {
            nodes_[static_cast<std::size_t>(a.prev)].next = index;
        } else {
            head_ = index;
        }
        a.prev = index;
        return index;
    }

    void unlink(std::int32_t index) {
        Node& node = nodes_[static_cast<std::size_t>(index)];
        if (node.prev >= 0) {
            nodes_[static_cast<std::size_t>(node.prev)].next = node.next;
        } else {
            head_ = node.next;
        }
        if (node.next >= 0) {
            nodes_[static_cast<std::size_t>(node.next)].prev = node.prev;
        } else {
            tail_ = node.prev;
        }
    }

    void flush(std::size_t end) {
        if (end > text_start_) {
            add_node(NodeKind::Text, text_start_, end);
        }
    }

    std::size_t skip_line_start(std::size_t pos) const;

    std::size_t handle(std::size_t pos);

    std::size_t handle_newline(std::size_t pos);

    std::size_t handle_backslash(std::size_t pos);

    std::size_t find_closing_backticks(std::size_t from, std::size_t length);

    std::size_t last_backticks(std::size_t length) const;

    std::size_t handle_backticks(std::size_t pos);

    std::size_t handle_entity(std::size_t pos);

    std::size_t handle_angle(std::size_t pos);

    std::size_t scan_html(std::size_t pos);

    std::size_t handle_open_bracket(std::size_t pos);

    void push_bracket(std::size_t pos, bool image) {
        std::int32_t node =
            add_node(NodeKind::Text, pos, pos + (image ? 2 : 1), {}, Tag::Paragraph, true);
        if (!brackets_.empty()) {
            brackets_.back().bracket_after = true;
        }
        Bracket b;
        b.node = node;
        b.pos = static_cast<std::uint32_t>(pos);
        b.image = image;
        b.delimiter_bottom = delimiter_top_;
        brackets_.push_back(b);
        if (brackets_.size() >= prune_at_) {
            prune_brackets(pos);
        }
    }

    void prune_brackets(std::size_t pos);

    bool bracket_active(std::size_t index) const;

    void pop_bracket();

    void remove_delimiter(std::int32_t index) {
        Delimiter& d = delimiters_[static_cast<std::size_t>(index)];
        if (d.prev >= 0) {
            delimiters_[static_cast<std::size_t>(d.prev)].next = d.next;
        } else {
            delimiter_first_ = d.next;
        }
        if (d.next >= 0) {
            delimiters_[static_cast<std::size_t>(d.next)].prev = d.prev;
        } else {
            delimiter_top_ = d.prev;
        }
    }

    bool try_wiki_link(std::size_t pos);

    std::size_t handle_close_bracket(std::size_t pos);

    std::size_t handle_delimiters(std::size_t pos);

    static int kind_index(char c) { return c == '*' ? 0 : (c == '_' ? 1 : 2); }

    DelimiterFlanks flanks(char c, std::size_t pos, std::size_t end) const;

    std::size_t last_closer_end(char c);

    void process_emphasis(std::int32_t bottom);

    // Matches the closers not looked at yet with the openers before them.
    // How a closer matches depends only on the delimiters before it, so
    // while no bracket is open (one that becomes a link matches its text on
    // its own) this is done as each closer arrives rather than at the end of
    // the content, and what it settles can be written out early. The bounds
    // of earlier searches are kept across calls for that.
    void match_new_closers() {
        std::int32_t d = delimiter_top_;
        if (d <= matched_through_) {
            return;
        }
        while (delimiters_[static_cast<std::size_t>(d)].prev > matched_through_) {
            d = delimiters_[static_cast<std::size_t>(d)].prev;
        }
        match_closers(d, openers_bottom_);
        matched_through_ = static_cast<std::int32_t>(delimiters_.size()) - 1;
    }

    void match_closers(std::int32_t closer, Bounds& openers_bottom);

    // After a delimiter or bracket changed: matches what can be matched,
    // writes out what is settled, and compacts what is left. Called where
    // no node or delimiter number is held across it.
    void settle() {
        if (brackets_.empty()) {
            match_new_closers();
        }
        if (head_ >= 0) {
            release();
            if (nodes_.size() >= compact_at_) {
                compact();
            }
        }
    }

    void release();

    void compact();

    bool drain_some();

    // The event of a node, inlined everywhere: where a node goes straight out
    // its kind is known, so the switch folds away and the kinds that take
    // turns on every line (text, line break) share no jump through a table;
    // where stored nodes go out in a loop, a call per node would cost more
    // than the copy of the switch.
    [[gnu::always_inline]] void emit_node(const Node& node) {
        const NodeKind kind = node.kind;
        if (kind == NodeKind::Text && node.be <= node.bs) {
            return;
        }
        Event& ev = out_->emplace_back(kBlankEvent);
        switch (kind) {
        case NodeKind::Text:
            ev.kind = EventKind::Text;
            ev.start = map_start(node.bs);
            ev.end = ev.start + (node.be - node.bs);
            ev.text = ctx_.source.substr(ev.start, node.be - node.bs);
            return;
        case NodeKind::Literal:
            ev.kind = EventKind::Text;
            ev.text = node.text;
            break;
        case NodeKind::Code:
            ev.kind = EventKind::Code;
            ev.text = node.text;
            break;
        case NodeKind::Html:
            ev.kind = EventKind::InlineHtml;
            ev.text = node.text;
            break;
        case NodeKind::SoftBreak:
            ev.kind = EventKind::SoftBreak;
            break;
        case NodeKind::HardBreak:
            ev.kind = EventKind::HardBreak;
            break;
        case NodeKind::Start:
            ev.kind = EventKind::Start;
            ev.tag = node.tag;
            ev.link_type = node.link_type;
            ev.text = node.text;
            ev.title = node.title;
            break;
        case NodeKind::End:
            // Start carries the link payload; End repeats the tag only.
            ev.kind = EventKind::End;
            ev.tag = node.tag;
            break;
        case NodeKind::FootnoteRef:
            ev.kind = EventKind::FootnoteReference;
            ev.text = node.text;
            break;
        }
        ev.start = map_start(node.bs);
        ev.end = std::max(ev.start, map_end(node.be));
    }

    Context& ctx_;
    std::string_view buf_;
    const std::vector<Segment>* segments_ = nullptr;
    std::vector<Event>* out_ = nullptr;
    bool in_source_ = false;
    std::size_t base_ = 0;
    bool table_cell_ = false;
    std::array<bool, 256> special_{};
    std::vector<Node> nodes_;
    std::int32_t head_ = -1;
    std::int32_t tail_ = -1;
    // Scratch arrays of compact().
    std::vector<Node> spare_nodes_;
    std::vector<std::int32_t> remap_;
    std::size_t compact_at_ = kCompactAt;
    std::vector<Delimiter> delimiters_;
    std::int32_t delimiter_top_ = -1;
    std::int32_t delimiter_first_ = -1;
    // The bounds of matching at the content's own level, and the last
    // delimiter number looked at as a closer there.
    Bounds openers_bottom_{};
    std::int32_t matched_through_ = -1;
    // When the open brackets are next checked for ones that can never
    // close, and the "]" counted ahead of where that was last done.
    std::size_t prune_at_ = kPruneAt;
    std::size_t closers_left_ = 0;
    std::size_t closers_counted_to_ = npos;
    std::vector<Bracket> brackets_;
    std::size_t link_floor_ = 0;
    std::size_t text_start_ = 0;
    std::array<std::size_t, kMaxBacktickRun + 1> backticks_{};
    std::unordered_map<std::size_t, std::size_t> long_backticks_;
    bool backticks_scanned_ = false;
    bool backticks_used_ = false;
    bool draining_ = false;
    // Per delimiter character, last_closer_end once known, else npos.
    std::array<std::size_t, 3> closer_ends_{};
    std::size_t fail_pi_ = npos;
    std::size_t fail_comment_ = npos;
    std::size_t fail_cdata_ = npos;
    std::size_t fail_declaration_ = npos;
    mutable std::size_t segment_hint_ = 0;
    std::size_t pos_ = 0;
    std::size_t pause_after_ = npos;
};

} // namespace quillet::markdown::detail
