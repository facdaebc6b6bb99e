// The document's block index entries: one per top-level Markdown construct,
// and one per item of a top-level list.
//
// A long note holds millions of them, so an entry is kept to 24 bytes: byte
// and line ranges in 32 bits (a note is below 4 GiB: Document refuses larger
// ones), a 40-bit id and the kind with the facts about it that fit in a few
// bits. What takes text to hold (a list item's marker, a fence's language, a
// table's alignments) is read back from the text on demand (block_details.h).
#pragma once

#include "markdown/parser.h"

#include <cassert>
#include <cstdint>
#include <optional>

namespace quillet::blocks {

using Alignment = markdown::Alignment;

enum class TaskState : std::uint8_t { None, Unchecked, Checked };

class BlockKind {
public:
    struct Paragraph {
        bool operator==(const Paragraph&) const = default;
    };
    struct Heading {
        std::uint8_t level = 1;
        bool operator==(const Heading&) const = default;
    };
    struct ListItem {
        bool ordered = false;
        std::uint8_t indent = 0;
        TaskState checked = TaskState::None;
        bool operator==(const ListItem&) const = default;
    };
    struct BlockQuote {
        bool operator==(const BlockQuote&) const = default;
    };
    struct CodeFence {
        char fence = '`';      // '`' or '~'
        bool indented = false; // an indented code block: no fence, no language
        bool closed = false;   // a fence whose last line is its closing fence
        bool operator==(const CodeFence&) const = default;
    };
    struct Table {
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

    BlockKind() = default;
    BlockKind(Paragraph) {}
    BlockKind(Heading h) : tag_(Tag::Heading), a_(h.level) {}
    BlockKind(ListItem item)
        : tag_(Tag::ListItem), a_(item.indent),
          b_(static_cast<std::uint8_t>((item.ordered ? 1 : 0) |
                                       (static_cast<unsigned>(item.checked) << 1))) {}
    BlockKind(BlockQuote) : tag_(Tag::BlockQuote) {}
    BlockKind(CodeFence fence)
        : tag_(Tag::CodeFence), a_(static_cast<std::uint8_t>(fence.fence)),
          b_(static_cast<std::uint8_t>((fence.indented ? 1 : 0) | (fence.closed ? 2 : 0))) {}
    BlockKind(Table) : tag_(Tag::Table) {}
    BlockKind(Frontmatter) : tag_(Tag::Frontmatter) {}
    BlockKind(ThematicBreak) : tag_(Tag::ThematicBreak) {}
    BlockKind(HtmlBlock) : tag_(Tag::HtmlBlock) {}

    template <class Case> bool is() const { return tag_ == tag_of<Case>(); }
    // The case's place in the list above, from 0.
    std::size_t index() const { return static_cast<std::size_t>(tag_); }
    // The case itself; the block must be of that kind.
    template <class Case> Case as() const {
        assert(is<Case>());
        if constexpr (std::is_same_v<Case, Heading>) {
            return Heading{a_};
        } else if constexpr (std::is_same_v<Case, ListItem>) {
            return ListItem{
                .ordered = (b_ & 1) != 0, .indent = a_, .checked = static_cast<TaskState>(b_ >> 1)};
        } else if constexpr (std::is_same_v<Case, CodeFence>) {
            return CodeFence{
                .fence = static_cast<char>(a_), .indented = (b_ & 1) != 0, .closed = (b_ & 2) != 0};
        } else {
            return Case{};
        }
    }
    template <class Case> std::optional<Case> get_if() const {
        if (!is<Case>()) {
            return std::nullopt;
        }
        return as<Case>();
    }

    // Kinds the outline depends on: an edit near one of them rebuilds it.
    bool is_outline_sensitive() const {
        return is<Heading>() || is<CodeFence>() || is<Frontmatter>() || is<HtmlBlock>();
    }

    // The same case, and for headings the same level; other facts are not compared.
    bool same_kind(const BlockKind& other) const {
        return tag_ == other.tag_ && (tag_ != Tag::Heading || a_ == other.a_);
    }

