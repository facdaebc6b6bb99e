// The document's block index entries: one per top-level Markdown construct,
// and one per item of a top-level list.
#pragma once

#include "markdown/parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillet::blocks {

using Alignment = markdown::Alignment;

enum class TaskState : std::uint8_t { None, Unchecked, Checked };

struct BlockKind {
    struct Paragraph {
        bool operator==(const Paragraph&) const = default;
    };
    struct Heading {
        std::uint8_t level = 1;
        bool operator==(const Heading&) const = default;
    };
    struct ListItem {
        bool ordered = false;
        std::string marker; // the bullet, or the digits with "." or ")"
        std::uint8_t indent = 0;
        TaskState checked = TaskState::None;
        bool operator==(const ListItem&) const = default;
    };
    struct BlockQuote {
        bool operator==(const BlockQuote&) const = default;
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
    struct Frontmatter {
        bool operator==(const Frontmatter&) const = default;
    };
    struct ThematicBreak {
        bool operator==(const ThematicBreak&) const = default;
    };
    struct HtmlBlock {
        bool operator==(const HtmlBlock&) const = default;
    };

    using Value = std::variant<Paragraph, Heading, ListItem, BlockQuote, CodeFence, Table,
                               Frontmatter, ThematicBreak, HtmlBlock>;
    Value value;

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }
    template <class Case> const Case* get_if() const { return std::get_if<Case>(&value); }

    // Kinds the outline depends on: an edit near one of them rebuilds it.
    bool is_outline_sensitive() const {
        return is<Heading>() || is<CodeFence>() || is<Frontmatter>() || is<HtmlBlock>();
    }

    // The same case, and for headings the same level; other payloads are not compared.
    bool same_kind(const BlockKind& other) const {
        if (value.index() != other.value.index()) {
            return false;
        }
        if (auto* h = get_if<Heading>()) {
            return h->level == other.as<Heading>().level;
        }
        return true;
    }

    bool operator==(const BlockKind&) const = default;
};

struct Block {
    BlockKind kind;
    std::uint64_t id = 0; // 0 from a parse; the document assigns ids
    std::uint64_t byte_start = 0;
    std::uint64_t byte_end = 0;   // exclusive
    std::uint64_t line_start = 0; // line holding the first byte
    std::uint64_t line_end = 0;   // one past the line holding the last byte
    bool operator==(const Block&) const = default;
};

// The extensions every block parse of a document runs with.
struct ParseOptions {
    bool tables = true;
    bool task_lists = true;
    bool strikethrough = true;
    bool front_matter = true;

    markdown::Options markdown() const {
        return {.tables = tables,
                .task_lists = task_lists,
                .strikethrough = strikethrough,
                .footnotes = false,
                .metadata_blocks = front_matter,
                .wiki_links = false,
                .blocks_only = false};
    }
    bool operator==(const ParseOptions&) const = default;
};

} // namespace quillet::blocks
