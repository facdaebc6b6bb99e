// The block phase: the rarer block starts and ends read on a line (HTML
// blocks, metadata fences, table delimiter rows, footnote definitions); the
// common ones (headings, breaks, fences, list markers) are in blocks.cpp.
#include "markdown/block_parser.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::markdown::detail {

namespace {

// Names that open an HTML block of type 6, as an opening or a closing tag. The size must match the
// list: an extra name does not compile, and a missing one leaves an empty view at the end, which
// no scanned name equals.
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

// Tests a position only where hay has '<', so needle must itself begin with '<', as the closing
// tags passed by html_block_ends do. The size check comes first because hay.size() - needle.size()
// would be negative, and a match must fit wholly in hay.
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

} // namespace

// HTML block start condition (1-7) at pos, or 0.
template <class Offset>
int BlockParser<Offset>::scan_html_start(std::size_t pos, bool can_interrupt_paragraph_only) const {
    // The view stops at the line's content end, so a tag that runs on to the next line is seen as
    // cut off here.
    std::string_view line = src_.substr(pos, line_end_ - pos);
    if (line.size() < 2 || line[0] != '<') {
        return 0;
    }
    // What may follow a type 6 tag name: the line's end, a space or tab, ">" or "/>". So "<div"
    // and "<div/>" pass, while "<div-x>" and "<div/x>" do not.
    auto tag_end_ok = [&](std::size_t i) {
        return i >= line.size() || is_space_or_tab(line[i]) || line[i] == '>' ||
               (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '>');
    };
    // The character after the name is checked too, so "<prefix>" does not count as "<pre". A "/"
    // is not accepted here: "<pre/>" falls through and is turned down again before type 7.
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
    // Digits belong to the name, as "h1" to "h6" need. The size check above guarantees that
    // line[1] exists, and i > name_start below rejects an empty name such as "</>".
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
    // Type 7 is the one start that cannot interrupt a paragraph. The caller passes true inside a
    // paragraph and also when the line may be a lazy continuation of one.
    if (can_interrupt_paragraph_only) {
        return 0;
    }
    std::size_t end = scan_html_tag(line, 0);
    if (end == npos) {
        return 0;
    }
    // Only opening tags are held back by name, so "</pre>" alone on a line can still be type 7.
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
    // The tag must stand alone: "<b>" followed by spaces opens a block, "<b>text" stays paragraph
    // text.
    for (std::size_t k = end; k < line.size(); ++k) {
        if (!is_space_or_tab(line[k])) {
            return 0;
        }
    }
    return 7;
}

// Called after a line is added, the opening line included, so "<!-- x -->" opens and closes its
// block on one line. The closing text stays part of the block.
template <class Offset>
bool BlockParser<Offset>::html_block_ends(int type, std::string_view line) const {
    switch (type) {
    // Any of the four closing tags ends the block, whichever tag opened it: "</style>" ends a
    // block begun by "<pre>".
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
    // Types 6 and 7 have no closing text; match_open_containers ends them at a blank line.
    default:
        return false;
    }
}

// "---" line for metadata fences; "..." too for closing.
template <class Offset>
bool BlockParser<Offset>::is_metadata_fence(std::size_t start, std::size_t end,
                                            bool closing) const {
    // The subtraction is unsigned, so start must not be past end. The fence has to begin exactly
    // at start, with no indentation skipped.
    if (end - start < 3) {
        return false;
    }
    std::string_view head = src_.substr(start, 3);
    if (head != "---" && !(closing && head == "...")) {
        return false;
    }
    // Only spaces and tabs may follow, so "----" is no fence but "---" with trailing spaces is.
    for (std::size_t i = start + 3; i < end; ++i) {
        if (!is_space_or_tab(src_[i])) {
            return false;
        }
    }
    return true;
}

// Line end (content end) of the line starting at pos.
template <class Offset> inline std::size_t BlockParser<Offset>::content_end(std::size_t pos) const {
    while (pos < src_.size() && src_[pos] != '\n' && src_[pos] != '\r') {
        ++pos;
    }
    return pos;
}

