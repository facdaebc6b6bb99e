// The inline phase: its main loop over the content, escapes, entities,
// breaks and delimiter runs, and the node list (code spans and raw HTML,
// links, and emphasis matching are in the inline_*.cpp files beside it). Everything is iterative;
// the node list is flat, so containers become Start/End marker nodes and nesting depth costs no
// stack.
#include "markdown/inline_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::markdown::detail {

inline void InlineParser::start(std::string_view buf, const std::vector<Segment>& segments,
                                bool table_cell, std::size_t pause_after) {
    buf_ = buf;
    pause_after_ = pause_after;
    segments_ = &segments;
    segment_hint_ = 0;
    // A buffer that is a stretch of the source maps by a plain offset.
    in_source_ = buf.data() >= ctx_.source.data() &&
                 buf.data() + buf.size() <= ctx_.source.data() + ctx_.source.size();
    base_ = in_source_ ? static_cast<std::size_t>(buf.data() - ctx_.source.data()) : 0;
    table_cell_ = table_cell;
    nodes_.clear();
    delimiters_.clear();
    brackets_.clear();
    head_ = -1;
    tail_ = -1;
    delimiter_top_ = -1;
    delimiter_first_ = -1;
    openers_bottom_.fill(-1);
    matched_through_ = -1;
    compact_at_ = kCompactAt;
    prune_at_ = kPruneAt;
    closers_counted_to_ = npos;
    link_floor_ = 0;
    if (backticks_scanned_ || backticks_used_) {
        backticks_.fill(0);
        long_backticks_.clear();
    }
    backticks_scanned_ = false;
    backticks_used_ = false;
    closer_ends_.fill(npos);
    fail_pi_ = npos;
    fail_comment_ = npos;
    fail_cdata_ = npos;
    fail_declaration_ = npos;
    pos_ = 0;
    text_start_ = 0;
    draining_ = false;
}

// Parses on from where the last call stopped; false when it paused.
inline bool InlineParser::resume(std::vector<Event>& out) {
    out_ = &out;
    if (draining_) {
        return drain_some();
    }
    if (head_ >= 0) {
        // What a pause left of the settled nodes goes first, and if that
        // fills the window, this call ends there. A window that was full
        // already (the whole stream is collected in one vector) lets
        // nothing out: parsing goes on and the nodes wait for the end.
        std::size_t before = out.size();
        release();
        if (out.size() >= pause_after_ && out.size() > before) {
            return false;
        }
    }
    const std::size_t n = buf_.size();
    while (pos_ < n) {
        pos_ = skip_plain(pos_);
        if (pos_ < n) {
            pos_ = handle(pos_);
            // Only what can no longer change is ever written out.
            if (out.size() >= pause_after_) {
                return false;
            }
        }
    }
    flush(n);
    // The brackets still open never close: the rest of the closers
    // look for openers across them.
    match_new_closers();
    delimiter_top_ = -1;
    delimiter_first_ = -1;
    // Content whose every node waited for its end (a paragraph of
    // unmatched delimiters or brackets) is written out a window at a
    // time too, so that its events never pile up in `out`.
    draining_ = true;
    return drain_some();
}

// The first special byte at or after pos, or the buffer's size. Most
// inline content is plain text, so it is skipped 16 bytes at a time.
inline std::size_t InlineParser::skip_plain(std::size_t pos) const {
    const char* data = buf_.data();
    const std::size_t n = buf_.size();
#if defined(__SSE2__)
    const __m128i tilde = _mm_set1_epi8(ctx_.options.strikethrough ? '~' : '\n');
    for (; pos + 16 <= n; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_or_si128(is('\n'), is('\\')), is('`')),
                                      _mm_or_si128(_mm_or_si128(is('&'), is('<')), is('['))),
                         _mm_or_si128(_mm_or_si128(_mm_or_si128(is(']'), is('!')),
                                                   _mm_or_si128(is('*'), is('_'))),
                                      _mm_or_si128(is('\0'), _mm_cmpeq_epi8(v, tilde))));
        if (const int mask = _mm_movemask_epi8(hit)) {
            return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    while (pos < n && !special_[static_cast<unsigned char>(data[pos])]) {
        ++pos;
    }
    return pos;
}

