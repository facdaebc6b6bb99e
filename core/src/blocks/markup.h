// Inline markup for the preview: the content of each top-level block as
// styled text runs, a table block's cell grid and a footnote definition's
// label.
//
// Every block is parsed on its own with the document's parse options; the
// footnote extension stays off, so footnote references and definitions are
// recognised in the text by the rules of this module. A plain-text pass over
// the result links bare URLs ("http://", "https://", "www.") and e-mail
// addresses. Pure functions of their input: nothing fails, and nothing is
// kept but in a MarkupCache handed in.
#pragma once

#include "blocks/block.h"
#include "blocks/block_list.h"
#include "text/rope.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::blocks::markup {

// The image a run describes: its destination as written, its title, and
// the file it names (markdown::file_path).
struct ImageTarget {
    std::string destination;
    std::optional<std::string> title;
    std::optional<std::string> path; // escapes decoded
    bool file_url = false;           // the path is a "file:" URL's
    bool operator==(const ImageTarget&) const = default;
};

// A piece of visible text and the inline styles and targets around it.
struct InlineRun {
    std::string text;
    bool emphasis = false;
    bool strong = false;
    bool strikethrough = false;
    bool code = false;                   // a code span, or text of a code block
    std::optional<std::string> link;     // innermost link, bare URL or e-mail target
    std::optional<ImageTarget> image;    // innermost image; the text is its description
    std::optional<std::string> footnote; // footnote reference label; the text is the label

    // No flag set and no target.
    bool plain() const {
        return !emphasis && !strong && !strikethrough && !code && !link && !image && !footnote;
    }
    bool operator==(const InlineRun&) const = default;
};

using Cell = std::vector<InlineRun>;

inline constexpr std::size_t kMaxTableColumns = 64;
inline constexpr std::size_t kMaxTableRows = 1000;

struct TableMarkup {
    std::vector<Alignment> alignments;   // at most kMaxTableColumns
    std::vector<Cell> header;            // at most kMaxTableColumns cells
    std::vector<std::vector<Cell>> rows; // at most kMaxTableRows rows of kMaxTableColumns cells
    // What the limits left out: the body rows past kMaxTableRows, and the
    // columns past kMaxTableColumns of the widest row (header included).
    std::uint64_t omitted_rows = 0;
    std::uint64_t omitted_columns = 0;
    bool operator==(const TableMarkup&) const = default;
};

// The working state of one walk over parser events. Depths never drop below 0
// and popping an empty stack does nothing.
struct InlineStyle {
    std::vector<std::string> links;
    std::vector<ImageTarget> images;
    std::uint32_t emphasis = 0;
    std::uint32_t strong = 0;
    std::uint32_t strikethrough = 0;
    std::uint32_t code = 0;
};

// One list item of a list item block: the block's own item first, then
// every item nested in it, in text order.
struct ListItemMarkup {
    bool ordered = false;                // in an ordered list
    std::string marker;                  // "-", "*", "+", or digits with "." or ")"
    std::uint32_t depth = 0;             // items around it inside the block; 0 for the block's own
    TaskState checked = TaskState::None; // the block index's reading of its box
    // Its list is loose; for the block's own item only as far as the
    // block shows it (its list reaches beyond: see lists.h).
    bool loose_list = false;
    std::uint64_t utf16_start = 0; // its source range, from its marker: in the
    std::uint64_t utf16_end = 0;   // text given to list_items, in the document in markup()
    // Its own content up to the next item, the task box left out; paragraphs,
    // code blocks and table rows of it start on a line of their own, a row's
    // cells a tab apart.
    std::vector<InlineRun> runs;
    bool operator==(const ListItemMarkup&) const = default;
};

// The content of one block.
struct BlockMarkup {
    std::vector<InlineRun> runs;                    // empty for a table block
    std::optional<TableMarkup> table;               // table blocks only
    std::optional<std::string> footnote_definition; // "1" for a block starting "[^1]:"
    std::vector<ListItemMarkup> items;              // list item blocks, from markup() only
    // What a reader sees of the block as plain text: a heading's, quote's or
    // list item's text (each paragraph, item, table row and line break on a
    // line of its own, a row's cells a tab apart), a code block's body, the
    // source of a paragraph, table or HTML block; empty for front matter and
    // a thematic break. No trailing line break.
    std::string text;
    // The byte of the block's text where the line `text` starts on begins:
    // a code block's body lines are the source's lines from there on (the
    // block's end for an empty body); 0 for other blocks.
    std::size_t text_start = 0;
    bool operator==(const BlockMarkup&) const = default;
};

