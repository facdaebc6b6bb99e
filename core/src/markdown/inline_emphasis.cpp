// The inline phase: emphasis and strikethrough (the delimiter stack with
// openers-bottom bookkeeping), and writing out what is settled.
#include "markdown/inline_parser.h"

#include <algorithm>
#include <string>

namespace quillet::markdown::detail {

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
