#include "index/links/extract.h"

#include "blocks/markup.h"
#include "index/unicode.h"
#include "markdown/destination.h"
#include "markdown/parser.h"

#include <algorithm>
#include <unordered_set>

namespace quillet::index::links {

std::string_view to_string(LinkKind kind) {
    return kind == LinkKind::Wiki ? "wiki" : "relative";
}

std::optional<LinkKind> link_kind_from(std::string_view text) {
    if (text == "wiki") {
        return LinkKind::Wiki;
    }
    if (text == "relative") {
        return LinkKind::Relative;
    }
    return std::nullopt;
}

namespace {

bool on_boundary(std::string_view text, std::uint64_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "scheme:" with at least two characters before the ":" (so "C:" is a drive).
bool has_url_scheme(std::string_view target) {
    auto colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2 || !is_ascii_alpha(target[0])) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        char c = target[i];
        if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Walks forward through the text, counting UTF-16 units and line feeds, so
// that links in document order cost one pass in total.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    void advance_to(std::size_t pos) {
        if (pos < pos_) {
            pos_ = 0;
            utf16_ = 0;
            lines_ = 0;
        }
        for (; pos_ < pos; ++pos_) {
            auto b = static_cast<unsigned char>(text_[pos_]);
            if ((b & 0xC0) != 0x80) {
                utf16_ += b >= 0xF0 ? 2 : 1;
            }
            if (b == '\n') {
                ++lines_;
            }
        }
    }
    std::uint64_t utf16() const { return utf16_; }
    std::uint64_t line_feeds() const { return lines_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint64_t utf16_ = 0;
    std::uint64_t lines_ = 0;
};

std::uint64_t utf16_length(std::string_view s) {
    std::uint64_t n = 0;
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if ((b & 0xC0) != 0x80) {
            n += b >= 0xF0 ? 2 : 1;
        }
    }
    return n;
}

// Moves `pos` back (or forward) by up to `count` characters, not past `limit`.
std::size_t back_chars(std::string_view s, std::size_t pos, std::size_t count, std::size_t limit) {
    while (count > 0 && pos > limit) {
        --pos;
        while (pos > limit && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) {
            --pos;
        }
        --count;
    }
    return pos;
}
std::size_t forward_chars(std::string_view s, std::size_t pos, std::size_t count,
                          std::size_t limit) {
    while (count > 0 && pos < limit) {
        ++pos;
        while (pos < limit && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) {
            ++pos;
        }
        --count;
    }
    return pos;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char ch : s) {
        n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }
    return n;
}

// The trimmed line holding byte `at`. Carriage returns end lines too. A link
// that stands further into its line than the lead starts its own window a
// few words before it, so each link of a line shows near the start of its
// context (the backlinks list shows a context's first lines); a line longer
// than the limit is cut to a window too, so that one huge line is not
// copied into every link row of the index. The search for the line's ends
// is bounded: many links on one huge line stay linear.
std::string context_of(std::string_view text, std::size_t at) {
    // Far more bytes than a window of kContextLimit characters can span.
    constexpr std::size_t kScan = kContextLimit * 8;
    std::size_t lo = at > kScan ? at - kScan : 0;
    while (lo < at && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) {
        ++lo;
    }
    std::size_t begin = lo;
    bool begin_is_line_start = lo == 0;
    if (at > lo) {
        std::size_t brk = text.substr(lo, at - lo).find_last_of("\r\n");
        if (brk != std::string_view::npos) {
            begin = lo + brk + 1;
            begin_is_line_start = true;
        }
    }
    std::size_t hi = std::min(text.size(), at + kScan);
    while (hi < text.size() && (static_cast<unsigned char>(text[hi]) & 0xC0) == 0x80) {
        --hi;
    }
    std::size_t end = hi;
    bool end_is_line_end = hi == text.size();
    if (std::size_t brk = text.substr(0, hi).find_first_of("\r\n", at);
        brk != std::string_view::npos) {
        end = brk;
        end_is_line_end = true;
    }
    std::string_view line = unicode::trim(text.substr(begin, end - begin));
    const std::size_t line_begin = static_cast<std::size_t>(line.data() - text.data());
    const std::size_t line_end = line_begin + line.size();
    const std::size_t anchor = std::clamp(at, line_begin, line_end);
    const bool leads = count_chars(text.substr(line_begin, anchor - line_begin)) <= kContextLead;
    if (begin_is_line_start && end_is_line_end && leads && count_chars(line) <= kContextLimit) {
        return std::string(line);
    }
    std::size_t from = line_begin;
    if (!leads) {
        from = back_chars(text, anchor, kContextLead, line_begin);
        // From the start of a word, when one starts before the link.
        if (const std::size_t space = text.substr(from, anchor - from).find(' ');
            space != std::string_view::npos) {
            from += space + 1;
        }
    }
    const std::size_t to = forward_chars(text, from, kContextLimit, line_end);
    std::string out;
    if (from > line_begin || !begin_is_line_start) {
        out += "\xE2\x80\xA6";
    }
    out += unicode::trim(text.substr(from, to - from));
    if (to < line_end || !end_is_line_end) {
        out += "\xE2\x80\xA6";
    }
    return out;
}