// Takes the content end that content_end returns and steps over one line break, counting "\r\n" as
// one. In "a\r\nb", content_end(0) is 1 and next_line(1) is 3. At the end of the text it returns
// end unchanged, which stops the search loop in metadata_can_open.
template <class Offset> inline std::size_t BlockParser<Offset>::next_line(std::size_t end) const {
    if (end >= src_.size()) {
        return end;
    }
    return end + ((src_[end] == '\r' && end + 1 < src_.size() && src_[end + 1] == '\n') ? 2 : 1);
}

// Whether a metadata block can open on the current line: the next line is
// not blank and a closing fence follows.
template <class Offset> bool BlockParser<Offset>::metadata_can_open() {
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
    // A fence straight after the opening one would make the block empty. With that line ruled out,
    // the search can start one line further on.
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
template <class Offset>
bool BlockParser<Offset>::scan_delimiter_row(std::size_t pos,
                                             std::vector<Alignment>& aligns) const {
    std::size_t i = pos;
    std::size_t e = line_end_;
    // Trailing blanks are dropped first, so that a closing pipe is the last character and does not
    // start another, empty column.
    while (e > i && is_space_or_tab(src_[e - 1])) {
        --e;
    }
    bool pipe = false;
    if (i < e && src_[i] == '|') {
        pipe = true;
        ++i;
    }
    // The caller passes a reused scratch vector, so old entries must go. After a false return it
    // may hold the columns read so far.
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
        // Each cell needs at least one dash. This rejects ":" and "||", where the second pipe
        // leaves an empty cell.
        if (dashes == 0) {
            return false;
        }
        // ":--|:-:|--:|---" gives Left, Center, Right and None.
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
    // A single column counts only with a pipe: "|---|" and "---|" are delimiter rows, a bare "---"
    // is not. A lone "|" leaves no columns and fails.
    return !aligns.empty() && (pipe || aligns.size() > 1);
}

// The caller has already seen '[' at pos; only the '^' after it is checked here. The caller then
// looks for the first ']' itself, which is the one this loop stopped at.
template <class Offset> bool BlockParser<Offset>::scan_footnote_definition(std::size_t pos) const {
    if (pos + 2 >= line_end_ || src_[pos + 1] != '^') {
        return false;
    }
    std::size_t i = pos + 2;
    // The count starts at pos, so a label holds at most 998 bytes. A blank or a NUL byte stops the
    // loop short of ']' and the test below fails.
    while (i < line_end_ && src_[i] != ']' && !is_space_or_tab(src_[i]) && src_[i] != '\0' &&
           i - pos < 1000) {
        ++i;
    }
    // For "[^a]:" at 0, i stops at 3 and the ':' at 4 completes it. "[^]:" fails because the label
    // is empty.
    return i > pos + 2 && i + 1 < line_end_ && src_[i] == ']' && src_[i + 1] == ':';
}

// These bodies are in a source file, so each member that blocks.cpp calls needs an instantiation
// for both offset widths, or the link fails.
template int BlockParser<std::uint32_t>::scan_html_start(std::size_t pos,
                                                         bool can_interrupt_paragraph_only) const;
template int BlockParser<std::uint64_t>::scan_html_start(std::size_t pos,
                                                         bool can_interrupt_paragraph_only) const;
template bool BlockParser<std::uint32_t>::html_block_ends(int type, std::string_view line) const;
template bool BlockParser<std::uint64_t>::html_block_ends(int type, std::string_view line) const;
template bool BlockParser<std::uint32_t>::is_metadata_fence(std::size_t start, std::size_t end,
                                                            bool closing) const;
template bool BlockParser<std::uint64_t>::is_metadata_fence(std::size_t start, std::size_t end,
                                                            bool closing) const;
template bool BlockParser<std::uint32_t>::metadata_can_open();
template bool BlockParser<std::uint64_t>::metadata_can_open();
template bool BlockParser<std::uint32_t>::scan_delimiter_row(std::size_t pos,
                                                             std::vector<Alignment>& aligns) const;
template bool BlockParser<std::uint64_t>::scan_delimiter_row(std::size_t pos,
                                                             std::vector<Alignment>& aligns) const;
template bool BlockParser<std::uint32_t>::scan_footnote_definition(std::size_t pos) const;
template bool BlockParser<std::uint64_t>::scan_footnote_definition(std::size_t pos) const;

} // namespace quillet::markdown::detail
