// Per-file analysis for the workspace index: one document's headings, its
// full-text sections (the text under each heading, without code and front
// matter) and its first front-matter block, from its text and its top-level
// blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::workspace {

struct ParsedHeading {
    std::string text;
    std::uint64_t byte_offset = 0; // of the heading block in the UTF-8 text
    std::uint8_t level = 1;
    bool operator==(const ParsedHeading&) const = default;
};

struct ParsedSection {
    std::optional<std::uint64_t> offset; // UTF-16 offset of the section's first block
    std::string heading;                 // empty for the part before the first heading
    std::string body;                    // the blocks, each trimmed, joined by line feeds
    bool operator==(const ParsedSection&) const = default;
};

// What the analysis needs to know of one top-level block.
struct BlockSpan {
    enum class Role { Heading, CodeFence, Frontmatter, Other };
    Role role = Role::Other;
    std::uint8_t level = 0; // headings only
    std::uint64_t byte_start = 0;
    std::uint64_t byte_end = 0;
};

struct TextAnalysis {
    std::vector<ParsedHeading> headings;
    std::vector<ParsedSection> sections;
    std::optional<std::string> front_matter;
    bool operator==(const TextAnalysis&) const = default;
};

// Walks the blocks (in text order) over `text` (valid UTF-8). A block whose
// range is outside the text or not on character boundaries reads as empty.
// UTF-16 offsets come from one forward count over the text.
TextAnalysis analyze_blocks(std::string_view text, std::span<const BlockSpan> blocks);

// A heading block's text as the index keeps it: its first line, trimmed,
// without the leading "#" marks and without a closing run of "#" after a space.
std::string heading_text(std::string_view block_text);

// The lower-cased file stem of a relative path: "notes/Project Plan.md" gives
// "project plan", ".md" gives ".md", "a.tar.md" gives "a.tar"; empty when the
// path has no last component or is not valid UTF-8.
std::string name_lower(std::string_view path);

} // namespace quillet::index::workspace