// One block of a window, positioned in UTF-16 offsets.
struct BlockMarkupEntry {
    std::uint64_t id = 0;
    std::uint64_t utf16_start = 0;
    std::uint64_t utf16_end = 0;
    std::vector<InlineRun> runs;
    std::optional<TableMarkup> table;
    std::optional<std::string> footnote_definition;
    std::vector<ListItemMarkup> items;
    std::string text;             // as BlockMarkup::text
    std::uint64_t text_start = 0; // BlockMarkup::text_start in the document, in UTF-16
    bool operator==(const BlockMarkupEntry&) const = default;
};

// A run of `text` with the flags and innermost targets of `style`.
InlineRun styled_run(std::string_view text, const InlineStyle& style);

// Appends `run` to `runs`, merging it into the last run when both carry the
// same flags and targets; a run with empty text is dropped.
void push_run(std::vector<InlineRun>& runs, InlineRun run);

// A stretch of a text: bytes [start, end).
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const TextRange&) const = default;
};

// Where the plain-text pass finds bare URLs and e-mail addresses in `text`
// (plain text as the parser reads it), in order: what the preview shows
// as links of their own.
std::vector<TextRange> bare_links(std::string_view text);

// The runs of a piece of Markdown, bare URLs, e-mail addresses and footnote
// references linked. Ill-formed UTF-8 in `text` reads as U+FFFD. A
// reference link finds its definition in `references` (the document's,
// when the text is one of its blocks), else in the text.
std::vector<InlineRun> inline_runs(std::string_view text, const ParseOptions& options,
                                   const markdown::LinkReferences* references = nullptr);

// The content of one block from its source text; only the block's kind is read.
BlockMarkup block_markup(std::string_view text, const Block& block, const ParseOptions& options,
                         const markdown::LinkReferences* references = nullptr);

// The table markup of `text` from `earlier`, the markup of the table
// `earlier_text`, when the two differ in body rows only: the rows of the
// lines both share at either end are taken from `earlier`, the others are
// read again under the same header and delimiter row. As block_markup()
// would give it; none when the header or delimiter row differ, or a line
// ends in CR, or the limit left columns out. Past the row limit only the
// changed rows and those that come into the rows kept are read.
// `kept`, when given, says which rows of `earlier` stayed.
struct RowsKept {
    std::size_t before = 0; // the first rows
    std::size_t after = 0;  // the last rows
    bool operator==(const RowsKept&) const = default;
};
std::optional<TableMarkup> table_markup_after(std::string_view earlier_text, TableMarkup earlier,
                                              std::string_view text, const ParseOptions& options,
                                              const markdown::LinkReferences* references = nullptr,
                                              RowsKept* kept = nullptr);

// The list items of a list item block's text, read from the start of its
// first line (the blanks before the marker place the nested items); their
// ranges are UTF-16 offsets into `text`.
std::vector<ListItemMarkup> list_items(std::string_view text, const ParseOptions& options,
                                       const markdown::LinkReferences* references = nullptr);

// The blocks of `blocks` (in text order) that meet the UTF-16 window
// [start, end) of `rope`: those whose byte range ends after the window's
// start byte and begins before its end byte. A window with end <= start
// selects only a block strictly containing its start; a start at or past the
// end of the text selects nothing.
std::span<const Block> blocks_in_window(const text::Rope& rope, const std::vector<Block>& blocks,
                                        std::uint64_t start, std::uint64_t end);
// The same from a document's list, whose offsets only the window's blocks
// take exactly: an edit far before them costs nothing here.
std::span<const Block> blocks_in_window(const text::Rope& rope, const BlockList& blocks,
                                        std::uint64_t start, std::uint64_t end);
// The indices [first, last) of those blocks in the list.
std::pair<std::size_t, std::size_t> window_range(const text::Rope& rope, const BlockList& blocks,
                                                 std::uint64_t start, std::uint64_t end);