void exclude_heading_markers(std::string_view text, std::vector<ByteRange>& excluded) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) {
            eol = text.size();
        }
        std::size_t i = pos;
        while (i < eol && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        std::size_t hashes = i;
        while (hashes < eol && text[hashes] == '#') {
            ++hashes;
        }
        std::size_t run = hashes - i;
        if (run >= 1 && run <= 6 &&
            (hashes == eol || text[hashes] == ' ' || text[hashes] == '\t' ||
             text[hashes] == '\r')) {
            excluded.push_back(ByteRange{i, hashes});
        }
        pos = eol + 1;
    }
}

std::vector<ByteRange> merge(std::vector<ByteRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::vector<ByteRange> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

bool inside(const std::vector<ByteRange>& merged, std::uint64_t i) {
    auto it = std::upper_bound(merged.begin(), merged.end(), i,
                               [](std::uint64_t v, const ByteRange& r) { return v < r.start; });
    return it != merged.begin() && i < std::prev(it)->end;
}

bool overlaps(const std::vector<ByteRange>& merged, std::uint64_t start, std::uint64_t end) {
    auto it = std::lower_bound(merged.begin(), merged.end(), end,
                               [](const ByteRange& r, std::uint64_t v) { return r.start < v; });
    // Ranges are disjoint and sorted, so only the last one starting before `end` can reach `start`.
    return it != merged.begin() && start < std::prev(it)->end;
}

bool is_tag_char(char32_t c) {
    return unicode::is_alphanumeric(c) || c == '-' || c == '/' || c == '_';
}

// A tag begins only in text the reader sees (`prose`, merged): never in a
// link reference definition, which the parser reads without a trace, nor in
// an image's destination.
void scan_tags(std::string_view text, const std::vector<ByteRange>& prose,
               const std::vector<ByteRange>& merged, std::vector<std::string>& tags,
               std::unordered_set<std::string>& seen) {
    std::size_t i = text.find('#');
    while (i != std::string_view::npos) {
        std::size_t next = i + 1;
        if (inside(prose, i) && !inside(merged, i) &&
            (i == 0 || !is_tag_char(unicode::decode_before(text, i).first)) &&
            i + 1 < text.size()) {
            auto [first, first_len] = unicode::decode_at(text, i + 1);
            if (unicode::is_alphabetic(first)) {
                std::size_t body_end = i + 1 + first_len;
                while (body_end < text.size()) {
                    auto [c, len] = unicode::decode_at(text, body_end);
                    if (!is_tag_char(c)) {
                        break;
                    }
                    body_end += len;
                }
                if (!overlaps(merged, i, body_end)) {
                    std::string tag = unicode::to_lower(text.substr(i + 1, body_end - i - 1));
                    if (seen.insert(tag).second) {
                        tags.push_back(std::move(tag));
                    }
                    next = body_end;
                }
            }
        }
        i = text.find('#', next);
    }
}

// Whether a link to a heading of its own note ("[x](#part)", "[[#part]]")
// is read: it is followed like any link, but it names no file of the index.
enum class OwnAnchors { Skip, Read };

// The link an event of a link or an image starts, none when it is no
// relative or wiki link (an autolink, a URL, a bare anchor unless read).
// `opener` is where find_link_opener found its destination.
std::optional<ExtractedLink> read_link(std::string_view text, const markdown::Event& event,
                                       std::optional<ByteRange> opener, Cursor& cursor,
                                       OwnAnchors own_anchors = OwnAnchors::Skip) {
    LinkKind kind;
    switch (event.link_type) {
    case markdown::LinkType::Inline:
    case markdown::LinkType::Reference:
    case markdown::LinkType::Collapsed:
    case markdown::LinkType::Shortcut:
        kind = LinkKind::Relative;
        break;
    case markdown::LinkType::Wiki:
        kind = LinkKind::Wiki;
        break;
    default:
        return std::nullopt;
    }
    ExtractedLink link;
    link.kind = kind;
    // The anchor is split off before decoding: an encoded "%23" is part
    // of a name (a rename writes "#" in a file name so).
    std::string_view written = event.text;
    if (auto hash = written.find('#'); hash != std::string_view::npos) {
        if (std::string_view anchor = written.substr(hash + 1); !anchor.empty()) {
            link.anchor = kind == LinkKind::Relative ? markdown::read_destination(anchor)
                                                     : std::string(anchor);
        }
        written = written.substr(0, hash);
    }
    std::string destination =
        kind == LinkKind::Relative ? markdown::read_destination(written) : std::string(written);
    const bool own_anchor = destination.empty() && link.anchor && own_anchors == OwnAnchors::Read;
    if ((destination.empty() && !own_anchor) ||
        (kind == LinkKind::Relative && has_url_scheme(destination))) {
        return std::nullopt;
    }
    link.target = std::move(destination);
    link.target_range = opener.value_or(ByteRange{event.start, event.end});
    cursor.advance_to(event.start);
    link.utf16_start = cursor.utf16();
    link.utf16_end =
        link.utf16_start + utf16_length(text.substr(event.start, event.end - event.start));
    link.line = cursor.line_feeds() + 1;
    link.context = context_of(text, event.start);
    return link;
}

} // namespace

