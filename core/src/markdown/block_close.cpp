// The block phase: closing a block (link reference definitions at the start
// of a paragraph, the ends of code blocks and lists) and turning paragraphs
// into tables and adding their rows.
#include "markdown/block_parser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quillet::markdown::detail {

namespace {

constexpr std::size_t kTablePaddingBase = 65536;

} // namespace

// Link reference definitions at the start of a paragraph; returns whether
// content remains.
template <class Offset> bool BlockParser<Offset>::resolve_definitions(std::int32_t index) {
    Block& p = b(index);
    std::uint32_t count = p.line_count - p.definition_lines;
    if (count == 0 || src_[lines_[p.line_first + p.definition_lines].start] != '[') {
        return count > 0;
    }
    std::string buffer;
    std::vector<Segment> segments;
    build_buffer(p.line_first + p.definition_lines, count, buffer, segments);
    std::uint32_t consumed = parse_definitions(buffer, segments);
    b(index).definition_lines += consumed;
    return consumed < count;
}

// Paragraph lines joined with '\n', leading white space already gone, the
// last line's trailing white space stripped.
template <class Offset>
inline void BlockParser<Offset>::build_buffer(std::uint32_t first, std::uint32_t count,
                                              std::string& buffer,
                                              std::vector<Segment>& segments) const {
    buffer.clear();
    segments.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Line& line = lines_[first + i];
        std::size_t s = line.start;
        std::size_t e = line.end;
        while (s < e && is_space_or_tab(src_[s])) {
            ++s;
        }
        if (i + 1 == count) {
            while (e > s && is_space_or_tab(src_[e - 1])) {
                --e;
            }
        }
        if (i > 0) {
            buffer.push_back('\n');
        }
        segments.push_back(Segment{buffer.size(), s, e - s, line.eol_end});
        buffer.append(src_.substr(s, e - s));
    }
}

// Buffer bytes [bs, be) as a view that outlives the buffer: into the
// source when they lie within one line, else copied into the arena.
template <class Offset>
inline std::string_view BlockParser<Offset>::stable(std::string_view buffer,
                                                    const std::vector<Segment>& segments,
                                                    std::size_t bs, std::size_t be) {
    if (be <= bs) {
        return {};
    }
    // The last segment starting at or before bs: the only one that can
    // hold the range (a paragraph of many definitions has many lines).
    auto after =
        std::upper_bound(segments.begin(), segments.end(), bs,
                         [](std::size_t offset, const Segment& s) { return offset < s.offset; });
    if (after != segments.begin()) {
        const Segment& s = *(after - 1);
        if (be <= s.offset + s.length) {
            return src_.substr(s.source + (bs - s.offset), be - bs);
        }
    }
    return ctx_.arena.store(std::string(buffer.substr(bs, be - bs)));
}

template <class Offset>
inline std::uint32_t BlockParser<Offset>::parse_definitions(std::string_view buf,
                                                            const std::vector<Segment>& segments) {
    std::size_t pos = 0;
    std::size_t n = buf.size();
    std::uint32_t lines = 0;
    auto skip_spaces = [&](std::size_t i) {
        while (i < n && is_space_or_tab(buf[i])) {
            ++i;
        }
        return i;
    };
    auto skip_spnl = [&](std::size_t i, bool& newline) {
        i = skip_spaces(i);
        newline = false;
        if (i < n && buf[i] == '\n') {
            newline = true;
            i = skip_spaces(i + 1);
        }
        return i;
    };
    while (pos < n && buf[pos] == '[') {
        std::size_t label_end = scan_link_label(buf, pos);
        if (label_end == npos || label_end >= n || buf[label_end] != ':') {
            break;
        }
        std::string_view label = buf.substr(pos + 1, label_end - pos - 2);
        bool nl = false;
        std::size_t i = skip_spnl(label_end + 1, nl);
        std::string_view dest;
        std::size_t dest_end = scan_link_destination(buf, i, dest);
        if (dest_end == npos || (dest.empty() && buf[i] != '<')) {
            break;
        }
        std::size_t dest_at = i + (buf[i] == '<' ? 1 : 0);
        // An optional title, separated by white space, then the line end.
        std::size_t after_dest = dest_end;
        std::size_t j = skip_spnl(after_dest, nl);
        std::string_view title;
        std::size_t title_at = 0;
        std::size_t end = npos;
        if (j > after_dest && j < n) {
            std::size_t t = scan_link_title(buf, j, title);
            if (t != npos) {
                std::size_t k = skip_spaces(t);
                if (k >= n || buf[k] == '\n') {
                    end = k;
                    title_at = j + 1;
                }
            }
        }
        if (end == npos) {
            title = {};
            std::size_t k = skip_spaces(after_dest);
            if (k < n && buf[k] != '\n') {
                break;
            }
            end = k;
        }
        std::string key = normalize_label(label);
        if (!ctx_.definitions.contains(key)) {
            LinkDefinition def;
            def.destination =
                unescape_view(stable(buf, segments, dest_at, dest_at + dest.size()), ctx_.arena);
            def.title =
                title.empty()
                    ? std::string_view{}
                    : unescape_view(stable(buf, segments, title_at, title_at + title.size()),
                                    ctx_.arena);
            ctx_.definitions.emplace(std::move(key), def);
        }
        lines += static_cast<std::uint32_t>(
            std::count(buf.begin() + static_cast<std::ptrdiff_t>(pos),
                       buf.begin() + static_cast<std::ptrdiff_t>(std::min(end, n)), '\n'));
        lines += 1;
        pos = end < n ? end + 1 : n;
    }
    return lines;
}

