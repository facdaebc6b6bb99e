// What the source editor paints: coloured token spans for a UTF-16 window
// of a document (Markdown syntax on ordinary lines, a programming language's
// tokens inside fenced code blocks), and the line statistics shown beside it.
//
// highlight_range and line_stats read the text from the rope and the fenced
// blocks from the block index; the document's own operations pass both in.
// Nothing here fails: odd positions are clamped and unknown languages simply
// get no colours.
#pragma once

#include "highlight/parse_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::text {
class Rope;
}
namespace quillet::document {
class Document;
}

namespace quillet::highlight {

class FenceStates;

// The API's token-kind enum has the same cases in the same order.
enum class TokenKind : std::uint8_t {
    comment = 0,
    string = 1,
    number = 2,
    keyword = 3,
    type = 4,
    function = 5,
    constant = 6,
    markup = 7,
    link = 8,
    emphasis = 9,
    strong = 10,
    inline_code = 11,
};

struct HighlightSpan {
    std::uint64_t start = 0; // UTF-16 offset in the document
    std::uint64_t end = 0;   // exclusive
    TokenKind kind = TokenKind::comment;

    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

// UTF-16 offsets in the document, `end` exclusive.
struct Utf16Range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Highlight {
    std::vector<HighlightSpan> spans; // by start, then end
    std::uint32_t skipped_long_lines = 0;
    // A fence's lines before the window took more parsing than the call
    // allowed: its lines in the window are left plain, and a later call
    // resumes where this one stopped.
    bool pending = false;
    // Pending, yet the window's lines of such a fence are coloured: from a
    // parse that started a few hundred lines above them in a guessed state
    // (fence_states.h). A later call gives the exact colours, most often
    // the same.
    bool provisional = false;
    // What the editor draws in a monospaced face whatever its typeface, so
    // that code and the steps of lists line up: the window's lines of code
    // blocks, code spans with their backticks, and the lines of list items up
    // to where their text starts (see MonospaceLines). By start, disjoint.
    std::vector<Utf16Range> monospace;
    // What spell checking leaves alone, being no prose: what is monospaced,
    // a link's text and address, a wiki link's target, an autolink, the
    // lines of HTML blocks and front matter, and each character reference
    // with the letters glued to it ("caf&eacute;"). By start, disjoint.
    std::vector<Utf16Range> unspelled;
};

// No bound on the fence lines a highlight parses to reach its window.
inline constexpr std::size_t kUnboundedFenceLines = static_cast<std::size_t>(-1);

// Asked by a bounded parse between the fence lines it parses before its
// window, once it has parsed kLinesBeforeGivingWay of them: true stops it
// there, as if out of lines (someone is waiting for the document it holds).
// The lines before asking keep a parse going however often it is asked.
using GiveWay = std::function<bool()>;
inline constexpr std::size_t kLinesBeforeGivingWay = 16;

struct LineStats {
    std::uint64_t median_line_chars = 0;
    bool needs_long_line_notice = false;
    std::uint64_t word_count = 0;

    friend bool operator==(const LineStats&, const LineStats&) = default;
};

// What the block index says a Markdown line is part of: a paragraph's lines
// hold inline markup only (a "2." there continues the paragraph, it starts
// no list item), an HTML block's none at all; other lines are read alone.
// Inside a list item, quote or setext heading, a line that continues the
// text above it holds its quote markers and inline markup only, and a code
// line or a later line of an HTML block its quote markers only. The lines
// between the front matter's fences are data, no Markdown at all, and a
// table's rows hold inline markup in each cell alone.
enum class LineRole : std::uint8_t {
    any,
    paragraph,
    html,
    continuation,
    nested_literal,
    front_matter,
    table_row
};

// The paragraphs and HTML blocks of the block index, and the lines of its
// list items, quotes and setext headings that continue text or are literal,
// as line ranges.
struct RoleLines {
    std::size_t line_start = 0;
    std::size_t line_end = 0; // exclusive
    LineRole role = LineRole::paragraph;
};

// Lines drawn in a monospaced face: whole (the lines of a code block, its
// fences included), or up to where the line's text starts (a list item's
// lines: the indentation, and on a line that opens an item the marker and
// the blanks after it).
struct MonospaceLines {
    std::size_t line_start = 0;
    std::size_t line_end = 0; // exclusive
    bool whole = true;
};

// What highlighting needs of a fenced code block of the block index.
struct CodeFence {
    std::size_t line_start = 0;          // the opening line
    std::size_t line_end = 0;            // exclusive
    char32_t fence = U'`';               // '`' or '~'
    std::optional<std::string> language; // the info string's language as recorded
    bool closed = false;                 // its last line is the closing fence

