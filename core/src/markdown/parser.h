// A CommonMark 0.31.2 pull parser that reports the source byte range of every
// event, with optional tables, task lists, strikethrough, footnotes, YAML
// metadata blocks and wiki links.
//
// Usage:
//
//     markdown::Parser parser(text, {.tables = true, .task_lists = true});
//     while (const markdown::Event* event = parser.next()) { ... }
//
// or `parser.events()` for the whole stream at once. Parsing never fails: every
// input, including invalid UTF-8 and NUL bytes, yields a balanced stream (each
// Start has exactly one matching End, properly nested). Time is linear in the
// input and stack use does not grow with nesting depth.
//
// Ranges: `start` and `end` are byte offsets into the string handed to the
// parser, end exclusive; `start <= end` always, and a Start event carries the
// same range as its End. Conventions:
//   - A leaf block (paragraph, heading, indented code block, HTML block, table)
//     starts at its first non-indentation byte and ends after its last line's
//     line break, or at the end of the text. Indented code and HTML blocks keep
//     their indentation as content: they start where their first line's
//     content starts (after the container prefix and, for indented code, the
//     four columns of indentation).
//   - Every event lies within the range of the container around it.
//   - A setext heading includes its underline. An ATX heading runs from its
//     first "#" through its closing sequence and line break.
//   - A fenced code block runs from its opening fence to after the closing
//     fence's line break; an unclosed one runs to the end of the text.
//   - A metadata block covers both fences and the closing fence's line break.
//   - A thematic break (Rule) covers its line including the line break.
//   - A block quote starts at its first ">" and ends where its last child ends.
//   - A list item starts at its marker and ends after its last content line's
//     line break; trailing blank lines are not part of it. A list spans its
//     first item's start to its last item's end.
//   - Tables (GFM): a header row and a delimiter row with the same number of
//     cells; cells are split at each "|" not right after a backslash, also
//     inside code spans (see for_each_table_cell), and a cell drops the
//     backslash before each of its pipes before it is read. Short body rows
//     are filled up with empty cells (over the whole text at most 65536 plus
//     twice the bytes of all body rows; past that a table ends), extra cells
//     are dropped.
//   - Table: TableHead covers the header row and the delimiter row; TableRow
//     covers one body line including its line break; TableCell covers the
//     cell's content with surrounding spaces trimmed (an empty cell is an empty
//     range where its content would be).
//   - Footnote definition: from "[^" to after its last content line's line
//     break.
//   - Inline containers include their delimiters: emphasis and strong markers,
//     "~" runs, "[" ... ")" for inline links, "[text][ref]" / "[text][]" /
//     "[text]" for references, "<" ... ">" for autolinks, "[[" ... "]]" for
//     wiki links (with a leading "!" for images).
//   - Code (inline code span) covers the backticks; its text excludes them.
//   - Text covers the source bytes it was decoded from (an entity or escape
//     keeps its source width). Consecutive Text events may occur; consumers
//     merge them. In code and HTML blocks there is one Text or Html event per
//     line, covering that line's content and line break.
//   - SoftBreak and HardBreak cover the line break (a hard break also covers
//     its trailing spaces or backslash).
//   - TaskListMarker covers the "[ ]" / "[x]" box.
//   - FootnoteReference covers "[^label]".
//
// Block structure details:
//   - Paragraphs of tight lists produce no Paragraph events; their inline
//     events sit directly inside the Item. Loose lists do produce them.
//   - A task list marker is the first event of its item's first paragraph
//     (directly after Start(Item) in a tight list).
//   - Link reference definitions produce no events. With footnotes off,
//     "[^1]: word" is an ordinary link reference definition and vanishes too.
//   - Metadata blocks: an opening line of exactly "---" (trailing spaces or
//     tabs allowed), not indented, at the top level, at the start of the text or
//     after a blank line, followed by a non-blank line; closed by a "---" or
//     "..." line. Never closed by the end of the text, never empty (so
//     "---\n---" is two rules). A metadata block may therefore also appear later
//     in a document, after a blank line.
//   - Footnotes (GFM semantics): "[^label]: ..." at the start of a block is a
//     definition container in source order; "[^label]" is a reference only when
//     a definition with that label (case-insensitive) exists anywhere.
//   - Wiki links: "[[dest]]" and "[[dest|label]]"; the destination is the raw
//     text before the first "|" (not trimmed, escapes not processed); the label
//     (or, without "|", the destination) is parsed as inline content. The text
//     between the brackets holds no "[", "]" or line break. They take
//     precedence over other links; the innermost wins when nested; "[[]]" and
//     "[[|x]]" are text. "![[x]]" is an image with link type Wiki.
//
// Strings in events (text, destination, title, info string, labels) and the
// alignment span point either into the parsed text or into storage owned by
// the Parser: keep both alive while using events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace quillet::markdown {