// A paragraph's definitions are read; one of nothing else is gone.
template <class Offset> inline void BlockParser<Offset>::close_paragraph(std::int32_t index) {
    bool content = resolve_definitions(index);
    Block& p = b(index);
    if (!content) {
        // Definitions are blocks too when a list's looseness is
        // counted: inside an item the paragraph stays linked until
        // its list is finalized.
        if (b(p.parent).type == BlockType::Item) {
            p.removed = true;
        } else {
            unlink(index);
        }
        return;
    }
    const Line& first = lines_[p.line_first + p.definition_lines];
    std::size_t s = first.start;
    while (s < first.end && is_space_or_tab(src_[s])) {
        ++s;
    }
    p.start = s;
    p.end = lines_[p.line_first + p.line_count - 1].eol_end;
}

template <class Offset> inline void BlockParser<Offset>::close_code_block(Block& block) {
    if (block.fenced) {
        if (!block.fence_closed) {
            block.end = block.line_count > 0
                            ? lines_[block.line_first + block.line_count - 1].eol_end
                            : block.own_end;
        }
    } else {
        // Trailing blank lines are no part of an indented code block.
        while (block.line_count > 0) {
            const Line& last = lines_[block.line_first + block.line_count - 1];
            bool blank = true;
            for (std::size_t i = last.start; i < last.end; ++i) {
                if (!is_space_or_tab(src_[i])) {
                    blank = false;
                    break;
                }
            }
            if (!blank) {
                break;
            }
            block.line_count--;
        }
        block.end = block.line_count > 0 ? lines_[block.line_first + block.line_count - 1].eol_end
                                         : block.own_end;
    }
}

// A list is tight unless a blank line stands between its items or their
// children; paragraphs of nothing but definitions leave its items.
template <class Offset> inline void BlockParser<Offset>::close_list(std::int32_t index) {
    Block& block = b(index);
    bool tight = true;
    for (std::int32_t item = block.first; item >= 0 && tight; item = b(item).next) {
        if (b(item).last_line_blank && b(item).next >= 0) {
            tight = false;
            break;
        }
        for (std::int32_t sub = b(item).first; sub >= 0; sub = b(sub).next) {
            if ((b(item).next >= 0 || b(sub).next >= 0) && ends_with_blank_line(sub)) {
                tight = false;
                break;
            }
        }
    }
    for (std::int32_t item = block.first; item >= 0; item = b(item).next) {
        for (std::int32_t sub = b(item).first; sub >= 0;) {
            std::int32_t next = b(sub).next;
            if (b(sub).removed) {
                unlink(sub);
            }
            sub = next;
        }
    }
    Block& list = b(index);
    list.tight = tight;
    list.end = list.last >= 0 ? b(list.last).end : list.own_end;
}

template <class Offset> std::int32_t BlockParser<Offset>::finalize(std::int32_t index) {
    Block& block = b(index);
    block.open = false;
    switch (block.type) {
    case BlockType::Paragraph:
        close_paragraph(index);
        break;
    case BlockType::Heading:
        if (block.setext) {
            const Line& first = lines_[block.line_first + block.definition_lines];
            std::size_t s = first.start;
            while (s < first.end && is_space_or_tab(src_[s])) {
                ++s;
            }
            block.start = s;
        }
        break;
    case BlockType::ThematicBreak:
        break;
    case BlockType::CodeBlock:
        close_code_block(block);
        break;
    case BlockType::HtmlBlock:
    case BlockType::Table:
        block.end = block.line_count > 0 ? lines_[block.line_first + block.line_count - 1].eol_end
                                         : block.own_end;
        break;
    case BlockType::Metadata:
        break;
    case BlockType::List:
        close_list(index);
        break;
    case BlockType::Document:
        break;
    case BlockType::BlockQuote:
    case BlockType::Item:
    case BlockType::FootnoteDefinition: {
        std::int32_t last = block.last;
        while (last >= 0 && b(last).removed) {
            last = b(last).prev;
        }
        Block& container = b(index);
        container.end = last >= 0 ? std::max(container.own_end, b(last).end) : container.own_end;
        break;
    }
    }
    return b(index).parent;
}

