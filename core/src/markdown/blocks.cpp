// The block phase of the Markdown parser, line by line: match open
// containers, open new blocks, lazy continuation, add the rest of the line.
#include "markdown/block_tree.h"
#include "markdown/internal.h"
#include "markdown/line_breaks.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quillet::markdown {

using namespace detail;

namespace {

constexpr int kTabStop = 4;
constexpr int kCodeIndent = 4;
constexpr std::size_t kTablePaddingBase = 65536;
// A pausing parse pauses once all its top-level blocks are closed and the
// tree holds more blocks than this: few enough that the tree stays small
// and warm, enough that each pause and restart costs little per block.
constexpr std::size_t kPauseAfterBlocks = 64;

// First characters (after indentation) of every block start and of table
// delimiter rows; a line starting otherwise only continues or opens a paragraph.
constexpr std::array<bool, 256> kMayStartBlock = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("->#`~<=*_[+|:0123456789")) {
        table[c] = true;
    }
    return table;
}();

bool can_contain(BlockType parent, BlockType child) {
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

constexpr std::array<std::string_view, 62> kBlockTags = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "search",   "section",  "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul",
};

constexpr bool iequals(std::string_view a, std::string_view b) {
    return util::equals_ascii_ci(a, b);
}

bool icontains(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) {
        return false;
    }
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (hay[i] == '<' && iequals(hay.substr(i, needle.size()), needle)) {
            return true;
        }
    }
    return false;
}