// A link reference definition's target: its destination and title (empty
// when absent), escapes and entities resolved.
struct LinkReference {
    std::string destination;
    std::string title;
    bool operator==(const LinkReference&) const = default;
};

// Link reference definitions by label, case-folded with its white space
// collapsed as the parser matches labels.
using LinkReferences = std::unordered_map<std::string, LinkReference>;

// Extensions; everything off is plain CommonMark.
struct Options {
    bool tables = false;
    bool task_lists = false;
    // "~text~" and "~~text~~".
    bool strikethrough = false;
    bool footnotes = false;
    // YAML front matter between "---" fences.
    bool metadata_blocks = false;
    // The text goes on from a line of text before it (a piece of a longer
    // note): its first line does not follow a blank line, so front matter
    // cannot open there.
    bool follows_text = false;
    bool wiki_links = false;
    // Only the block structure: Start and End of every block and Rule, but
    // nothing inside paragraphs, headings, tables, code, HTML and metadata
    // blocks (no inline parsing, no task list markers, no lines). For callers
    // that read where blocks are, not what they say.
    bool blocks_only = false;
    // Definitions from outside the text, taking precedence over its own: a
    // document's, for a parse of one of its blocks. Must outlive the parser.
    const LinkReferences* references = nullptr;
};

enum class EventKind : std::uint8_t {
    Start,
    End,
    Text,
    Code,       // inline code span
    Html,       // one line of an HTML block
    InlineHtml, // raw inline tag, comment, declaration ...
    SoftBreak,
    HardBreak,
    Rule, // thematic break
    TaskListMarker,
    FootnoteReference,
};

// What a Start/End pair delimits.
enum class Tag : std::uint8_t {
    Paragraph,
    Heading,
    BlockQuote,
    CodeBlock,
    HtmlBlock,
    List,
    Item,
    Table,
    TableHead, // holds TableCell events directly (no TableRow)
    TableRow,
    TableCell,
    FootnoteDefinition,
    MetadataBlock,
    Emphasis,
    Strong,
    Strikethrough,
    Link,
    Image,
};

enum class CodeBlockKind : std::uint8_t { Indented, Fenced };

enum class LinkType : std::uint8_t {
    Inline,    // [text](dest "title")
    Reference, // [text][label]
    Collapsed, // [label][]
    Shortcut,  // [label]
    Autolink,  // <scheme:...>
    Email,     // <user@host>
    Wiki,      // [[dest|label]]
};

enum class Alignment : std::uint8_t { None = 0, Left = 1, Center = 2, Right = 3 };

enum class MetadataKind : std::uint8_t { Yaml };

// An End event carries its tag and the range of its Start; End(Heading) also
// repeats the level, End(List) the list fields and End(CodeBlock) the kind.
struct Event {
    EventKind kind = EventKind::Text;
    Tag tag = Tag::Paragraph; // Start/End only
    std::size_t start = 0;
    std::size_t end = 0;

    // Text, Code, Html, InlineHtml: the content (entities and escapes resolved
    // for Text, U+0000 replaced by U+FFFD).
    // Start(CodeBlock) fenced: the info string (entities and escapes resolved).
    // Start(Link/Image): the destination (for references: the definition's;
    // for e-mail autolinks prefixed with "mailto:").
    // Start(FootnoteDefinition), FootnoteReference: the label as written.
    std::string_view text;
    // Start(Link/Image): the title, empty when absent.
    std::string_view title;
    // Start(Table): one alignment per column.
    std::span<const Alignment> alignments;

    // Start(List): ordered lists carry their start number.
    std::uint64_t list_start = 0;
    // Start(Heading): 1 to 6.
    std::uint8_t level = 0;
    // Start(List): '-', '+' or '*' for bullet lists, '.' or ')' for ordered.
    char marker = 0;
    // Start(CodeBlock): '`' or '~' for fenced blocks, 0 for indented.
    char fence = 0;
    // Start(List).
    bool ordered = false;
    // Start(List): no blank line between items or their children.
    bool tight = false;
    // TaskListMarker.
    bool checked = false;
    CodeBlockKind code_block_kind = CodeBlockKind::Indented;
    LinkType link_type = LinkType::Inline;
    MetadataKind metadata_kind = MetadataKind::Yaml;
};