template <class Offset> inline bool BlockParser<Offset>::ends_with_blank_line(std::int32_t index) {
    while (index >= 0) {
        const Block& block = b(index);
        if (block.last_line_blank) {
            return true;
        }
        if (block.type == BlockType::List || block.type == BlockType::Item) {
            index = block.last;
        } else {
            return false;
        }
    }
    return false;
}

// Whether the line is a row of the table: one of some cells (a lone "|"
// has none). Short rows are filled up with empty cells. Their number over the whole
// text is bounded (a constant plus twice the bytes of all table rows), so
// that a wide header over many short rows cannot make the output grow
// faster than the input; past the bound a table ends.
template <class Offset> bool BlockParser<Offset>::table_row_fits(std::int32_t table) {
    const Block& t = b(table);
    std::size_t cells = count_cells(first_nonspace_, line_end_);
    if (cells == 0) {
        return false;
    }
    std::size_t padding = cells < t.columns.count ? t.columns.count - cells : 0;
    table_row_bytes_ += eol_end_ - line_start_;
    if (table_padding_ + padding > kTablePaddingBase + 2 * table_row_bytes_) {
        return false;
    }
    table_padding_ += padding;
    return true;
}

// Turns the paragraph's last line into a table header when its cell count
// matches the delimiter row.
template <class Offset>
bool BlockParser<Offset>::try_table(std::int32_t paragraph, const std::vector<Alignment>& aligns) {
    Block& p = b(paragraph);
    if (p.line_count <= p.definition_lines) {
        return false;
    }
    const Line& header = lines_[p.line_first + p.line_count - 1];
    if (count_cells(header.start, header.end) != aligns.size()) {
        return false;
    }
    std::int32_t table;
    if (p.line_count - p.definition_lines == 1 && p.definition_lines == 0) {
        table = paragraph;
        p.type = BlockType::Table;
        p.start = header.start;
    } else {
        std::size_t head_start = header.start;
        p.line_count--;
        std::int32_t parent = p.parent;
        finalize(paragraph);
        table = add_child(parent, BlockType::Table, head_start);
        b(table).line_first = static_cast<Offset>(lines_.size() - 1);
        b(table).line_count = 1;
    }
    Block& t = b(table);
    t.columns.first = static_cast<std::uint32_t>(alignments_.size());
    t.columns.count = static_cast<std::uint32_t>(aligns.size());
    alignments_.insert(alignments_.end(), aligns.begin(), aligns.end());
    offset_ = first_nonspace_;
    partially_consumed_tab_ = false;
    add_line(table);
    tip_ = table;
    return true;
}

template <class Offset>
inline std::size_t BlockParser<Offset>::count_cells(std::size_t s, std::size_t e) const {
    return for_each_table_cell(src_.substr(s, e - s), [](std::size_t, std::size_t) {});
}

template bool BlockParser<std::uint32_t>::resolve_definitions(std::int32_t index);
template bool BlockParser<std::uint64_t>::resolve_definitions(std::int32_t index);
template std::uint32_t
BlockParser<std::uint32_t>::parse_definitions(std::string_view buf,
                                              const std::vector<Segment>& segments);
template std::uint32_t
BlockParser<std::uint64_t>::parse_definitions(std::string_view buf,
                                              const std::vector<Segment>& segments);
template std::int32_t BlockParser<std::uint32_t>::finalize(std::int32_t index);
template std::int32_t BlockParser<std::uint64_t>::finalize(std::int32_t index);
template bool BlockParser<std::uint32_t>::table_row_fits(std::int32_t table);
template bool BlockParser<std::uint64_t>::table_row_fits(std::int32_t table);
template bool BlockParser<std::uint32_t>::try_table(std::int32_t paragraph,
                                                    const std::vector<Alignment>& aligns);
template bool BlockParser<std::uint64_t>::try_table(std::int32_t paragraph,
                                                    const std::vector<Alignment>& aligns);

} // namespace quillet::markdown::detail