template <class Offset> class BlockParser final : public BlockPhase<Offset> {
public:
    using Block = BlockRecord<Offset>;
    using Line = LineRecord<Offset>;

    BlockParser(Context& ctx, Tree<Offset>& tree)
        : ctx_(ctx), src_(ctx.source), blocks_(tree.blocks), lines_(tree.lines),
          alignments_(tree.alignments) {
        tree.clear();
        Block root;
        root.type = BlockType::Document;
        blocks_.push_back(root);
    }

    bool advance(bool pausing) override {
        const std::size_t n = src_.size();
        while (pos_ < n) {
            const std::size_t end = find_line_break(src_, pos_);
            const std::size_t eol = skip_line_break(src_, end);
            process_line(pos_, end, eol);
            ++line_number_;
            pos_ = eol;
            if (pausing && tip_ == 0 && blocks_.size() > kPauseAfterBlocks) {
                return true;
            }
        }
        while (tip_ != 0) {
            tip_ = finalize(tip_);
        }
        finalize(0);
        return false;
    }

    void forget_closed_blocks() override {
        Block root = b(0);
        root.first = root.last = -1;
        blocks_.clear();
        lines_.clear();
        alignments_.clear();
        blocks_.push_back(root);
    }

private:
    Block& b(std::int32_t i) { return blocks_[static_cast<std::size_t>(i)]; }

    char peek(std::size_t pos) const { return pos < line_end_ ? src_[pos] : '\n'; }

    // The first non-space at or after the offset. The one found for an
    // earlier offset of the line still holds while it lies ahead or at the
    // offset (its column counts from the line start): each of a deep line's
    // containers asks in turn, and scanning the indentation again for each
    // would make a line's cost its depth times its length.
    void find_first_nonspace() {
        if (first_nonspace_ >= offset_) {
            indent_ = first_nonspace_column_ - column_;
            return;
        }
        scan_first_nonspace();
    }

    // Scans from the offset; each line starts with a scan.
    void scan_first_nonspace() {
        std::size_t i = offset_;
        int col = column_;
        int chars_to_tab = kTabStop - (column_ % kTabStop);
        while (i < line_end_) {
            char c = src_[i];
            if (c == ' ') {
                ++i;
                ++col;
                if (--chars_to_tab == 0) {
                    chars_to_tab = kTabStop;
                }
            } else if (c == '\t') {
                ++i;
                col += chars_to_tab;
                chars_to_tab = kTabStop;
            } else {
                break;
            }
        }
        first_nonspace_ = i;
        first_nonspace_column_ = col;
        indent_ = first_nonspace_column_ - column_;
        blank_ = i >= line_end_;
    }

    void advance_offset(std::size_t count, bool columns) {
        while (count > 0 && offset_ < line_end_) {
            char c = src_[offset_];
            if (c == '\t') {
                int chars_to_tab = kTabStop - (column_ % kTabStop);
                if (columns) {
                    partially_consumed_tab_ = static_cast<std::size_t>(chars_to_tab) > count;
                    std::size_t advance = std::min(count, static_cast<std::size_t>(chars_to_tab));
                    column_ += static_cast<int>(advance);
                    offset_ += partially_consumed_tab_ ? 0 : 1;
                    count -= advance;
                } else {
                    partially_consumed_tab_ = false;
                    column_ += chars_to_tab;
                    offset_ += 1;
                    count -= 1;
                }
            } else {
                partially_consumed_tab_ = false;
                offset_ += 1;
                column_ += 1;
                count -= 1;
            }
        }
    }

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
        block.line_first = static_cast<Offset>(lines_.size());
        block.prev = prev;
        Block& p = b(parent);
        if (p.last >= 0) {
            Block& last = b(p.last);
            last.next = index;
            p.kept_before_last = p.kept_before_last || !last.removed;
        } else {
            p.first = index;
        }
        p.last = index;
        return index;
    }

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
        if (partially_consumed_tab_) {
            line.start += 1;
            line.pad = static_cast<std::uint8_t>(kTabStop - (column_ % kTabStop));
        }
        lines_.push_back(line);
        b(block).line_count++;
    }

    void close_unmatched(std::int32_t last_matched) {
        while (tip_ != last_matched && tip_ > 0) {
            tip_ = finalize(tip_);
        }
    }

    // Link reference definitions at the start of a paragraph; returns whether
    // content remains.
    bool resolve_definitions(std::int32_t index) {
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
    void build_buffer(std::uint32_t first, std::uint32_t count, std::string& buffer,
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
    std::string_view stable(std::string_view buffer, const std::vector<Segment>& segments,
                            std::size_t bs, std::size_t be) {
        if (be <= bs) {
            return {};
        }
        // The last segment starting at or before bs: the only one that can
        // hold the range (a paragraph of many definitions has many lines).
        auto after = std::upper_bound(
            segments.begin(), segments.end(), bs,
            [](std::size_t offset, const Segment& s) { return offset < s.offset; });
        if (after != segments.begin()) {
            const Segment& s = *(after - 1);
            if (be <= s.offset + s.length) {
                return src_.substr(s.source + (bs - s.offset), be - bs);
            }
        }
        return ctx_.arena.store(std::string(buffer.substr(bs, be - bs)));
    }

    std::uint32_t parse_definitions(std::string_view buf, const std::vector<Segment>& segments) {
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
                def.destination = unescape_view(
                    stable(buf, segments, dest_at, dest_at + dest.size()), ctx_.arena);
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

    std::int32_t finalize(std::int32_t index) {
        Block& block = b(index);
        block.open = false;
        switch (block.type) {
        case BlockType::Paragraph: {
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
                break;
            }
            const Line& first = lines_[p.line_first + p.definition_lines];
            std::size_t s = first.start;
            while (s < first.end && is_space_or_tab(src_[s])) {
                ++s;
            }
            p.start = s;
            p.end = lines_[p.line_first + p.line_count - 1].eol_end;
            break;
        }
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
                block.end = block.line_count > 0
                                ? lines_[block.line_first + block.line_count - 1].eol_end
                                : block.own_end;
            }
            break;
        case BlockType::HtmlBlock:
        case BlockType::Table:
            block.end = block.line_count > 0
                            ? lines_[block.line_first + block.line_count - 1].eol_end
                            : block.own_end;
            break;
        case BlockType::Metadata:
            break;
        case BlockType::List: {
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
            break;
        }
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
            container.end =
                last >= 0 ? std::max(container.own_end, b(last).end) : container.own_end;
            break;
        }
        }
        return b(index).parent;
    }

    // Whether a container holds a child that is no removed paragraph (those
    // of definitions stay linked in an item until its list is finalized).
    bool has_kept_child(const Block& block) {
        return block.last >= 0 && (!b(block.last).removed || block.kept_before_last);
    }

    bool ends_with_blank_line(std::int32_t index) {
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

    // --- Block start scanners -------------------------------------------

    int scan_atx_heading(std::size_t pos) const {
        int level = 0;
        while (pos < line_end_ && src_[pos] == '#' && level < 7) {
            ++pos;
            ++level;
        }
        if (level == 0 || level > 6) {
            return 0;
        }
        return (pos >= line_end_ || is_space_or_tab(src_[pos])) ? level : 0;
    }

    std::size_t scan_thematic_break(std::size_t pos) {
        char c = peek(pos);
        if (c != '*' && c != '-' && c != '_') {
            return 0;
        }
        // A line like "- - - - x" is tried at each nested marker; remember
        // where the last try failed so that each byte is scanned once.
        if (break_line_ == line_start_ && break_char_ == c && pos >= break_from_ &&
            pos < break_fail_) {
            return 0;
        }
        int count = 0;
        for (std::size_t i = pos; i < line_end_; ++i) {
            if (src_[i] == c) {
                ++count;
            } else if (!is_space_or_tab(src_[i])) {
                break_line_ = line_start_;
                break_char_ = c;
                break_from_ = pos;
                break_fail_ = i;
                return 0;
            }
        }
        return count >= 3 ? line_end_ - pos : 0;
    }

    int scan_setext_underline(std::size_t pos) const {
        char c = peek(pos);
        if (c != '=' && c != '-') {
            return 0;
        }
        std::size_t i = pos;
        while (i < line_end_ && src_[i] == c) {
            ++i;
        }
        while (i < line_end_ && is_space_or_tab(src_[i])) {
            ++i;
        }
        if (i < line_end_) {
            return 0;
        }
        return c == '=' ? 1 : 2;
    }

    // Length of an opening code fence at pos, or 0.
    std::size_t scan_open_fence(std::size_t pos) const {
        char c = peek(pos);
        if (c != '`' && c != '~') {
            return 0;
        }
        std::size_t i = pos;
        while (i < line_end_ && src_[i] == c) {
            ++i;
        }
        std::size_t length = i - pos;
        if (length < 3) {
            return 0;
        }
        if (c == '`' && src_.substr(i, line_end_ - i).find('`') != std::string_view::npos) {
            return 0;
        }
        return length;
    }

    bool scan_close_fence(std::size_t pos, char c, std::size_t min_length) const {
        std::size_t i = pos;
        while (i < line_end_ && src_[i] == c) {
            ++i;
        }
        if (i - pos < min_length) {
            return false;
        }
        while (i < line_end_ && is_space_or_tab(src_[i])) {
            ++i;
        }
        return i >= line_end_;
    }

    // HTML block start condition (1-7) at pos, or 0.
    int scan_html_start(std::size_t pos, bool can_interrupt_paragraph_only) const {
        std::string_view line = src_.substr(pos, line_end_ - pos);
        if (line.size() < 2 || line[0] != '<') {
            return 0;
        }
        auto tag_end_ok = [&](std::size_t i) {
            return i >= line.size() || is_space_or_tab(line[i]) || line[i] == '>' ||
                   (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '>');
        };
        for (std::string_view name : {"script", "pre", "style", "textarea"}) {
            if (line.size() >= 1 + name.size() && iequals(line.substr(1, name.size()), name)) {
                std::size_t i = 1 + name.size();
                if (i >= line.size() || is_space_or_tab(line[i]) || line[i] == '>') {
                    return 1;
                }
            }
        }
        if (line.starts_with("<!--")) {
            return 2;
        }
        if (line.starts_with("<?")) {
            return 3;
        }
        if (line.size() >= 3 && line[1] == '!' && is_alpha(line[2])) {
            return 4;
        }
        if (line.starts_with("<![CDATA[")) {
            return 5;
        }
        std::size_t i = 1;
        if (line[i] == '/') {
            ++i;
        }
        std::size_t name_start = i;
        while (i < line.size() && is_alnum(line[i])) {
            ++i;
        }
        if (i > name_start && tag_end_ok(i)) {
            std::string_view name = line.substr(name_start, i - name_start);
            for (std::string_view tag : kBlockTags) {
                if (iequals(name, tag)) {
                    return 6;
                }
            }
        }
        if (can_interrupt_paragraph_only) {
            return 0;
        }
        std::size_t end = scan_html_tag(line, 0);
        if (end == npos) {
            return 0;
        }
        if (line[1] != '/') {
            std::size_t k = 1;
            while (k < line.size() && (is_alnum(line[k]) || line[k] == '-')) {
                ++k;
            }
            std::string_view name = line.substr(1, k - 1);
            if (iequals(name, "script") || iequals(name, "style") || iequals(name, "pre") ||
                iequals(name, "textarea")) {
                return 0;
            }
        }
        for (std::size_t k = end; k < line.size(); ++k) {
            if (!is_space_or_tab(line[k])) {
                return 0;
            }
        }
        return 7;
    }

    bool html_block_ends(int type, std::string_view line) const {
        switch (type) {
        case 1:
            return icontains(line, "</script>") || icontains(line, "</pre>") ||
                   icontains(line, "</style>") || icontains(line, "</textarea>");
        case 2:
            return line.find("-->") != std::string_view::npos;
        case 3:
            return line.find("?>") != std::string_view::npos;
        case 4:
            return line.find('>') != std::string_view::npos;
        case 5:
            return line.find("]]>") != std::string_view::npos;
        default:
            return false;
        }
    }

    struct ListMarker {
        std::size_t length = 0;
        bool ordered = false;
        char marker = 0;
        std::uint64_t start = 0;
    };

    bool scan_list_marker(std::size_t pos, bool interrupts_paragraph, ListMarker& out) const {
        char c = peek(pos);
        std::size_t i = pos;
        if (c == '*' || c == '+' || c == '-') {
            ++i;
            out.ordered = false;
            out.marker = c;
        } else if (is_digit(c)) {
            std::uint64_t value = 0;
            while (i < line_end_ && is_digit(src_[i]) && i - pos < 9) {
                value = value * 10 + static_cast<std::uint64_t>(src_[i] - '0');
                ++i;
            }
            if (i >= line_end_ || (src_[i] != '.' && src_[i] != ')')) {
                return false;
            }
            out.marker = src_[i];
            ++i;
            out.ordered = true;
            out.start = value;
            if (interrupts_paragraph && value != 1) {
                return false;
            }
        } else {
            return false;
        }
        if (i < line_end_ && !is_space_or_tab(src_[i])) {
            return false;
        }
        if (interrupts_paragraph) {
            std::size_t k = i;
            while (k < line_end_ && is_space_or_tab(src_[k])) {
                ++k;
            }
            if (k >= line_end_) {
                return false;
            }
        }
        out.length = i - pos;
        return true;
    }

    // "---" line for metadata fences; "..." too for closing.
    bool is_metadata_fence(std::size_t start, std::size_t end, bool closing) const {
        if (end - start < 3) {
            return false;
        }
        std::string_view head = src_.substr(start, 3);
        if (head != "---" && !(closing && head == "...")) {
            return false;
        }
        for (std::size_t i = start + 3; i < end; ++i) {
            if (!is_space_or_tab(src_[i])) {
                return false;
            }
        }
        return true;
    }

    // Line end (content end) of the line starting at pos.
    std::size_t content_end(std::size_t pos) const {
        while (pos < src_.size() && src_[pos] != '\n' && src_[pos] != '\r') {
            ++pos;
        }
        return pos;
    }

    std::size_t next_line(std::size_t end) const {
        if (end >= src_.size()) {
            return end;
        }
        return end +
               ((src_[end] == '\r' && end + 1 < src_.size() && src_[end + 1] == '\n') ? 2 : 1);
    }

    // Whether a metadata block can open on the current line: the next line is
    // not blank and a closing fence follows.
    bool metadata_can_open() {
        std::size_t next = eol_end_;
        if (next >= src_.size()) {
            return false;
        }
        std::size_t next_end = content_end(next);
        bool blank = true;
        for (std::size_t i = next; i < next_end; ++i) {
            if (!is_space_or_tab(src_[i])) {
                blank = false;
                break;
            }
        }
        if (blank || is_metadata_fence(next, next_end, true)) {
            return false; // never empty
        }
        next = next_line(next_end);
        // The first closing fence at or after the second line after this one;
        // the answer of the last search is reused while it still applies.
        if (!(closer_search_from_ != npos && closer_search_from_ <= next &&
              (closer_found_ == npos || closer_found_ >= next))) {
            closer_search_from_ = next;
            closer_found_ = npos;
            std::size_t pos = next;
            while (pos < src_.size()) {
                std::size_t e = content_end(pos);
                if (is_metadata_fence(pos, e, true)) {
                    closer_found_ = pos;
                    break;
                }
                pos = next_line(e);
            }
        }
        return closer_found_ != npos;
    }

    // Delimiter row of a table; fills alignments.
    bool scan_delimiter_row(std::size_t pos, std::vector<Alignment>& aligns) const {
        std::size_t i = pos;
        std::size_t e = line_end_;
        while (e > i && is_space_or_tab(src_[e - 1])) {
            --e;
        }
        bool pipe = false;
        if (i < e && src_[i] == '|') {
            pipe = true;
            ++i;
        }
        aligns.clear();
        while (i < e) {
            while (i < e && is_space_or_tab(src_[i])) {
                ++i;
            }
            bool left = false;
            bool right = false;
            if (i < e && src_[i] == ':') {
                left = true;
                ++i;
            }
            std::size_t dashes = 0;
            while (i < e && src_[i] == '-') {
                ++dashes;
                ++i;
            }
            if (i < e && src_[i] == ':') {
                right = true;
                ++i;
            }
            while (i < e && is_space_or_tab(src_[i])) {
                ++i;
            }
            if (dashes == 0) {
                return false;
            }
            aligns.push_back(left && right ? Alignment::Center
                             : left        ? Alignment::Left
                             : right       ? Alignment::Right
                                           : Alignment::None);
            if (i < e) {
                if (src_[i] != '|') {
                    return false;
                }
                pipe = true;
                ++i;
            }
        }
        return !aligns.empty() && (pipe || aligns.size() > 1);
    }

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

    // One line, in the three phases of the block parse (each inlined here:
    // a short line costs little more than the calls would).
    [[gnu::always_inline]] void process_line(std::size_t line_start, std::size_t line_end,
                                             std::size_t eol_end) {
        line_start_ = line_start;
        line_end_ = line_end;
        eol_end_ = eol_end;
        offset_ = line_start;
        column_ = 0;
        partially_consumed_tab_ = false;
        scan_first_nonspace();
        LineState state;
        if (!match_open_containers(state)) {
            return;
        }
        state.last_matched = state.container;
        // The line may continue the open paragraph lazily: then only blocks
        // that can interrupt a paragraph start here.
        state.maybe_lazy = b(tip_).type == BlockType::Paragraph;
        open_new_blocks(state);
        add_rest_of_line(state);
        previous_line_blank_ = is_blank_line(line_start_, line_end_);
    }

    // Phase 1: follows the line into the open blocks it continues, innermost
    // last, consuming their markers and indentation. False when the line
    // closed a fenced code or metadata block and nothing else is on it.
    [[gnu::always_inline]] bool match_open_containers(LineState& state) {
        std::int32_t& container = state.container;
        while (b(container).last >= 0 && b(b(container).last).open) {
            std::int32_t child = b(container).last;
            find_first_nonspace();
            Block& block = b(child);
            bool matched = true;
            switch (block.type) {
            case BlockType::BlockQuote:
                if (indent_ < kCodeIndent && peek(first_nonspace_) == '>') {
                    advance_offset(first_nonspace_ + 1 - offset_, false);
                    if (is_space_or_tab(peek(offset_))) {
                        advance_offset(1, true);
                    }
                    block.own_end = eol_end_;
                } else {
                    matched = false;
                }
                break;
            case BlockType::Item:
                if (indent_ >= block.marker_offset + block.padding) {
                    advance_offset(static_cast<std::size_t>(block.marker_offset + block.padding),
                                   true);
                } else if (blank_ && has_kept_child(block)) {
                    advance_offset(first_nonspace_ - offset_, false);
                } else {
                    matched = false;
                }
                break;
            case BlockType::FootnoteDefinition:
                if (indent_ >= kCodeIndent) {
                    advance_offset(kCodeIndent, true);
                } else if (blank_) {
                    advance_offset(first_nonspace_ - offset_, false);
                } else {
                    matched = false;
                }
                break;
            case BlockType::CodeBlock:
                if (block.fenced) {
                    if (indent_ < kCodeIndent && peek(first_nonspace_) == block.marker &&
                        scan_close_fence(first_nonspace_, block.marker, block.fence.length)) {
                        block.fence_closed = true;
                        block.end = eol_end_;
                        tip_ = finalize(child);
                        return false;
                    }
                    int skip = block.fence_offset;
                    while (skip > 0 && is_space_or_tab(peek(offset_))) {
                        advance_offset(1, true);
                        --skip;
                    }
                } else if (indent_ >= kCodeIndent) {
                    advance_offset(kCodeIndent, true);
                } else if (blank_) {
                    advance_offset(first_nonspace_ - offset_, false);
                } else {
                    matched = false;
                }
                break;
            case BlockType::Metadata:
                if (is_metadata_fence(line_start_, line_end_, true)) {
                    block.end = eol_end_;
                    tip_ = finalize(child);
                    return false;
                }
                break;
            case BlockType::HtmlBlock:
                if (block.html_type >= 6 && blank_) {
                    matched = false;
                }
                break;
            case BlockType::Paragraph:
            case BlockType::Table:
                if (blank_) {
                    matched = false;
                }
                break;
            case BlockType::List:
                break;
            default:
                matched = false;
                break;
            }
            if (!matched) {
                break;
            }
            container = child;
        }

        return true;
    }

    // The first block a line opens closes the open blocks it did not continue.
    std::int32_t open_child(LineState& state, BlockType type, std::size_t start) {
        if (!state.unmatched_closed) {
            close_unmatched(state.last_matched);
            state.unmatched_closed = true;
        }
        std::int32_t child = add_child(state.container, type, start);
        tip_ = child;
        return child;
    }

    // Phase 2: the block starts on the rest of the line, each opened inside
    // the last, until a block that holds lines or plain text.
    [[gnu::always_inline]] void open_new_blocks(LineState& state) {
        std::int32_t& container = state.container;
        std::int32_t& last_matched = state.last_matched;
        bool& maybe_lazy = state.maybe_lazy;
        bool& line_consumed = state.consumed;
        while (b(container).type != BlockType::CodeBlock &&
               b(container).type != BlockType::HtmlBlock &&
               b(container).type != BlockType::Metadata) {
            find_first_nonspace();
            bool indented = indent_ >= kCodeIndent;
            BlockType ctype = b(container).type;
            char c = peek(first_nonspace_);
            if (!indented && !kMayStartBlock[static_cast<unsigned char>(c)]) {
                break; // most lines: text that starts no block
            }
            ListMarker marker;
            std::vector<Alignment>& aligns = scratch_aligns_;
            if (ctx_.options.metadata_blocks && container == 0 && indent_ == 0 &&
                first_nonspace_ == line_start_ && c == '-' && previous_line_blank_ &&
                b(tip_).type != BlockType::Paragraph &&
                is_metadata_fence(line_start_, line_end_, false) && metadata_can_open()) {
                container = open_child(state, BlockType::Metadata, line_start_);
                line_consumed = true;
                break;
            }
            if (!indented && c == '>') {
                advance_offset(first_nonspace_ + 1 - offset_, false);
                if (is_space_or_tab(peek(offset_))) {
                    advance_offset(1, true);
                }
                container = open_child(state, BlockType::BlockQuote, first_nonspace_);
            } else if (int level = indented ? 0 : scan_atx_heading(first_nonspace_); level > 0) {
                open_atx_heading(state, level);
                line_consumed = true;
                break;
            } else if (std::size_t fence = indented ? 0 : scan_open_fence(first_nonspace_);
                       fence > 0) {
                open_fence(state, fence, c);
                line_consumed = true;
                break;
            } else if (int html =
                           indented ? 0
                                    : scan_html_start(first_nonspace_,
                                                      ctype == BlockType::Paragraph || maybe_lazy);
                       html > 0) {
                container = open_child(state, BlockType::HtmlBlock, offset_);
                b(container).html_type = static_cast<std::uint8_t>(html);
                break;
            } else if (int setext = (!indented && ctype == BlockType::Paragraph)
                                        ? scan_setext_underline(first_nonspace_)
                                        : 0;
                       setext > 0 && resolve_definitions(container)) {
                Block& h = b(container);
                h.type = BlockType::Heading;
                h.level = static_cast<std::uint8_t>(setext);
                h.setext = true;
                h.end = static_cast<Offset>(eol_end_);
                line_consumed = true;
                break;
            } else if (!indented && scan_thematic_break(first_nonspace_) > 0) {
                container = open_child(state, BlockType::ThematicBreak, first_nonspace_);
                b(container).end = eol_end_;
                line_consumed = true;
                break;
            } else if (ctx_.options.footnotes && !indented && c == '[' &&
                       scan_footnote_definition(first_nonspace_)) {
                std::size_t start = first_nonspace_;
                std::size_t label_end = src_.find(']', start + 2);
                std::string_view label = src_.substr(start + 2, label_end - start - 2);
                ctx_.footnotes.insert(normalize_label(label));
                std::size_t after = label_end + 2;
                advance_offset(after - offset_, false);
                container = open_child(state, BlockType::FootnoteDefinition, start);
                b(container).label.start = static_cast<Offset>(start + 2);
                b(container).label.end = static_cast<Offset>(label_end);
            } else if (!indented &&
                       scan_list_marker(first_nonspace_, ctype == BlockType::Paragraph, marker)) {
                open_list_item(state, marker);
            } else if (indented && !maybe_lazy && !blank_) {
                advance_offset(kCodeIndent, true);
                container = open_child(state, BlockType::CodeBlock, offset_);
                break;
            } else if (ctx_.options.tables && ctype == BlockType::Paragraph && container == tip_ &&
                       !indented && scan_delimiter_row(first_nonspace_, aligns) &&
                       try_table(container, aligns)) {
                // The matched paragraph may have been split off and closed;
                // the table that took its last line is what this line matched.
                container = tip_;
                last_matched = tip_;
                line_consumed = true;
                break;
            } else {
                break;
            }
            // A new container opened: what follows on this line is no lazy
            // paragraph continuation.
            maybe_lazy = false;
        }
    }

    // An ATX heading, with its content line, takes the whole line.
    void open_atx_heading(LineState& state, int level) {
        std::int32_t& container = state.container;
        std::size_t start = first_nonspace_;
        container = open_child(state, BlockType::Heading, start);
        Block& h = b(container);
        h.level = static_cast<std::uint8_t>(level);
        // Content between the opening and the optional closing sequence.
        std::size_t s = start + static_cast<std::size_t>(level);
        while (s < line_end_ && is_space_or_tab(src_[s])) {
            ++s;
        }
        std::size_t e = line_end_;
        while (e > s && is_space_or_tab(src_[e - 1])) {
            --e;
        }
        std::size_t k = e;
        while (k > s && src_[k - 1] == '#') {
            --k;
        }
        if (k == s) {
            e = s;
        } else if (k < e && is_space_or_tab(src_[k - 1])) {
            e = k;
            while (e > s && is_space_or_tab(src_[e - 1])) {
                --e;
            }
        }
        Line line;
        line.start = s;
        line.end = e;
        line.eol_end = eol_end_;
        lines_.push_back(line);
        h.line_count = 1;
        h.end = eol_end_;
    }

    // An opening code fence: its length, indentation and info string.
    void open_fence(LineState& state, std::size_t fence, char c) {
        std::int32_t& container = state.container;
        std::size_t start = first_nonspace_;
        int fence_offset = indent_;
        container = open_child(state, BlockType::CodeBlock, start);
        Block& code = b(container);
        code.fenced = true;
        code.marker = c;
        code.fence.length = static_cast<Offset>(fence);
        code.fence_offset = static_cast<std::uint8_t>(fence_offset);
        std::size_t s = start + fence;
        while (s < line_end_ && is_space_or_tab(src_[s])) {
            ++s;
        }
        std::size_t e = line_end_;
        while (e > s && is_space_or_tab(src_[e - 1])) {
            --e;
        }
        code.fence.info_start = static_cast<Offset>(s);
        code.fence.info_end = static_cast<Offset>(e);
    }

    // A list item (and its list, unless the item continues the open one),
    // with the padding its content is indented by.
    void open_list_item(LineState& state, const ListMarker& marker) {
        std::int32_t& container = state.container;
        BlockType ctype = b(container).type;
        std::size_t marker_pos = first_nonspace_;
        int marker_indent = indent_;
        advance_offset(first_nonspace_ + marker.length - offset_, false);
        bool save_tab = partially_consumed_tab_;
        std::size_t save_offset = offset_;
        int save_column = column_;
        while (column_ - save_column <= 5 && is_space_or_tab(peek(offset_))) {
            advance_offset(1, true);
        }
        int spaces = column_ - save_column;
        int padding;
        if (spaces >= 5 || spaces < 1 || offset_ >= line_end_) {
            padding = static_cast<int>(marker.length) + 1;
            offset_ = save_offset;
            column_ = save_column;
            partially_consumed_tab_ = save_tab;
            if (spaces > 0) {
                advance_offset(1, true);
            }
        } else {
            padding = static_cast<int>(marker.length) + spaces;
        }
        if (ctype != BlockType::List || b(container).ordered != marker.ordered ||
            b(container).marker != marker.marker) {
            container = open_child(state, BlockType::List, marker_pos);
            Block& list = b(container);
            list.ordered = marker.ordered;
            list.marker = marker.marker;
            list.list_start = static_cast<std::uint32_t>(marker.start);
        }
        container = open_child(state, BlockType::Item, marker_pos);
        Block& item = b(container);
        item.marker_offset = static_cast<std::uint8_t>(marker_indent);
        item.padding = static_cast<std::uint8_t>(padding);
        item.ordered = marker.ordered;
        item.marker = marker.marker;
    }

    // Phase 3: the rest of the line as lazy paragraph text, as a line of the
    // block it reached, or as a new paragraph.
    [[gnu::always_inline]] void add_rest_of_line(LineState& state) {
        std::int32_t& container = state.container;
        const std::int32_t last_matched = state.last_matched;
        const bool line_consumed = state.consumed;
        find_first_nonspace();
        if (!line_consumed && tip_ != last_matched && container == last_matched && !blank_ &&
            b(tip_).type == BlockType::Paragraph) {
            // Lazy paragraph continuation.
            offset_ = first_nonspace_;
            partially_consumed_tab_ = false;
            add_line(tip_);
        } else {
            if (!state.unmatched_closed) {
                close_unmatched(last_matched);
            }
            if (blank_ && b(container).last >= 0) {
                b(b(container).last).last_line_blank = true;
            }
            Block& cb = b(container);
            bool last_line_blank =
                blank_ && cb.type != BlockType::BlockQuote && cb.type != BlockType::Heading &&
                cb.type != BlockType::ThematicBreak &&
                !(cb.type == BlockType::CodeBlock && cb.fenced) &&
                !(cb.type == BlockType::Item && cb.first < 0 && cb.start_line == line_number_);
            cb.last_line_blank = last_line_blank;
            for (std::int32_t p = cb.parent; p >= 0 && b(p).last_line_blank; p = b(p).parent) {
                b(p).last_line_blank = false;
            }
            BlockType type = b(container).type;
            if (line_consumed) {
                // Everything on this line went into the new block.
            } else if (type == BlockType::CodeBlock || type == BlockType::Metadata) {
                add_line(container);
            } else if (type == BlockType::HtmlBlock) {
                add_line(container);
                int html_type = b(container).html_type;
                if (html_type <= 5 &&
                    html_block_ends(html_type, src_.substr(offset_, line_end_ - offset_))) {
                    tip_ = finalize(container);
                    container = tip_;
                }
            } else if (blank_) {
                // Nothing to add.
            } else if (type == BlockType::Paragraph) {
                offset_ = first_nonspace_;
                partially_consumed_tab_ = false;
                add_line(container);
            } else if (type == BlockType::Table && table_row_fits(container)) {
                offset_ = first_nonspace_;
                partially_consumed_tab_ = false;
                add_line(container);
            } else {
                if (type == BlockType::Table) {
                    // A line of no cells (a lone "|"), or too many cells to
                    // fill in: the table ends here and the line starts a paragraph.
                    container = finalize(container);
                    tip_ = container;
                }
                offset_ = first_nonspace_;
                partially_consumed_tab_ = false;
                container = add_child(container, BlockType::Paragraph, first_nonspace_);
                tip_ = container;
                add_line(container);
            }
            if (tip_ != container && b(container).open) {
                tip_ = container;
            }
        }
    }

    // Whether the line is a row of the table: one of some cells (a lone "|"
    // has none). Short rows are filled up with empty cells. Their number over the whole
    // text is bounded (a constant plus twice the bytes of all table rows), so
    // that a wide header over many short rows cannot make the output grow
    // faster than the input; past the bound a table ends.
    bool table_row_fits(std::int32_t table) {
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

    bool is_blank_line(std::size_t s, std::size_t e) const {
        for (std::size_t i = s; i < e; ++i) {
            if (!is_space_or_tab(src_[i])) {
                return false;
            }
        }
        return true;
    }

    bool scan_footnote_definition(std::size_t pos) const {
        if (pos + 2 >= line_end_ || src_[pos + 1] != '^') {
            return false;
        }
        std::size_t i = pos + 2;
        while (i < line_end_ && src_[i] != ']' && !is_space_or_tab(src_[i]) && src_[i] != '\0' &&
               i - pos < 1000) {
            ++i;
        }
        return i > pos + 2 && i + 1 < line_end_ && src_[i] == ']' && src_[i + 1] == ':';
    }

    // Turns the paragraph's last line into a table header when its cell count
    // matches the delimiter row.
    bool try_table(std::int32_t paragraph, const std::vector<Alignment>& aligns) {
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

    std::size_t count_cells(std::size_t s, std::size_t e) const {
        return for_each_table_cell(src_.substr(s, e - s), [](std::size_t, std::size_t) {});
    }

    Context& ctx_;
    std::string_view src_;
    std::size_t pos_ = 0;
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

} // namespace

namespace detail {

template <class Offset>
BlockPhase<Offset>* start_block_phase(void* where, Context& ctx, Tree<Offset>& tree) {
    static_assert(sizeof(BlockParser<Offset>) <= BlockPhaseSlot<Offset>::kBytes);
    static_assert(alignof(BlockParser<Offset>) <= alignof(std::max_align_t));
    return ::new (where) BlockParser<Offset>(ctx, tree);
}

template BlockPhase<std::uint32_t>* start_block_phase(void*, Context&, Tree<std::uint32_t>&);
template BlockPhase<std::uint64_t>* start_block_phase(void*, Context&, Tree<std::uint64_t>&);

} // namespace detail

} // namespace quillet::markdown