// The task-list extension's box at the start of an item's first paragraph:
// "[ ]", "[x]" or "[X]" followed by a space or a tab on the same line; none
// otherwise (so "[x]done" and a bare "[x]" are text). True when checked.
// Everything that draws or reports a box reads it here (bytes of UTF-8, or
// whole characters).
template <class Char> std::optional<bool> task_list_box(std::basic_string_view<Char> paragraph) {
    if (paragraph.size() < 4 || paragraph[0] != Char('[') || paragraph[2] != Char(']') ||
        (paragraph[3] != Char(' ') && paragraph[3] != Char('\t'))) {
        return std::nullopt;
    }
    if (paragraph[1] == Char(' ')) {
        return false;
    }
    if (paragraph[1] == Char('x') || paragraph[1] == Char('X')) {
        return true;
    }
    return std::nullopt;
}
inline std::optional<bool> task_list_box(std::string_view paragraph) {
    return task_list_box<char>(paragraph);
}

// The length in bytes of the character reference at `at` as the parser reads
// it ("&" and an entity name it knows, or "&#" and a number, then ";"); 0
// when none starts there.
std::size_t character_reference_length(std::string_view text, std::size_t at);

// The cells of one table row as the table extension reads them, handed to
// `on_cell(start, end)` as index ranges of `row` between their pipes (white
// space around the content included); returns their number. Space and tabs
// around the row and one leading and one trailing pipe do not count. A pipe
// right after a backslash is content, however many backslashes stand there
// ("b \\|" is one cell), so a row's cells never depend on its inline
// content: a pipe inside a code span splits it too. A row of nothing but one
// pipe has no cells. (Bytes of UTF-8, or whole characters.)
template <class Char, class OnCell>
std::size_t for_each_table_cell(std::basic_string_view<Char> row, OnCell&& on_cell) {
    const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    std::size_t s = 0;
    std::size_t e = row.size();
    while (s < e && blank(row[s])) {
        ++s;
    }
    while (e > s && blank(row[e - 1])) {
        --e;
    }
    if (s < e && row[s] == Char('|')) {
        ++s;
    }
    std::size_t cells = 0;
    for (std::size_t i = s; i < e;) {
        std::size_t j = i;
        while (j < e && (row[j] != Char('|') || (j > i && row[j - 1] == Char('\\')))) {
            ++j;
        }
        on_cell(i, j);
        ++cells;
        i = j + 1; // past the pipe; one closing the row ends it
    }
    return cells;
}

// A block at the top level of a text, or an item of a list there, as
// top_level_blocks reports it: the fields the Start event of a blocks_only
// parse carries there (a Rule event for a thematic break).
struct TopLevelBlock {
    EventKind kind = EventKind::Start; // Start, or Rule for a thematic break
    Tag tag = Tag::Paragraph;          // Start only
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t level = 0;                                  // Heading
    bool ordered = false;                                    // Item: its list is ordered
    std::optional<bool> task = std::nullopt;                 // Item: its box, checked or not
    CodeBlockKind code_block_kind = CodeBlockKind::Indented; // CodeBlock
    bool fence_closed = false; // CodeBlock: a fence that ends with its closing line
};

using TopLevelSink = void (*)(void* context, const TopLevelBlock& block);

// Hands `sink` the blocks at the top level of the text in order, a list
// there as its items (the list itself is not reported): what the Start and
// Rule events of a blocks_only parse at its top level carry, without the
// events inside those blocks. For callers that index where blocks are: it
// costs far less than pulling the events.
void top_level_blocks(std::string_view text, Options options, TopLevelSink sink, void* context);

template <class F> void top_level_blocks(std::string_view text, const Options& options, F&& sink) {
    using Sink = std::remove_reference_t<F>;
    top_level_blocks(
        text, options,
        [](void* context, const TopLevelBlock& block) { (*static_cast<Sink*>(context))(block); },
        const_cast<void*>(static_cast<const void*>(&sink)));
}

class Parser {
public:
    // The text is not copied; it must outlive the parser and its events.
    explicit Parser(std::string_view text, Options options = {});
    ~Parser();
    Parser(Parser&&) noexcept;
    Parser& operator=(Parser&&) noexcept;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next event, or nullptr after the last one. Events are produced block
    // by block as they are pulled, so memory stays small; the pointer is valid
    // until the next call of next() (copy the Event to keep it; its strings
    // stay valid as long as the parser lives).
    const Event* next() {
        if (cursor_ != limit_) {
            return cursor_++;
        }
        return refill();
    }

    // The whole stream at once, independent of next(); stays valid as long as
    // the parser lives.
    std::span<const Event> events();

    // The link reference definitions of the text read so far (all of them
    // once the last event was pulled), the first of each label.
    LinkReferences definitions() const;

private:
    struct Impl;
    const Event* refill();

    std::unique_ptr<Impl> impl_;
    // The part of the current window of events not handed out yet.
    const Event* cursor_ = nullptr;
    const Event* limit_ = nullptr;
};

} // namespace quillet::markdown