// A stable view of buffer bytes: into the source when they are contiguous
// there, else a copy.
std::string_view InlineParser::stable(std::size_t bs, std::size_t be) {
    if (be <= bs) {
        return {};
    }
    if (in_source_) {
        return ctx_.source.substr(base_ + bs, be - bs);
    }
    std::size_t s = map_start(bs);
    std::size_t e = map_end(be);
    if (e - s == be - bs && buf_.substr(bs, be - bs) == ctx_.source.substr(s, be - bs)) {
        return ctx_.source.substr(s, be - bs);
    }
    return ctx_.arena.store(std::string(buf_.substr(bs, be - bs)));
}

// Stores the node after the others. It is taken by reference: passed by
// value, its copy would be made on the stack at every call site, then
// once more into the array.
std::int32_t InlineParser::add_held_node(const Node& node, bool keep) {
    auto index = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back(node);
    nodes_.back().prev = tail_;
    if (tail_ >= 0) {
        nodes_[static_cast<std::size_t>(tail_)].next = index;
    } else {
        head_ = index;
    }
    tail_ = index;
    if (!keep && delimiter_top_ < 0 && brackets_.empty()) {
        // Nothing is pending: the node follows the stored ones out.
        release();
        return -1;
    }
    return index;
}

inline std::size_t InlineParser::skip_line_start(std::size_t pos) const {
    while (pos < buf_.size() && is_space_or_tab(buf_[pos])) {
        ++pos;
    }
    return pos;
}

[[gnu::always_inline]] inline std::size_t InlineParser::handle(std::size_t pos) {
    char c = buf_[pos];
    switch (c) {
    case '\n':
        return handle_newline(pos);
    case '\\':
        return handle_backslash(pos);
    case '`':
        return handle_backticks(pos);
    case '&':
        return handle_entity(pos);
    case '<':
        return handle_angle(pos);
    case '[':
        return handle_open_bracket(pos);
    case '!':
        if (pos + 1 < buf_.size() && buf_[pos + 1] == '[') {
            flush(pos);
            push_bracket(pos, true);
            text_start_ = pos + 2;
            return pos + 2;
        }
        return pos + 1;
    case ']': {
        std::size_t next = handle_close_bracket(pos);
        settle();
        return next;
    }
    case '*':
    case '_':
    case '~':
        return handle_delimiters(pos);
    case '\0': {
        flush(pos);
        add_node(NodeKind::Literal, pos, pos + 1, "\xEF\xBF\xBD");
        text_start_ = pos + 1;
        return pos + 1;
    }
    default:
        return pos + 1;
    }
}

[[gnu::always_inline]] inline std::size_t InlineParser::handle_newline(std::size_t pos) {
    std::size_t k = pos;
    while (k > text_start_ && buf_[k - 1] == ' ') {
        --k;
    }
    bool hard = pos - k >= 2;
    flush(k);
    if (hard) {
        add_node(NodeKind::HardBreak, k, pos + 1);
    } else {
        add_node(NodeKind::SoftBreak, pos, pos + 1);
    }
    std::size_t next = skip_line_start(pos + 1);
    text_start_ = next;
    return next;
}

[[gnu::always_inline]] inline std::size_t InlineParser::handle_backslash(std::size_t pos) {
    if (pos + 1 < buf_.size() && buf_[pos + 1] == '\n') {
        flush(pos);
        add_node(NodeKind::HardBreak, pos, pos + 2);
        std::size_t next = skip_line_start(pos + 2);
        text_start_ = next;
        return next;
    }
    if (table_cell_ && pos + 2 < buf_.size() && buf_[pos + 1] == '\\' && buf_[pos + 2] == '|') {
        // A cell drops the backslash before each of its pipes before it
        // is read, so here the first backslash escapes the pipe.
        flush(pos);
        add_node(NodeKind::Literal, pos, pos + 3, ctx_.source.substr(map_start(pos + 2), 1));
        text_start_ = pos + 3;
        return pos + 3;
    }
    if (pos + 1 < buf_.size() && is_ascii_punct(buf_[pos + 1])) {
        flush(pos);
        add_node(NodeKind::Literal, pos, pos + 2, ctx_.source.substr(map_start(pos + 1), 1));
        text_start_ = pos + 2;
        return pos + 2;
    }
    return pos + 1;
}

