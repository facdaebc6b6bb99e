// What a block entry leaves to the text: a list item's marker, a code
// fence's language and a table's column alignments, read back on demand
// from the text the block indexes (a rope, or the same text in one string).
#pragma once

#include "blocks/block.h"
#include "text/rope.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillet::blocks {

// A block's kind with everything the parse saw of it.
struct DetailedKind {
    struct ListItem {
        bool ordered = false;
        std::string marker; // the bullet, or the digits with "." or ")"
        std::uint8_t indent = 0;
        TaskState checked = TaskState::None;
        bool operator==(const ListItem&) const = default;
    };
    struct CodeFence {
        char fence = '`'; // '`' or '~'
        std::optional<std::string> language;
        bool operator==(const CodeFence&) const = default;
    };
    struct Table {
        std::vector<Alignment> alignments; // at most 64
        bool operator==(const Table&) const = default;
    };
    using Paragraph = BlockKind::Paragraph;
    using Heading = BlockKind::Heading;
    using BlockQuote = BlockKind::BlockQuote;
    using Frontmatter = BlockKind::Frontmatter;
    using ThematicBreak = BlockKind::ThematicBreak;
    using HtmlBlock = BlockKind::HtmlBlock;

    using Value = std::variant<Paragraph, Heading, ListItem, BlockQuote, CodeFence, Table,
                               Frontmatter, ThematicBreak, HtmlBlock>;
    Value value;

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }
    template <class Case> const Case* get_if() const { return std::get_if<Case>(&value); }

    bool operator==(const DetailedKind&) const = default;
};

// Tables have at most this many alignments.
inline constexpr std::size_t kMaxAlignments = 64;

// The kind of `block` in full, its text being `rope` (or `text`).
DetailedKind detailed_kind(const text::Rope& rope, const Block& block);
DetailedKind detailed_kind(std::string_view text, const Block& block);

// Single details; each is empty for a block of another kind.
std::string list_marker(const text::Rope& rope, const Block& block);
std::optional<std::string> fence_language(const text::Rope& rope, const Block& block);
std::vector<Alignment> table_alignments(const text::Rope& rope, const Block& block);

} // namespace quillet::blocks
