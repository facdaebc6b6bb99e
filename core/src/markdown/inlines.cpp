// The inline phase: code spans, escapes, entities, autolinks, raw HTML, links
// and images (bracket stack), emphasis and strikethrough (delimiter stack with
// openers-bottom bookkeeping), wiki links, footnote references and breaks.
// Everything is iterative; the node list is flat, so containers become
// Start/End marker nodes and nesting depth costs no stack.
#include "markdown/internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet::markdown::detail {
namespace {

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
               std::size_t pause_after) {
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
    bool resume(std::vector<Event>& out) {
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

private:
    // The first special byte at or after pos, or the buffer's size. Most
    // inline content is plain text, so it is skipped 16 bytes at a time.
    std::size_t skip_plain(std::size_t pos) const {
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
                return pos +
                       static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
        }
#endif
        while (pos < n && !special_[static_cast<unsigned char>(data[pos])]) {
            ++pos;
        }
        return pos;
    }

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

    // A stable view of buffer bytes: into the source when they are contiguous
    // there, else a copy.
    std::string_view stable(std::size_t bs, std::size_t be) {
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

    // Stores the node after the others. It is taken by reference: passed by
    // value, its copy would be made on the stack at every call site, then
    // once more into the array.
    [[gnu::noinline]] std::int32_t add_held_node(const Node& node, bool keep) {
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

    std::size_t skip_line_start(std::size_t pos) const {
        while (pos < buf_.size() && is_space_or_tab(buf_[pos])) {
            ++pos;
        }
        return pos;
    }

    std::size_t handle(std::size_t pos) {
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

    std::size_t handle_newline(std::size_t pos) {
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

    std::size_t handle_backslash(std::size_t pos) {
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

    // Start of the closing backtick run of exactly `length`, or npos. Run
    // positions seen are remembered per length (long runs, of which a buffer
    // holds few lengths, in a map), so that once the buffer was scanned to
    // its end a missing closer is known at once.
    std::size_t find_closing_backticks(std::size_t from, std::size_t length) {
        if (backticks_scanned_ && last_backticks(length) < from) {
            return npos;
        }
        std::size_t n = buf_.size();
        std::size_t i = from;
        while (i < n) {
            std::size_t tick = buf_.find('`', i);
            if (tick == npos) {
                break;
            }
            std::size_t end = tick;
            while (end < n && buf_[end] == '`') {
                ++end;
            }
            std::size_t run = end - tick;
            if (run <= kMaxBacktickRun) {
                backticks_[run] = tick;
            } else {
                long_backticks_[run] = tick;
            }
            backticks_used_ = true;
            if (run == length) {
                return tick;
            }
            i = end;
        }
        backticks_scanned_ = true;
        return npos;
    }

    // Where the last run of `length` backticks seen starts (0 when none was).
    std::size_t last_backticks(std::size_t length) const {
        if (length <= kMaxBacktickRun) {
            return backticks_[length];
        }
        auto it = long_backticks_.find(length);
        return it != long_backticks_.end() ? it->second : 0;
    }

    std::size_t handle_backticks(std::size_t pos) {
        std::size_t n = buf_.size();
        std::size_t end = pos;
        while (end < n && buf_[end] == '`') {
            ++end;
        }
        std::size_t length = end - pos;
        std::size_t close = find_closing_backticks(end, length);
        if (close == npos) {
            return end; // literal backticks, part of the text run
        }
        flush(pos);
        std::string_view code;
        std::string_view content = buf_.substr(end, close - end);
        bool needs_copy = content.find('\n') != npos;
        bool strip = content.size() >= 2 && (content.front() == ' ' || content.front() == '\n') &&
                     (content.back() == ' ' || content.back() == '\n') &&
                     content.find_first_not_of(" \n") != npos;
        if (table_cell_ && content.find("\\|") != npos) {
            needs_copy = true;
        }
        std::size_t cs = end + (strip ? 1 : 0);
        std::size_t ce = close - (strip ? 1 : 0);
        if (!needs_copy && content.find('\0') == npos) {
            code = stable(cs, ce);
        } else {
            std::string text;
            text.reserve(ce - cs);
            for (std::size_t i = cs; i < ce; ++i) {
                char ch = buf_[i];
                if (ch == '\n') {
                    text.push_back(' ');
                } else if (ch == '\0') {
                    text.append("\xEF\xBF\xBD");
                } else if (table_cell_ && ch == '\\' && i + 1 < ce && buf_[i + 1] == '|') {
                    text.push_back('|');
                    ++i;
                } else {
                    text.push_back(ch);
                }
            }
            code = ctx_.arena.store(std::move(text));
        }
        add_node(NodeKind::Code, pos, close + length, code);
        text_start_ = close + length;
        return text_start_;
    }

    std::size_t handle_entity(std::size_t pos) {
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

    std::size_t scan_autolink(std::size_t pos, bool& email) const {
        std::size_t n = buf_.size();
        std::size_t i = pos + 1;
        // URI autolink: scheme ":" then no white space, "<" or ">".
        if (i < n && is_alpha(buf_[i])) {
            std::size_t j = i + 1;
            while (j < n && j - i < 32 &&
                   (is_alnum(buf_[j]) || buf_[j] == '+' || buf_[j] == '.' || buf_[j] == '-')) {
                ++j;
            }
            if (j < n && buf_[j] == ':' && j - i >= 2 && j - i <= 32) {
                std::size_t k = j + 1;
                while (k < n && buf_[k] != '>' && buf_[k] != '<' &&
                       static_cast<unsigned char>(buf_[k]) > 0x20 && buf_[k] != 0x7F) {
                    ++k;
                }
                if (k < n && buf_[k] == '>') {
                    email = false;
                    return k + 1;
                }
            }
        }
        // E-mail autolink.
        auto local_char = [](char c) {
            return is_alnum(c) || (c != 0 && std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) !=
                                                 std::string_view::npos);
        };
        std::size_t j = i;
        while (j < n && local_char(buf_[j])) {
            ++j;
        }
        if (j == i || j >= n || buf_[j] != '@') {
            return npos;
        }
        std::size_t k = j + 1;
        for (;;) {
            std::size_t label_start = k;
            if (k >= n || !is_alnum(buf_[k])) {
                return npos;
            }
            while (k < n && k - label_start < 63 && (is_alnum(buf_[k]) || buf_[k] == '-')) {
                ++k;
            }
            if (buf_[k - 1] == '-') {
                return npos;
            }
            if (k < n && buf_[k] == '.') {
                ++k;
                continue;
            }
            if (k < n && buf_[k] == '>') {
                email = true;
                return k + 1;
            }
            return npos;
        }
    }

    std::size_t handle_angle(std::size_t pos) {
        bool email = false;
        std::size_t end = scan_autolink(pos, email);
        if (end != npos) {
            flush(pos);
            std::string_view content = stable(pos + 1, end - 1);
            std::string_view dest =
                email ? ctx_.arena.store("mailto:" + std::string(content)) : content;
            std::int32_t s = add_node(NodeKind::Start, pos, end, dest, Tag::Link, true);
            nodes_[static_cast<std::size_t>(s)].link_type =
                email ? LinkType::Email : LinkType::Autolink;
            add_node(NodeKind::Text, pos + 1, end - 1, {}, Tag::Paragraph, true);
            add_node(NodeKind::End, pos, end, {}, Tag::Link, true);
            text_start_ = end;
            return end;
        }
        end = scan_html(pos);
        if (end != npos) {
            flush(pos);
            add_node(NodeKind::Html, pos, end, stable(pos, end));
            text_start_ = end;
            return end;
        }
        return pos + 1;
    }

    // Inline HTML, remembering where an unterminated comment, processing
    // instruction, declaration or CDATA section failed: no later one of the
    // same kind can be terminated either, so many openers stay linear.
    std::size_t scan_html(std::size_t pos) {
        std::size_t n = buf_.size();
        if (pos + 1 >= n) {
            return npos;
        }
        char c = buf_[pos + 1];
        std::size_t* fail = nullptr;
        if (c == '?') {
            fail = &fail_pi_;
        } else if (c == '!') {
            if (buf_.substr(pos, 5) == "<!-->" || buf_.substr(pos, 6) == "<!--->") {
                return scan_html_tag(buf_, pos);
            }
            if (buf_.substr(pos, 4) == "<!--") {
                fail = &fail_comment_;
            } else if (buf_.substr(pos, 9) == "<![CDATA[") {
                fail = &fail_cdata_;
            } else {
                fail = &fail_declaration_;
            }
        }
        if (fail != nullptr && *fail != npos && *fail <= pos) {
            return npos;
        }
        std::size_t end = scan_html_tag(buf_, pos);
        if (end == npos && fail != nullptr) {
            *fail = pos;
        }
        return end;
    }

    std::size_t handle_open_bracket(std::size_t pos) {
        std::size_t n = buf_.size();
        if (ctx_.options.footnotes && pos + 1 < n && buf_[pos + 1] == '^') {
            std::size_t i = pos + 2;
            while (i < n && i - pos < 1000 && buf_[i] != ']' && buf_[i] != '[' &&
                   !is_space_or_tab(buf_[i]) && buf_[i] != '\n' && buf_[i] != '\0') {
                ++i;
            }
            if (i < n && buf_[i] == ']' && i > pos + 2) {
                std::string_view label = buf_.substr(pos + 2, i - pos - 2);
                if (ctx_.footnotes.contains(normalize_label(label))) {
                    flush(pos);
                    add_node(NodeKind::FootnoteRef, pos, i + 1, stable(pos + 2, i));
                    text_start_ = i + 1;
                    return i + 1;
                }
            }
        }
        flush(pos);
        push_bracket(pos, false);
        text_start_ = pos + 1;
        return pos + 1;
    }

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

    // A bracket closes (or fails) only at a "]" with every bracket above it
    // gone, each of which took a "]" of its own: the brackets so deep that
    // fewer "]" follow never close, stay text, and leave the stack, so that
    // what precedes them can be written out. The "]" ahead are counted once
    // and then only over the stretch parsed since.
    void prune_brackets(std::size_t pos) {
        const char* data = buf_.data();
        if (closers_counted_to_ == npos) {
            closers_left_ =
                static_cast<std::size_t>(std::count(data + pos, data + buf_.size(), ']'));
        } else {
            closers_left_ -=
                static_cast<std::size_t>(std::count(data + closers_counted_to_, data + pos, ']'));
        }
        closers_counted_to_ = pos;
        if (closers_left_ < brackets_.size()) {
            std::size_t dead = brackets_.size() - closers_left_;
            brackets_.erase(brackets_.begin(),
                            brackets_.begin() + static_cast<std::ptrdiff_t>(dead));
            link_floor_ = link_floor_ > dead ? link_floor_ - dead : 0;
            settle();
        }
        prune_at_ = std::max(kPruneAt, 2 * brackets_.size());
    }

    bool bracket_active(std::size_t index) const {
        return brackets_[index].image || index >= link_floor_;
    }

    void pop_bracket() {
        brackets_.pop_back();
        link_floor_ = std::min(link_floor_, brackets_.size());
    }

    std::size_t skip_spnl(std::size_t i) const {
        std::size_t n = buf_.size();
        while (i < n && is_space_or_tab(buf_[i])) {
            ++i;
        }
        if (i < n && buf_[i] == '\n') {
            ++i;
            while (i < n && is_space_or_tab(buf_[i])) {
                ++i;
            }
        }
        return i;
    }

    // "(dest title)" after a link text; returns the end or npos.
    std::size_t scan_inline_link(std::size_t pos, std::string_view& dest, std::size_t& dest_at,
                                 std::string_view& title, std::size_t& title_at) const {
        std::size_t n = buf_.size();
        std::size_t i = skip_spnl(pos + 1);
        dest = {};
        title = {};
        if (i < n && buf_[i] == ')') {
            dest_at = i;
            return i + 1;
        }
        std::size_t j = scan_link_destination(buf_, i, dest);
        if (j == npos) {
            return npos;
        }
        dest_at = i + (buf_[i] == '<' ? 1 : 0);
        std::size_t k = skip_spnl(j);
        if (k > j && k < n && (buf_[k] == '"' || buf_[k] == '\'' || buf_[k] == '(')) {
            std::size_t t = scan_link_title(buf_, k, title);
            if (t != npos) {
                title_at = k + 1;
                k = skip_spnl(t);
            } else {
                return npos;
            }
        }
        if (k < n && buf_[k] == ')') {
            return k + 1;
        }
        return npos;
    }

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

    bool try_wiki_link(std::size_t pos) {
        std::size_t count = brackets_.size();
        if (count < 2 || pos + 1 >= buf_.size() || buf_[pos + 1] != ']') {
            return false;
        }
        const Bracket inner = brackets_[count - 1];
        const Bracket outer = brackets_[count - 2];
        if (inner.image || outer.pos + (outer.image ? 2 : 1) != inner.pos ||
            !bracket_active(count - 2) || !bracket_active(count - 1)) {
            return false;
        }
        std::string_view content = buf_.substr(inner.pos + 1, pos - inner.pos - 1);
        if (content.find_first_of("[]\n") != npos) {
            return false;
        }
        std::size_t pipe = content.find('|');
        std::string_view dest = pipe == npos ? content : content.substr(0, pipe);
        if (table_cell_ && pipe != npos && pipe > 0 && content[pipe - 1] == '\\') {
            // In a table cell the pipe is written escaped: "[[page\|label]]".
            dest.remove_suffix(1);
        }
        if (dest.empty()) {
            return false;
        }
        flush(pos);
        std::size_t dest_start = inner.pos + 1;
        if (pipe != npos) {
            // The destination and the "|" are no part of the label.
            std::size_t label_start = dest_start + pipe + 1;
            std::int32_t k = nodes_[static_cast<std::size_t>(inner.node)].next;
            while (k >= 0) {
                Node& node = nodes_[static_cast<std::size_t>(k)];
                std::int32_t next = node.next;
                if (node.be <= label_start) {
                    unlink(k);
                } else if (node.bs < label_start) {
                    if (node.kind == NodeKind::Text) {
                        node.bs = static_cast<std::uint32_t>(label_start);
                    } else {
                        unlink(k);
                    }
                    break;
                } else {
                    break;
                }
                k = next;
            }
            // Delimiters that stood in the destination are gone.
            std::int32_t d =
                inner.delimiter_bottom >= 0
                    ? delimiters_[static_cast<std::size_t>(inner.delimiter_bottom)].next
                    : delimiter_first_;
            while (d >= 0) {
                Delimiter& del = delimiters_[static_cast<std::size_t>(d)];
                std::int32_t next = del.next;
                if (nodes_[static_cast<std::size_t>(del.node)].bs < label_start) {
                    remove_delimiter(d);
                }
                d = next;
            }
        }
        process_emphasis(inner.delimiter_bottom);
        unlink(inner.node);
        Node& start = nodes_[static_cast<std::size_t>(outer.node)];
        start.kind = NodeKind::Start;
        start.tag = outer.image ? Tag::Image : Tag::Link;
        start.link_type = LinkType::Wiki;
        start.bs = outer.pos;
        start.be = static_cast<std::uint32_t>(pos + 2);
        start.text = stable(dest_start, dest_start + dest.size());
        add_node(NodeKind::End, outer.pos, pos + 2, {}, start.tag, true);
        bool image = outer.image;
        pop_bracket();
        pop_bracket();
        if (!image) {
            link_floor_ = brackets_.size();
        }
        text_start_ = pos + 2;
        return true;
    }

    std::size_t handle_close_bracket(std::size_t pos) {
        if (brackets_.empty()) {
            return pos + 1;
        }
        std::size_t top = brackets_.size() - 1;
        if (!bracket_active(top)) {
            pop_bracket();
            return pos + 1;
        }
        if (ctx_.options.wiki_links && try_wiki_link(pos)) {
            return pos + 2;
        }
        const Bracket opener = brackets_[top];
        std::size_t n = buf_.size();
        std::size_t after = pos + 1;
        std::string_view dest;
        std::string_view title;
        std::size_t dest_at = 0;
        std::size_t title_at = 0;
        std::size_t end = npos;
        LinkType type = LinkType::Inline;
        bool resolved = false;
        if (after < n && buf_[after] == '(') {
            end = scan_inline_link(after, dest, dest_at, title, title_at);
            if (end != npos) {
                resolved = true;
                dest = dest.empty()
                           ? std::string_view{}
                           : unescape_view(stable(dest_at, dest_at + dest.size()), ctx_.arena);
                title = title.empty()
                            ? std::string_view{}
                            : unescape_view(stable(title_at, title_at + title.size()), ctx_.arena);
            }
        }
        if (!resolved) {
            std::size_t content_start = opener.pos + (opener.image ? 2 : 1);
            std::string_view label;
            bool have_label = false;
            end = after;
            if (after < n && buf_[after] == '[') {
                if (after + 1 < n && buf_[after + 1] == ']') {
                    if (!opener.bracket_after) {
                        label = buf_.substr(content_start, pos - content_start);
                        have_label = true;
                        type = LinkType::Collapsed;
                        end = after + 2;
                    }
                } else {
                    std::size_t e = scan_link_label(buf_, after);
                    if (e != npos) {
                        label = buf_.substr(after + 1, e - after - 2);
                        have_label = true;
                        type = LinkType::Reference;
                        end = e;
                    } else if (!opener.bracket_after) {
                        label = buf_.substr(content_start, pos - content_start);
                        have_label = true;
                        type = LinkType::Shortcut;
                    }
                }
            } else if (!opener.bracket_after) {
                label = buf_.substr(content_start, pos - content_start);
                have_label = true;
                type = LinkType::Shortcut;
            }
            if (have_label && label.size() <= 999) {
                const std::string key = normalize_label(label);
                const LinkReferences* outside = ctx_.options.references;
                if (auto found = outside ? outside->find(key) : LinkReferences::const_iterator{};
                    outside && found != outside->end()) {
                    dest = found->second.destination;
                    title = found->second.title;
                    resolved = true;
                } else if (auto it = ctx_.definitions.find(key); it != ctx_.definitions.end()) {
                    dest = it->second.destination;
                    title = it->second.title;
                    resolved = true;
                }
            }
        }
        if (!resolved) {
            pop_bracket();
            return pos + 1;
        }
        flush(pos);
        Node& start = nodes_[static_cast<std::size_t>(opener.node)];
        start.kind = NodeKind::Start;
        start.tag = opener.image ? Tag::Image : Tag::Link;
        start.link_type = type;
        start.be = static_cast<std::uint32_t>(end);
        start.text = dest;
        start.title = title;
        add_node(NodeKind::End, opener.pos, end, {}, opener.image ? Tag::Image : Tag::Link, true);
        process_emphasis(opener.delimiter_bottom);
        pop_bracket();
        if (!opener.image) {
            link_floor_ = brackets_.size();
        }
        text_start_ = end;
        return end;
    }

    std::size_t handle_delimiters(std::size_t pos) {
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
        if (can_open && !can_close && last_closer_end(c) <= end) {
            // No run after it can close it: it stays text, and what follows
            // need not wait for it.
            can_open = false;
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

    static int kind_index(char c) {
        return c == '*' ? 0 : (c == '_' ? 1 : 2);
    }

    struct Flanks {
        bool can_open = false;
        bool can_close = false;
    };

    // Whether the run of `c` at [pos, end) may open and may close emphasis.
    Flanks flanks(char c, std::size_t pos, std::size_t end) const {
        char32_t before = decode_before(buf_, pos);
        char32_t after = decode_at(buf_, end);
        bool before_ws = is_unicode_whitespace(before);
        bool after_ws = is_unicode_whitespace(after);
        bool before_punct = is_unicode_punctuation(before);
        bool after_punct = is_unicode_punctuation(after);
        bool left = !after_ws && (!after_punct || before_ws || before_punct);
        bool right = !before_ws && (!before_punct || after_ws || after_punct);
        if (c == '_') {
            return {left && (!right || before_punct), right && (!left || after_punct)};
        }
        return {left, right};
    }

    // Where the buffer's last run of `c` that may close emphasis ends (0 when
    // none does), found once per buffer and character. Runs are read from the
    // raw buffer, code spans and escapes included: a run the parse sees is
    // one of these or its tail after an escape, and flanks the same way, so
    // no closer the parse finds lies past this end.
    std::size_t last_closer_end(char c) {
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

    // Matches the delimiters above `bottom` with each other (a link's text)
    // and drops them.
    void process_emphasis(std::int32_t bottom) {
        Bounds openers_bottom;
        openers_bottom.fill(bottom);
        std::int32_t closer = delimiter_top_;
        if (closer < 0 || closer == bottom) {
            return;
        }
        while (delimiters_[static_cast<std::size_t>(closer)].prev != bottom &&
               delimiters_[static_cast<std::size_t>(closer)].prev >= 0) {
            closer = delimiters_[static_cast<std::size_t>(closer)].prev;
        }
        match_closers(closer, openers_bottom);
        // Everything above the bottom is done.
        if (bottom >= 0) {
            delimiters_[static_cast<std::size_t>(bottom)].next = -1;
        } else {
            delimiter_first_ = -1;
        }
        delimiter_top_ = bottom;
    }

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

    // The delimiter matching of the reference algorithm, closers from
    // `closer` on in text order. `openers_bottom` holds, for each kind of
    // closer, the number below which no opener can match it.
    void match_closers(std::int32_t closer, Bounds& openers_bottom) {
        while (closer >= 0) {
            Delimiter& c = delimiters_[static_cast<std::size_t>(closer)];
            if (!c.can_close) {
                closer = c.next;
                continue;
            }
            std::size_t slot = static_cast<std::size_t>(kind_index(c.c) * 6) +
                               (c.c == '~' ? c.length % 3 : c.original % 3) * 2 +
                               (c.can_open ? 1 : 0);
            std::int32_t opener = c.prev;
            bool found = false;
            // Delimiters are numbered in text order, so the bound holds by
            // number even after the delimiter it names was removed: a search
            // never walks again over openers an earlier search ruled out.
            while (opener > openers_bottom[slot]) {
                const Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
                if (o.can_open && o.c == c.c) {
                    if (c.c == '~') {
                        found = o.length == c.length;
                    } else {
                        bool odd = (c.can_open || o.can_close) && c.original % 3 != 0 &&
                                   (o.original + c.original) % 3 == 0;
                        found = !odd;
                    }
                    if (found) {
                        break;
                    }
                }
                opener = o.prev;
            }
            std::int32_t old_closer = closer;
            if (found) {
                Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
                std::uint32_t use =
                    c.c == '~' ? c.length : ((c.length >= 2 && o.length >= 2) ? 2 : 1);
                Node& onode = nodes_[static_cast<std::size_t>(o.node)];
                onode.be -= use;
                o.length -= use;
                std::uint32_t range_start = onode.be;
                Node& cnode = nodes_[static_cast<std::size_t>(c.node)];
                std::uint32_t range_end = cnode.bs + use;
                cnode.bs += use;
                c.length -= use;
                Tag tag =
                    c.c == '~' ? Tag::Strikethrough : (use == 2 ? Tag::Strong : Tag::Emphasis);
                Node marker;
                marker.kind = NodeKind::Start;
                marker.tag = tag;
                marker.bs = range_start;
                marker.be = range_end;
                std::int32_t opener_node = o.node;
                std::int32_t closer_node = c.node;
                insert_after(opener_node, marker);
                marker.kind = NodeKind::End;
                insert_before(closer_node, marker);
                // Delimiters between opener and closer are gone.
                Delimiter& o2 = delimiters_[static_cast<std::size_t>(opener)];
                Delimiter& c2 = delimiters_[static_cast<std::size_t>(closer)];
                o2.next = closer;
                c2.prev = opener;
                if (o2.length == 0) {
                    unlink(o2.node);
                    remove_delimiter(opener);
                }
                Delimiter& c3 = delimiters_[static_cast<std::size_t>(closer)];
                if (c3.length == 0) {
                    std::int32_t next = c3.next;
                    unlink(c3.node);
                    remove_delimiter(closer);
                    closer = next;
                }
            } else {
                closer = c.next;
                const Delimiter& oc = delimiters_[static_cast<std::size_t>(old_closer)];
                openers_bottom[slot] = oc.prev;
                if (!oc.can_open) {
                    remove_delimiter(old_closer);
                }
            }
        }
    }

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

    // Writes out the stored nodes that nothing can change any more (those
    // before the first delimiter still waiting for a match and before the
    // first open bracket) until `out` holds a window's worth; the rest goes
    // on the next call.
    void release() {
        std::int32_t pin = delimiter_first_ >= 0
                               ? delimiters_[static_cast<std::size_t>(delimiter_first_)].node
                               : -1;
        if (!brackets_.empty() && (pin < 0 || brackets_.front().node < pin)) {
            pin = brackets_.front().node;
        }
        while (head_ != pin && out_->size() < pause_after_) {
            const Node& node = nodes_[static_cast<std::size_t>(head_)];
            head_ = node.next;
            emit_node(node);
        }
        if (head_ >= 0) {
            nodes_[static_cast<std::size_t>(head_)].prev = -1;
            return;
        }
        // All out, and nothing pending.
        nodes_.clear();
        tail_ = -1;
        compact_at_ = kCompactAt;
        if (delimiter_top_ < 0) {
            // No opener is left for a bound to rule out.
            delimiters_.clear();
            delimiter_first_ = -1;
            openers_bottom_.fill(-1);
            matched_through_ = -1;
        }
    }

    // Drops the nodes written out or unlinked and the delimiters gone from
    // the list, renumbering the rest in order. A bound naming a delimiter
    // that is gone then names the last one kept before it, which bounds
    // the same searches.
    void compact() {
        remap_.assign(nodes_.size(), -1);
        std::int32_t live = 0;
        for (std::int32_t k = head_; k >= 0; k = nodes_[static_cast<std::size_t>(k)].next) {
            remap_[static_cast<std::size_t>(k)] = live++;
        }
        auto count = static_cast<std::size_t>(live);
        compact_at_ = std::max(kCompactAt, 2 * count);
        if (2 * count > nodes_.size()) {
            return;
        }
        spare_nodes_.clear();
        for (std::int32_t k = head_; k >= 0; k = nodes_[static_cast<std::size_t>(k)].next) {
            Node node = nodes_[static_cast<std::size_t>(k)];
            auto index = static_cast<std::int32_t>(spare_nodes_.size());
            node.prev = index - 1;
            node.next = index + 1 < live ? index + 1 : -1;
            spare_nodes_.push_back(node);
        }
        nodes_.swap(spare_nodes_);
        head_ = live > 0 ? 0 : -1;
        tail_ = live - 1;
        for (std::int32_t d = delimiter_first_; d >= 0;
             d = delimiters_[static_cast<std::size_t>(d)].next) {
            Delimiter& del = delimiters_[static_cast<std::size_t>(d)];
            del.node = remap_[static_cast<std::size_t>(del.node)];
        }
        for (Bracket& b : brackets_) {
            b.node = remap_[static_cast<std::size_t>(b.node)];
        }

        remap_.assign(delimiters_.size(), -1);
        for (std::int32_t d = delimiter_first_; d >= 0;
             d = delimiters_[static_cast<std::size_t>(d)].next) {
            remap_[static_cast<std::size_t>(d)] = 0;
        }
        std::vector<Delimiter> kept;
        std::int32_t rank = -1;
        for (std::size_t i = 0; i < delimiters_.size(); ++i) {
            if (remap_[i] == 0) {
                ++rank;
                Delimiter d = delimiters_[i];
                d.prev = rank - 1;
                kept.push_back(d);
            }
            remap_[i] = rank;
        }
        for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
            kept[i].next = static_cast<std::int32_t>(i + 1);
        }
        if (!kept.empty()) {
            kept.back().next = -1;
        }
        auto bound = [&](std::int32_t b) {
            return b < 0 ? b : remap_[static_cast<std::size_t>(b)];
        };
        for (std::int32_t& b : openers_bottom_) {
            b = bound(b);
        }
        matched_through_ = bound(matched_through_);
        for (Bracket& b : brackets_) {
            b.delimiter_bottom = bound(b.delimiter_bottom);
        }
        delimiters_.swap(kept);
        delimiter_first_ = delimiters_.empty() ? -1 : 0;
        delimiter_top_ = static_cast<std::int32_t>(delimiters_.size()) - 1;
    }

    // Writes the stored nodes out from the head, at least one, until `out`
    // holds pause_after_ events; true when all are out and the list is empty.
    bool drain_some() {
        while (head_ >= 0) {
            const Node& node = nodes_[static_cast<std::size_t>(head_)];
            head_ = node.next;
            emit_node(node);
            if (head_ >= 0 && out_->size() >= pause_after_) {
                return false;
            }
        }
        nodes_.clear();
        tail_ = -1;
        draining_ = false;
        return true;
    }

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

} // namespace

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