// The content of the blocks of the last window asked for, kept so that the
// next window parses only the blocks whose kind or source changed (typing
// changes one block; the preview asks again for the whole window), and of a
// table typed into only the rows that changed.
// For a caller that holds the markup of some blocks of an earlier call
// (`held`: block ids and the stamps their content came with): each entry's
// stamp, and the tables that come with their changed rows alone, whose
// entries' rows stand between the `before` first and the `after` last rows
// of the table held, and whose entries come without their text (the
// table's source, which the caller holds).
struct MarkupSince {
    struct Held {
        std::uint64_t id = 0;
        std::uint64_t stamp = 0;
    };
    struct Table {
        std::uint64_t id = 0;
        RowsKept rows;
        bool operator==(const Table&) const = default;
    };
    std::vector<Held> held;
    std::vector<std::uint64_t> stamps;
    std::vector<Table> tables;
};

// The bytes [start, end) of the window asked for.
struct ByteWindow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// A fenced code block of more bytes than this that a window covers in part
// comes with the lines the window meets alone: a note may hold a log of
// hundreds of thousands of lines in one fence, and a key in it would read
// them all.
inline constexpr std::uint64_t kLongCodeBytes = 1 << 16;

class MarkupCache {
public:
    // How many blocks the last call parsed.
    std::size_t parsed() const { return parsed_; }

private:
    friend std::vector<BlockMarkupEntry> window_markup(const text::Rope&, std::span<const Block>,
                                                       const ParseOptions&, MarkupCache*,
                                                       const markdown::LinkReferences*,
                                                       MarkupSince*, std::optional<ByteWindow>);
    struct Kept {
        BlockKind kind;
        std::string source; // the block's text with the blanks before it on its line
        std::size_t lead = 0;
        BlockMarkup content;
        std::uint64_t stamp = 0; // names the content (MarkupSince)
    };
    ParseOptions options_;
    markdown::LinkReferences references_;
    std::unordered_map<std::uint64_t, Kept> kept_;
    std::size_t parsed_ = 0;
    std::uint64_t last_stamp_ = 0;
};

// The window's bytes [start, end) for its UTF-16 offsets, as blocks_in_window
// reads them.
ByteWindow window_bytes(const text::Rope& rope, std::uint64_t start, std::uint64_t end);

// The markup of the blocks in the window, in order (blocks_in_window). With a
// cache, a block that comes again with the same kind and source, and the
// same link reference definitions around it, takes its content from it, and
// the cache then holds this window. `references`: the document's link
// reference definitions (references.h); none reads each block's own.
std::vector<BlockMarkupEntry> markup(const text::Rope& rope, const std::vector<Block>& blocks,
                                     const ParseOptions& options, std::uint64_t start,
                                     std::uint64_t end, MarkupCache* cache = nullptr,
                                     const markdown::LinkReferences* references = nullptr);
// The markup of `window`, blocks of `rope` with their true offsets, in order.
// `since` needs a cache (the stamps are its own). With `bytes`, the window
// the blocks were chosen by, a fenced code block of more than kLongCodeBytes
// that it does not cover whole comes with the body of the lines it meets
// alone (`text_start` at the first of them, or after the opening fence when
// that is one), and is not cached.
std::vector<BlockMarkupEntry>
window_markup(const text::Rope& rope, std::span<const Block> window, const ParseOptions& options,
              MarkupCache* cache = nullptr, const markdown::LinkReferences* references = nullptr,
              MarkupSince* since = nullptr, std::optional<ByteWindow> bytes = std::nullopt);

// The same for an open document (anything with rope(), block_list() and
// parse_options(), such as document::Document), which this module cannot name.
template <class Doc>
requires requires(const Doc& d) {
    d.rope();
    d.block_list();
    d.parse_options();
}
std::vector<BlockMarkupEntry> markup(const Doc& doc, std::uint64_t start, std::uint64_t end,
                                     MarkupCache* cache = nullptr,
                                     const markdown::LinkReferences* references = nullptr,
                                     MarkupSince* since = nullptr) {
    return window_markup(doc.rope(), blocks_in_window(doc.rope(), doc.block_list(), start, end),
                         doc.parse_options(), cache, references, since,
                         window_bytes(doc.rope(), start, end));
}

} // namespace quillet::blocks::markup