    bool operator==(const BlockKind&) const = default;

private:
    enum class Tag : std::uint8_t {
        Paragraph,
        Heading,
        ListItem,
        BlockQuote,
        CodeFence,
        Table,
        Frontmatter,
        ThematicBreak,
        HtmlBlock,
    };
    template <class Case> static constexpr Tag tag_of() {
        if constexpr (std::is_same_v<Case, Paragraph>) {
            return Tag::Paragraph;
        } else if constexpr (std::is_same_v<Case, Heading>) {
            return Tag::Heading;
        } else if constexpr (std::is_same_v<Case, ListItem>) {
            return Tag::ListItem;
        } else if constexpr (std::is_same_v<Case, BlockQuote>) {
            return Tag::BlockQuote;
        } else if constexpr (std::is_same_v<Case, CodeFence>) {
            return Tag::CodeFence;
        } else if constexpr (std::is_same_v<Case, Table>) {
            return Tag::Table;
        } else if constexpr (std::is_same_v<Case, Frontmatter>) {
            return Tag::Frontmatter;
        } else if constexpr (std::is_same_v<Case, ThematicBreak>) {
            return Tag::ThematicBreak;
        } else {
            static_assert(std::is_same_v<Case, HtmlBlock>);
            return Tag::HtmlBlock;
        }
    }

    Tag tag_ = Tag::Paragraph;
    std::uint8_t a_ = 0; // heading level, list indent, fence character
    std::uint8_t b_ = 0; // list: ordered | task state << 1; fence: indented | closed << 1
};

// Notes this long or longer do not fit an entry's 32-bit offsets.
inline constexpr std::uint64_t kMaxIndexedBytes = std::uint64_t{0xFFFF'FFFF};

class Block {
public:
    Block() = default;
    Block(BlockKind kind, std::uint64_t byte_start, std::uint64_t byte_end) : kind_(kind) {
        set_bytes(byte_start, byte_end);
    }

    // 0 from a parse; the document assigns ids, below 2^40.
    std::uint64_t id() const { return id_low_ | (std::uint64_t{id_high_} << 32); }
    std::uint64_t byte_start() const { return byte_start_; }
    std::uint64_t byte_end() const {
        return std::uint64_t{byte_start_} + byte_length_;
    }                                                        // exclusive
    std::uint64_t line_start() const { return line_start_; } // line holding the first byte
    std::uint64_t line_end() const { // one past the line holding the last byte
        return std::uint64_t{line_start_} + line_count_;
    }
    const BlockKind& kind() const { return kind_; }

    void set_id(std::uint64_t id) {
        assert(id < (std::uint64_t{1} << 40));
        id_low_ = static_cast<std::uint32_t>(id);
        id_high_ = static_cast<std::uint8_t>(id >> 32);
    }
    void set_bytes(std::uint64_t start, std::uint64_t end) {
        assert(start <= end && end <= kMaxIndexedBytes);
        byte_start_ = static_cast<std::uint32_t>(start);
        byte_length_ = static_cast<std::uint32_t>(end - start);
    }
    void set_lines(std::uint64_t start, std::uint64_t end) {
        assert(start <= end && end <= kMaxIndexedBytes + 1);
        line_start_ = static_cast<std::uint32_t>(start);
        line_count_ = static_cast<std::uint32_t>(end - start);
    }
    void set_kind(BlockKind kind) { kind_ = kind; }

    // Moves the block by whole byte and line counts. The block list keeps
    // its entries behind their true place by pending moves; sums taken modulo
    // 2^32 come out right wherever the true offsets fit.
    void move_by(std::int64_t bytes, std::int64_t lines) {
        byte_start_ += static_cast<std::uint32_t>(bytes);
        line_start_ += static_cast<std::uint32_t>(lines);
    }

    bool operator==(const Block&) const = default;

private:
    std::uint32_t byte_start_ = 0;
    std::uint32_t byte_length_ = 0;
    std::uint32_t line_start_ = 0;
    std::uint32_t line_count_ = 0;
    std::uint32_t id_low_ = 0;
    std::uint8_t id_high_ = 0;
    BlockKind kind_;
};

static_assert(sizeof(Block) == 24);

// The extensions every block parse of a document runs with.
struct ParseOptions {
    bool tables = true;
    bool task_lists = true;
    bool strikethrough = true;
    bool front_matter = true;
    // The text parsed goes on from a line of text (markdown::Options).
    bool follows_text = false;

    markdown::Options markdown() const {
        return {.tables = tables,
                .task_lists = task_lists,
                .strikethrough = strikethrough,
                .footnotes = false,
                .metadata_blocks = front_matter,
                .follows_text = follows_text,
                .wiki_links = false,
                .blocks_only = false};
    }
    bool operator==(const ParseOptions&) const = default;
};

} // namespace quillet::blocks