[[gnu::always_inline]] inline std::size_t InlineParser::handle_entity(std::size_t pos) {
    std::string value;
    std::size_t end = scan_entity(buf_, pos, value);
    if (end == npos) {
        return pos + 1;
    }
    flush(pos);
    add_node(NodeKind::Literal, pos, end, ctx_.arena.store(std::move(value)));
    text_start_ = end;
    return end;
}

// Whether the run of `c` at [pos, end) may open and may close emphasis.
inline DelimiterFlanks InlineParser::flanks(char c, std::size_t pos, std::size_t end) const {
    // Most runs stand between ASCII bytes, read without decoding.
    auto ascii = [](unsigned char ch) {
        return RunSide{ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f',
                       is_ascii_punct(static_cast<char>(ch))};
    };
    const auto byte_before = pos > 0 ? static_cast<unsigned char>(buf_[pos - 1]) : '\n';
    const auto byte_after = end < buf_.size() ? static_cast<unsigned char>(buf_[end]) : '\n';
    const RunSide before =
        byte_before < 0x80 ? ascii(byte_before) : run_side(decode_before(buf_, pos));
    const RunSide after = byte_after < 0x80 ? ascii(byte_after) : run_side(decode_at(buf_, end));
    return delimiter_flanks(c, before, after);
}

// Where the buffer's last run of `c` that may close emphasis ends (0 when
// none does), found once per buffer and character. Runs are read from the
// raw buffer, code spans and escapes included: a run the parse sees is
// one of these or its tail after an escape, and flanks the same way, so
// no closer the parse finds lies past this end.
inline std::size_t InlineParser::last_closer_end(char c) {
    std::size_t& known = closer_ends_[static_cast<std::size_t>(kind_index(c))];
    if (known != npos) {
        return known;
    }
    known = 0;
    for (std::size_t e = buf_.size(); e > 0;) {
        const void* hit = memrchr(buf_.data(), c, e);
        if (hit == nullptr) {
            break;
        }
        const std::size_t last =
            static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data());
        std::size_t first = last;
        while (first > 0 && buf_[first - 1] == c) {
            --first;
        }
        if (flanks(c, first, last + 1).can_close) {
            known = last + 1;
            break;
        }
        e = first;
    }
    return known;
}

[[gnu::always_inline]] inline std::size_t InlineParser::handle_delimiters(std::size_t pos) {
    char c = buf_[pos];
    std::size_t n = buf_.size();
    std::size_t end = pos;
    while (end < n && buf_[end] == c) {
        ++end;
    }
    std::size_t length = end - pos;
    if (c == '~' && length > 2) {
        return end;
    }
    auto [can_open, can_close] = flanks(c, pos, end);
    if (can_open && !can_close && buf_.size() >= kSettleOpenersFrom && last_closer_end(c) <= end) {
        // No run after it can close it: it stays text, and what follows
        // need not wait for it.
        can_open = false;
    }
    if (can_close && !can_open && delimiter_top_ < 0) {
        // No opener stands before it: text too.
        can_close = false;
    }
    flush(pos);
    std::int32_t node =
        add_node(NodeKind::Text, pos, end, {}, Tag::Paragraph, can_open || can_close);
    if (can_open || can_close) {
        Delimiter d;
        d.node = node;
        d.c = c;
        d.length = static_cast<std::uint32_t>(length);
        d.original = d.length;
        d.can_open = can_open;
        d.can_close = can_close;
        d.prev = delimiter_top_;
        auto index = static_cast<std::int32_t>(delimiters_.size());
        if (delimiter_top_ >= 0) {
            delimiters_[static_cast<std::size_t>(delimiter_top_)].next = index;
        } else {
            delimiter_first_ = index;
        }
        delimiters_.push_back(d);
        delimiter_top_ = index;
        settle();
    }
    text_start_ = end;
    return end;
}

struct Inlines::State {
    explicit State(Context& ctx) : parser(ctx) {}
    InlineParser parser;
};

Inlines::Inlines(Context& ctx) : state_(std::make_unique<State>(ctx)) {}
Inlines::~Inlines() = default;

bool Inlines::parse(std::string_view buffer, const std::vector<Segment>& segments, bool table_cell,
                    std::vector<Event>& out, std::size_t pause_after) {
    if (buffer.empty()) {
        return true;
    }
    state_->parser.start(buffer, segments, table_cell, pause_after);
    return state_->parser.resume(out);
}

bool Inlines::resume(std::vector<Event>& out) {
    return state_->parser.resume(out);
}

} // namespace quillet::markdown::detail
