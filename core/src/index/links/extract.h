// What the workspace index keeps of a Markdown text besides headings and
// search sections: outgoing links (wiki links and relative Markdown links),
// tags (inline "#tag"s and the front matter's `tags`) and front-matter
// problems. Pure functions of the text.
#pragma once

#include "markdown/parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::index::links {

enum class LinkKind { Wiki, Relative };

// "wiki" / "relative", as the index stores the kind.
std::string_view to_string(LinkKind kind);
std::optional<LinkKind> link_kind_from(std::string_view text);

// A byte range of the text, end exclusive.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

struct ExtractedLink {
    LinkKind kind = LinkKind::Relative;
    // The destination without its anchor: percent-decoded for relative links,
    // exactly as written for wiki links.
    std::string target;
    std::optional<std::string> anchor;
    std::uint64_t line = 1; // 1-based: line feeds before the link, plus one
    // UTF-16 range of the whole link element ("[" to ")" or "[[" to "]]").
    std::uint64_t utf16_start = 0;
    std::uint64_t utf16_end = 0;
    // Where the destination stands in the source, for rewriting it; the whole
    // link when it cannot be located (reference links).
    ByteRange target_range;
    // The trimmed line holding the link; when the link stands more than
    // `kContextLead` characters into the line, or the line is longer than
    // `kContextLimit`, a window of at most `kContextLimit` characters that
    // starts a few words before the link, marked with "…".
    std::string context;

    bool operator==(const ExtractedLink&) const = default;
};

inline constexpr std::size_t kContextLimit = 300;
inline constexpr std::size_t kContextLead = 30;

struct FrontmatterIssue {
    std::uint32_t line = 1;   // at least 1
    std::uint32_t column = 1; // at least 1
    std::string message;
    bool operator==(const FrontmatterIssue&) const = default;
};

struct LinkExtraction {
    std::vector<ExtractedLink> links;     // document order
    std::vector<std::string> tags;        // lower-case, no duplicates, no "#"
    std::vector<FrontmatterIssue> issues; // empty or one
    // The images with local destinations, as extract_images reads them.
    std::vector<ExtractedLink> images;
    bool operator==(const LinkExtraction&) const = default;
};

struct FrontmatterTags {
    std::vector<std::string> tags;
    std::vector<FrontmatterIssue> issues;
    bool operator==(const FrontmatterTags&) const = default;
};

// The Markdown extensions links are read with. Whatever else locates links
// in a text (the rewrites of a rename) parses with the same, so that both
// see one set of links.
markdown::Options link_parse_options();

LinkExtraction extract(std::string_view text);

// The images of the text with local destinations, read as links are (kind
// Relative, or Wiki for "![[embedded]]" notes; same target, anchor and
// ranges), for rewriting them when files move. Images are not links of the
// index.
std::vector<ExtractedLink> extract_images(std::string_view text);

// The first link whose UTF-16 range holds `utf16_offset` (end exclusive);
// unlike the index, it reads a link to a heading of the same note too
// ("[x](#part)", "[[#part]]"), with an empty target and that anchor.
std::optional<ExtractedLink> link_at(std::string_view text, std::uint64_t utf16_offset);

// Tags and problems of one front-matter block, fences included.
FrontmatterTags parse_frontmatter_tags(std::string_view block);

// Adds one raw tag: trimmed, leading "#"s dropped, lower-cased; nothing when
// empty or already present.
void push_tag(std::vector<std::string>& tags, std::string_view raw);

// The byte range of `destination` inside the link spanning [start, end) of
// `text`: after the last "](" up to the closing byte, else the first
// occurrence of the destination itself; none for reference links and for
// ranges off the text or off character boundaries.
std::optional<ByteRange> find_link_opener(std::string_view text, std::uint64_t start,
                                          std::uint64_t end, std::string_view destination);

} // namespace quillet::index::links
