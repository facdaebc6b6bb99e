// The inline phase: emphasis and strikethrough (the delimiter stack with
// openers-bottom bookkeeping), and writing out what is settled.
#include "markdown/inline_parser.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quillet::markdown::detail {

void InlineParser::remove_delimiter(std::int32_t index) {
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

std::size_t InlineParser::handle_delimiters(std::size_t pos) {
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

// Whether the run of `c` at [pos, end) may open and may close emphasis.
InlineParser::Flanks InlineParser::flanks(char c, std::size_t pos, std::size_t end) const {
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
std::size_t InlineParser::last_closer_end(char c) {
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
void InlineParser::process_emphasis(std::int32_t bottom) {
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
void InlineParser::match_new_closers() {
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
void InlineParser::match_closers(std::int32_t closer, Bounds& openers_bottom) {
    while (closer >= 0) {
        Delimiter& c = delimiters_[static_cast<std::size_t>(closer)];
        if (!c.can_close) {
            closer = c.next;
            continue;
        }
        std::size_t slot = static_cast<std::size_t>(kind_index(c.c) * 6) +
                           (c.c == '~' ? c.length % 3 : c.original % 3) * 2 + (c.can_open ? 1 : 0);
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
            std::uint32_t use = c.c == '~' ? c.length : ((c.length >= 2 && o.length >= 2) ? 2 : 1);
            Node& onode = nodes_[static_cast<std::size_t>(o.node)];
            onode.be -= use;
            o.length -= use;
            std::uint32_t range_start = onode.be;
            Node& cnode = nodes_[static_cast<std::size_t>(c.node)];
            std::uint32_t range_end = cnode.bs + use;
            cnode.bs += use;
            c.length -= use;
            Tag tag = c.c == '~' ? Tag::Strikethrough : (use == 2 ? Tag::Strong : Tag::Emphasis);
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
void InlineParser::settle() {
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
void InlineParser::release() {
    std::int32_t pin =
        delimiter_first_ >= 0 ? delimiters_[static_cast<std::size_t>(delimiter_first_)].node : -1;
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
void InlineParser::compact() {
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
    auto bound = [&](std::int32_t b) { return b < 0 ? b : remap_[static_cast<std::size_t>(b)]; };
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
bool InlineParser::drain_some() {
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

} // namespace quillet::markdown::detail
