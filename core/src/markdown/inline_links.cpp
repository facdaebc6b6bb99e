// The inline phase: links, images, wiki links and footnote references (the
// bracket stack).
#include "markdown/inline_parser.h"

#include <algorithm>
#include <string>

namespace quillet::markdown::detail {

// Tries "[^label]" first and falls back to an ordinary opening bracket; the return value is where
// parsing goes on. For "[^n]" at 0 the scan stops at 3, the label is "n" and the node covers 0 to
// 4.
std::size_t InlineParser::handle_open_bracket(std::size_t pos) {
    std::size_t n = buf_.size();
    if (ctx_.options.footnotes && pos + 1 < n && buf_[pos + 1] == '^') {
        std::size_t i = pos + 2;
        while (i < n && i - pos < 1000 && buf_[i] != ']' && buf_[i] != '[' &&
               !is_space_or_tab(buf_[i]) && buf_[i] != '\n' && buf_[i] != '\0') {
            ++i;
        }
        // An empty label, or a scan stopped by a space, newline, NUL, "[" or the length limit, is
        // no footnote.
        if (i < n && buf_[i] == ']' && i > pos + 2) {
            std::string_view label = buf_.substr(pos + 2, i - pos - 2);
            // A label without a definition is not consumed: the "[" is pushed below and can still
            // open a link.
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

// A bracket closes (or fails) only at a "]" with every bracket above it
// gone, each of which took a "]" of its own: the brackets so deep that
// fewer "]" follow never close, stay text, and leave the stack, so that
// what precedes them can be written out. The "]" ahead are counted once
// and then only over the stretch parsed since.
void InlineParser::prune_brackets(std::size_t pos) {
    const char* data = buf_.data();
    if (closers_counted_to_ == npos) {
        closers_left_ = static_cast<std::size_t>(std::count(data + pos, data + buf_.size(), ']'));
    } else {
        // Only the stretch since the last count is scanned, so pos must not go backwards between
        // calls.
        closers_left_ -=
            static_cast<std::size_t>(std::count(data + closers_counted_to_, data + pos, ']'));
    }
    closers_counted_to_ = pos;
    // With 5 open brackets and 2 "]" left, the 3 oldest can never be reached. They sit at the
    // front of the stack, since each "]" takes the newest.
    if (closers_left_ < brackets_.size()) {
        std::size_t dead = brackets_.size() - closers_left_;
        brackets_.erase(brackets_.begin(), brackets_.begin() + static_cast<std::ptrdiff_t>(dead));
        // Erasing from the front shifts every index down, so the floor moves by the same number
        // and stops at 0.
        link_floor_ = link_floor_ > dead ? link_floor_ - dead : 0;
        settle();
    }
    // The threshold stays at least twice the number of brackets kept, so a stack that stays deep
    // is not pruned again for each bracket added.
    prune_at_ = std::max(kPruneAt, 2 * brackets_.size());
}

// A closed link makes every "[" before it inactive at once by raising link_floor_, because links
// do not nest. Image brackets ignore the floor, as an image's text may hold a link.
inline bool InlineParser::bracket_active(std::size_t index) const {
    return brackets_[index].image || index >= link_floor_;
}

// The floor must not exceed the stack size, or a "[" pushed later at a freed index would start out
// inactive.
inline void InlineParser::pop_bracket() {
    brackets_.pop_back();
    link_floor_ = std::min(link_floor_, brackets_.size());
}

// Called at the first "]" of a possible "]]". Nothing is changed before the last return of false,
// so the caller can go on to try the other link forms on the same brackets.
inline bool InlineParser::try_wiki_link(std::size_t pos) {
    std::size_t count = brackets_.size();
    if (count < 2 || pos + 1 >= buf_.size() || buf_[pos + 1] != ']') {
        return false;
    }
    const Bracket inner = brackets_[count - 1];
    const Bracket outer = brackets_[count - 2];
    // The two openers must touch: "[[" puts the inner one 1 after the outer, "![[" 2 after it.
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
    // Tested after the escaping backslash is dropped, so both "[[|x]]" and, in a table cell,
    // "[[\|x]]" are refused.
    if (dest.empty()) {
        return false;
    }
    flush(pos);
    std::size_t dest_start = inner.pos + 1;
    if (pipe != npos) {
        // The destination and the "|" are no part of the label.
        std::size_t label_start = dest_start + pipe + 1;
        // Cuts the list down to the label. In "[[page|label]]" at 0, label_start is 7: a text node
        // over 2 to 12 is trimmed to 7 to 12, and nodes ending by 7 go. This needs the flush
        // above, which puts the last of the text in the list.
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
        std::int32_t d = inner.delimiter_bottom >= 0
                             ? delimiters_[static_cast<std::size_t>(inner.delimiter_bottom)].next
                             : delimiter_first_;
        // Must run before process_emphasis, or a "*" in the destination could pair with one in the
        // label.
        while (d >= 0) {
            Delimiter& del = delimiters_[static_cast<std::size_t>(d)];
            std::int32_t next = del.next;
            if (nodes_[static_cast<std::size_t>(del.node)].bs < label_start) {
                remove_delimiter(d);
            }
            d = next;
        }
    }
    // Only delimiters above the bracket's bottom are matched, so emphasis opened before the link
    // cannot close inside it.
    process_emphasis(inner.delimiter_bottom);
    unlink(inner.node);
    // The outer bracket's node becomes the Start in place, which keeps its position ahead of the
    // label; the inner bracket's node is no longer needed.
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
    // In "[a [[b]] c](u)" one bracket remains and the floor becomes 1, so the outer "[" at index 0
    // can no longer form a link.
    if (!image) {
        link_floor_ = brackets_.size();
    }
    text_start_ = pos + 2;
    return true;
}

// Tries wiki, inline, then reference forms for the newest bracket. When none fits, the bracket is
// popped and pos + 1 returned with text_start_ untouched, so the "]" stays in the running text.
std::size_t InlineParser::handle_close_bracket(std::size_t pos) {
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
        // A failed scan is not final: "[foo](" can still be a shortcut reference to foo, with the
        // "(" left as text.
        end = scan_inline_link(buf_, after, dest, dest_at, title, title_at);
        if (end != npos) {
            resolved = true;
            dest = dest.empty() ? std::string_view{}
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
                // When bracket_after is set the text between the brackets cannot serve as a label,
                // which rules out the collapsed and shortcut forms but not a full reference.
                if (!opener.bracket_after) {
                    label = buf_.substr(content_start, pos - content_start);
                    have_label = true;
                    type = LinkType::Collapsed;
                    end = after + 2;
                }
            } else {
                std::size_t e = scan_link_label(buf_, after);
                if (e != npos) {
                    // e lies just past the "]". For "[a][bc]", after is 3 and e is 7, giving a
                    // label of 2 bytes, "bc".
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
            // References passed in by the options win over the document's own definitions. The
            // placeholder iterator is never compared, as a null outside is tested first.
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
    // Matches emphasis within the link text and drops what is left over, so an unmatched "*"
    // inside cannot pair with one after the link.
    process_emphasis(opener.delimiter_bottom);
    pop_bracket();
    // An image leaves the floor alone, so "[![a](b)](c)" still becomes a link around the image.
    if (!opener.image) {
        link_floor_ = brackets_.size();
    }
    text_start_ = end;
    return end;
}

} // namespace quillet::markdown::detail