std::optional<ByteRange> find_link_opener(std::string_view text, std::uint64_t start,
                                          std::uint64_t end, std::string_view destination) {
    if (destination.empty() || end > text.size() || end < start || !on_boundary(text, start) ||
        !on_boundary(text, end)) {
        return std::nullopt;
    }
    std::string_view link = text.substr(start, end - start);
    if (auto k = link.rfind("]("); k != std::string_view::npos) {
        std::uint64_t from = start + k + 2;
        std::uint64_t to = end - 1;
        if (from < to) {
            return ByteRange{from, to};
        }
    }
    if (auto k = link.find(destination); k != std::string_view::npos) {
        return ByteRange{start + k, start + k + destination.size()};
    }
    return std::nullopt;
}

markdown::Options link_parse_options() {
    markdown::Options options;
    options.tables = true;
    options.strikethrough = true;
    options.task_lists = true;
    options.metadata_blocks = true;
    options.wiki_links = true;
    // "[^1]: Ibid." is a footnote to the reader, not the definition of a
    // link "[^1]" to a note "Ibid.".
    options.footnotes = true;
    return options;
}

namespace {

LinkExtraction extract(std::string_view text, OwnAnchors own_anchors) {
    LinkExtraction out;
    std::vector<ByteRange> excluded;
    std::vector<ByteRange> prose;
    std::vector<ByteRange> text_runs; // Text events, those side by side joined
    std::optional<ByteRange> front_matter;
    Cursor cursor(text);
    Cursor image_cursor(text);

    markdown::Parser parser(text, link_parse_options());
    while (const markdown::Event* e = parser.next()) {
        using markdown::EventKind;
        using markdown::Tag;
        switch (e->kind) {
        case EventKind::Text:
            // An escape or an entity (\#, &#x23;) reads as a character
            // its source does not hold as written: no tag begins there.
            if (text.substr(e->start, e->end - e->start) == e->text) {
                prose.push_back(ByteRange{e->start, e->end});
            }
            if (!text_runs.empty() && text_runs.back().end == e->start) {
                text_runs.back().end = e->end;
            } else {
                text_runs.push_back(ByteRange{e->start, e->end});
            }
            continue;
        case EventKind::Code:
        case EventKind::Html:
        case EventKind::InlineHtml:
            excluded.push_back(ByteRange{e->start, e->end});
            continue;
        case EventKind::Start:
            break;
        default:
            continue;
        }
        if (e->tag == Tag::CodeBlock || e->tag == Tag::HtmlBlock) {
            excluded.push_back(ByteRange{e->start, e->end});
            continue;
        }
        if (e->tag == Tag::MetadataBlock) {
            excluded.push_back(ByteRange{e->start, e->end});
            if (!front_matter) {
                front_matter = ByteRange{e->start, e->end};
            }
            continue;
        }
        if (e->tag == Tag::Image) {
            if (auto image = read_link(text, *e, find_link_opener(text, e->start, e->end, e->text),
                                       image_cursor)) {
                out.images.push_back(std::move(*image));
            }
            continue;
        }
        if (e->tag != Tag::Link) {
            continue;
        }
        auto opener = find_link_opener(text, e->start, e->end, e->text);
        if (opener) {
            excluded.push_back(*opener);
        }
        if (auto link = read_link(text, *e, opener, cursor, own_anchors)) {
            out.links.push_back(std::move(*link));
        }
    }

    // A "#" in a bare URL the preview links is the URL's, as in a link's
    // destination ("https://en.wikipedia.org/wiki/C_(language)#History").
    // Only text holding a "#" is looked at.
    for (const ByteRange& run : text_runs) {
        const std::string_view words = text.substr(run.start, run.end - run.start);
        if (words.find('#') == std::string_view::npos) {
            continue;
        }
        for (const blocks::markup::TextRange& url : blocks::markup::bare_links(words)) {
            excluded.push_back(ByteRange{run.start + url.start, run.start + url.end});
        }
    }
    exclude_heading_markers(text, excluded);
    std::vector<ByteRange> merged = merge(std::move(excluded));
    std::unordered_set<std::string> seen;
    scan_tags(text, merge(std::move(prose)), merged, out.tags, seen);

    // The first metadata block is the front matter. With every other block
    // rule unchanged, a parse with metadata blocks alone finds the same one,
    // so the first pass's block serves.
    if (front_matter) {
        FrontmatterTags fm = parse_frontmatter_tags(
            text.substr(front_matter->start, front_matter->end - front_matter->start));
        for (auto& tag : fm.tags) {
            if (seen.insert(tag).second) {
                out.tags.push_back(std::move(tag));
            }
        }
        out.issues = std::move(fm.issues);
    }
    return out;
}

} // namespace

LinkExtraction extract(std::string_view text) {
    return extract(text, OwnAnchors::Skip);
}

std::vector<ExtractedLink> extract_images(std::string_view text) {
    std::vector<ExtractedLink> images;
    Cursor cursor(text);
    markdown::Parser parser(text, link_parse_options());
    while (const markdown::Event* e = parser.next()) {
        if (e->kind != markdown::EventKind::Start || e->tag != markdown::Tag::Image) {
            continue;
        }
        if (auto image =
                read_link(text, *e, find_link_opener(text, e->start, e->end, e->text), cursor)) {
            images.push_back(std::move(*image));
        }
    }
    return images;
}

std::optional<ExtractedLink> link_at(std::string_view text, std::uint64_t utf16_offset) {
    // A link to a heading of this note is followed too.
    for (auto& link : extract(text, OwnAnchors::Read).links) {
        if (link.utf16_start <= utf16_offset && utf16_offset < link.utf16_end) {
            return std::move(link);
        }
    }
    return std::nullopt;
}

} // namespace quillet::index::links