    // One past its last content line: the block index says where it ends.
    std::size_t content_end() const { return closed ? line_end - 1 : line_end; }
};

// The fenced code blocks of a document's block index; with lines, only
// those holding a line of [first_line, last_line].
std::vector<CodeFence> code_fences(const document::Document& document);
std::vector<CodeFence> code_fences(const document::Document& document, std::size_t first_line,
                                   std::size_t last_line);

// The roles of the lines of [first_line, last_line] that are not read alone:
// the paragraphs and HTML blocks of a document's block index, and the lines
// inside its list items, quotes and setext headings as the parser reads them
// (one too long to parse is read line by line).
std::vector<RoleLines> role_lines(const document::Document& document, std::size_t first_line,
                                  std::size_t last_line);
// The same, and the lines of [first_line, last_line] drawn in a monospaced
// face: the block index's code blocks and list items, and the code blocks
// the parser finds inside list items and quotes.
std::vector<RoleLines> role_lines(const document::Document& document, std::size_t first_line,
                                  std::size_t last_line, std::vector<MonospaceLines>& monospace);

// Lines longer than this many characters (without their break) get no spans.
inline constexpr std::size_t kMaxHighlightLineChars = 10'000;

// The spans of the UTF-16 window [start, end) of a document: its text and
// the fenced code blocks of its block index. A document remembers the parse
// states of its fences between calls (fence_states.h); the rope's form does
// so in `states` when given, and otherwise parses every fence from its first
// line. The spans are the same either way. `monospace` says which lines
// Highlight::monospace covers (code spans are found on every line).
// With `max_fence_lines`, each fence parses at most that many lines before
// the window in one call (its progress is remembered with the document), so
// that no call holds its caller long; see Highlight::pending. A window far
// beyond where the fence's parse in order got is meanwhile coloured from a
// guess, within the same bound per call (Highlight::provisional). Without
// `compile_grammars`, a fence whose grammar is not prepared yet
// (GrammarSet::prepare) is not parsed either: it is pending, its lines plain.
// With `give_way`, such a call may also stop early (GiveWay).
Highlight highlight_range(const document::Document& document, std::uint64_t start,
                          std::uint64_t end, std::size_t max_fence_lines = kUnboundedFenceLines,
                          bool compile_grammars = true, const GiveWay& give_way = {});
Highlight highlight_range(const text::Rope& text, std::span<const CodeFence> fences,
                          std::uint64_t start, std::uint64_t end, FenceStates* states = nullptr,
                          std::size_t max_fence_lines = kUnboundedFenceLines,
                          bool compile_grammars = true, std::span<const RoleLines> roles = {},
                          std::span<const MonospaceLines> monospace = {},
                          const GiveWay& give_way = {});

// Parses the document's long code fences (more lines than a checkpoint
// step) ahead of any window, each to its end from its last remembered state,
// so that a later highlight deep in one parses at most kCheckpointLines
// lines before its window. A call parses at most `max_lines` lines of one
// fence; the document remembers where to go on, and an edit moves that back.
// Without `compile_grammars` a call that reaches a fence whose grammar is not
// prepared yet parses nothing and names the grammar. With `give_way`, a call
// may stop early (GiveWay).
struct AheadStep {
    bool more = false; // a fence is left to parse
    const Grammar* unprepared = nullptr;
};
AheadStep parse_fences_ahead(const document::Document& document, std::size_t max_lines,
                             bool compile_grammars = true, const GiveWay& give_way = {});
// One fence of the rope ahead of any window, by at most `max_lines` lines;
// true once it is parsed to its end.
bool parse_fence_ahead(const text::Rope& text, const CodeFence& fence, FenceStates& states,
                       std::size_t max_lines, const GiveWay& give_way = {});

// The grammars a highlight of the window would parse with that are not
// prepared yet, each once.
std::vector<const Grammar*> grammars_to_prepare(const document::Document& document,
                                                std::uint64_t start, std::uint64_t end);

// A document keeps its counts per line (line_stats.h), so asking again after
// an edit recounts only the lines the edit touched.
LineStats line_stats(const document::Document& document);
LineStats line_stats(const text::Rope& text);
// The same over text given as consecutive pieces, each ending on a
// character boundary (the rope's chunks, or one whole string).
LineStats line_stats(std::span<const std::string_view> pieces);

// ---- building blocks, exposed for tests ----

// A span inside one line, in characters from the line's start.
struct LineSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::markup;

    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// Maps byte positions of one line, visited in increasing order, to document
// UTF-16 offsets.
class LineUtf16 {
public:
    LineUtf16(std::string_view line, std::uint64_t line_start_utf16)
        : line_(line), base_(line_start_utf16) {}
    std::uint64_t at(std::size_t byte);

private:
    std::string_view line_;
    std::uint64_t base_;
    std::size_t byte_ = 0;
    std::uint64_t units_ = 0;
};

// Appends at most one span for the segment [segment_start, segment_end) (bytes)
// of a code line, coloured by the innermost scope of `stack` that names a kind.
void token_kind_for_scopes(std::string_view line, std::size_t segment_start,
                           std::size_t segment_end, const ScopeStack& stack, LineUtf16& offsets,
                           std::vector<HighlightSpan>& out);

// The spans of a wiki link starting at the "[[" at `i` (its target is a
// destination, coloured and left alone by spelling as a link's address is,
// and the label after a "|" is the link's text); returns the index after
// the link, or nothing when there is none. With `escaped_pipe` (in a table
// cell) the "|" may be written "\|".
std::optional<std::size_t> wiki_link_spans(std::u32string_view line, std::size_t i,
                                           std::vector<LineSpan>& out, bool escaped_pipe = false);

// The spans of a Markdown link starting at the "[" at `i`; returns the index
// after the link, or nothing when there is none.
std::optional<std::size_t> link_spans(std::u32string_view line, std::size_t i,
                                      std::vector<LineSpan>& out);

// The spans of one ordinary Markdown line (its break removed), by what the
// block index says the line is part of. Returns where the line's text starts
// after the marker of a list item the line opens and the blanks after it,
// or, when it opens none, after its indentation.
std::size_t scan_markdown_line(std::u32string_view line, std::vector<LineSpan>& out,
                               LineRole role = LineRole::any);

// The grammar name a fence language maps to (the language lower-cased and
// trimmed), or nothing.
std::optional<std::string_view> grammar_name_for_language(std::string_view lowered);

// The grammar for a fence's recorded language, or null: the alias table,
// then the stock set by name, then by the language as recorded as a token.
const Grammar* grammar_for_fence(const std::optional<std::string>& language);

} // namespace quillet::highlight
