// highlight_range over a rope with fenced blocks, and the stock grammars.
#include "document/document.h"
#include "highlight/highlight.h"
#include "highlight/line_text.h"
#include "text/rope.h"

#include <gtest/gtest.h>

namespace quillet::highlight {
namespace {

using K = TokenKind;

std::vector<HighlightSpan> spans_of(const std::string& text, std::vector<CodeFence> fences = {},
                                    std::uint64_t start = 0, std::uint64_t end = UINT64_MAX) {
    const text::Rope rope(text);
    return highlight_range(rope, fences, start, end).spans;
}

bool has_span(const std::vector<HighlightSpan>& spans, HighlightSpan wanted) {
    return std::find(spans.begin(), spans.end(), wanted) != spans.end();
}

// A fence of lines [start, end), the last its closing fence when `closed`.
CodeFence fence(std::size_t start, std::size_t end, std::optional<std::string> language,
                bool closed = true) {
    return CodeFence{start, end, U'`', std::move(language), closed};
}

TEST(AliasTable, EveryAliasResolvesToItsGrammar) {
    const std::pair<const char*, const char*> aliases[] = {
        {"c", "C"},
        {"h", "C"},
        {"cc", "C++"},
        {"cpp", "C++"},
        {"c++", "C++"},
        {"cxx", "C++"},
        {"hpp", "C++"},
        {"cs", "C#"},
        {"csharp", "C#"},
        {"r", "R"},
        {"rs", "Rust"},
        {"rust", "Rust"},
        {"go", "Go"},
        {"golang", "Go"},
        {"js", "JavaScript"},
        {"jsx", "JavaScript"},
        {"node", "JavaScript"},
        {"javascript", "JavaScript"},
        {"ts", "TypeScript"},
        {"tsx", "TypeScript"},
        {"typescript", "TypeScript"},
        {"py", "Python"},
        {"python", "Python"},
        {"rb", "Ruby"},
        {"ruby", "Ruby"},
        {"java", "Java"},
        {"kt", "Kotlin"},
        {"kotlin", "Kotlin"},
        {"swift", "Swift"},
        {"scala", "Scala"},
        {"hs", "Haskell"},
        {"haskell", "Haskell"},
        {"clj", "Clojure"},
        {"clojure", "Clojure"},
        {"lua", "Lua"},
        {"pl", "Perl"},
        {"perl", "Perl"},
        {"php", "PHP"},
        {"sh", "Bourne Again Shell (bash)"},
        {"zsh", "Bourne Again Shell (bash)"},
        {"bash", "Bourne Again Shell (bash)"},
        {"shell", "Bourne Again Shell (bash)"},
        {"sql", "SQL"},
        {"html", "HTML"},
        {"htm", "HTML"},
        {"xml", "HTML"},
        {"vue", "HTML"},
        {"css", "CSS"},
        {"scss", "SCSS"},
        {"sass", "SCSS"},
        {"json", "JSON"},
        {"yml", "YAML"},
        {"yaml", "YAML"},
        {"toml", "TOML"},
        {"ini", "INI"},
        {"cfg", "INI"},
        {"conf", "INI"},
        {"md", "Markdown"},
        {"markdown", "Markdown"},
        {"tex", "TeX"},
        {"diff", "Diff"},
        {"patch", "Diff"},
        {"make", "Makefile"},
        {"makefile", "Makefile"},
        {"docker", "Dockerfile"},
        {"dockerfile", "Dockerfile"},
    };
    for (const auto& [language, name] : aliases) {
        EXPECT_EQ(grammar_name_for_language(language), std::optional<std::string_view>(name));
        const Grammar* grammar = grammar_for_fence(std::string(language));
        ASSERT_NE(grammar, nullptr) << language;
        EXPECT_EQ(grammar->name(), name);
    }
    EXPECT_EQ(grammar_for_fence(std::string(" Rust\t"))->name(), "Rust");
    EXPECT_EQ(grammar_for_fence(std::string("RS"))->name(), "Rust");
    for (const char* none : {"rust,ignore", "c-sharp", "", "   ", "brainfuck"}) {
        EXPECT_EQ(grammar_for_fence(std::string(none)), nullptr) << none;
    }
    EXPECT_EQ(grammar_for_fence(std::nullopt), nullptr);
    // Lookup by token ignores case.
    EXPECT_EQ(stock_grammars().find_by_token("RS")->name(), "Rust");
    EXPECT_EQ(stock_grammars().find_by_token("Dockerfile")->name(), "Dockerfile");
}

TEST(StockGrammars, EveryGrammarParsesCode) {
    const char* sample = "x = 1 # \"s\" /* c */ <a> -- 'q'\n";
    for (const Grammar& grammar : stock_grammars().grammars()) {
        ParseState state(grammar);
        std::vector<ScopeOp> ops;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(state.parse_line(sample, ops)) << grammar.name();
            for (std::size_t k = 1; k < ops.size(); ++k) {
                ASSERT_LE(ops[k - 1].pos, ops[k].pos) << grammar.name();
            }
        }
    }
}

TEST(HighlightRange, MarkdownLinesInUtf16) {
    EXPECT_EQ(spans_of("# Title\n"), (std::vector<HighlightSpan>{{0, 1, K::markup}}));
    // The emoji takes two UTF-16 units.
    EXPECT_EQ(
        spans_of("x\n\xf0\x9f\x98\x80 **a**"),
        (std::vector<HighlightSpan>{{5, 7, K::markup}, {7, 8, K::strong}, {8, 10, K::markup}}));
    // Only the window's lines are looked at.
    EXPECT_EQ(spans_of("# A\n# B\n# C", {}, 4, 5), (std::vector<HighlightSpan>{{4, 5, K::markup}}));
    EXPECT_TRUE(spans_of("# A\n", {}, 100, 200).empty());
    EXPECT_TRUE(spans_of("").empty());
}

TEST(HighlightRange, LongLinesAreSkippedAndCounted) {
    const std::string exact = "# " + std::string(9'998, 'x');
    const std::string over = "# " + std::string(9'999, 'x');
    const text::Rope rope(exact + "\n" + over + "\r\n");
    const Highlight h = highlight_range(rope, {}, 0, rope.len_utf16());
    EXPECT_EQ(h.spans, (std::vector<HighlightSpan>{{0, 1, K::markup}}));
    EXPECT_EQ(h.skipped_long_lines, 1u);
}

TEST(HighlightRange, ALongLineIsJudgedByItsCharactersNotItsBytes) {
    // 10,000 characters of four bytes and a CR LF, the most bytes a line
    // short enough to colour has; then one character more, skipped without
    // being read; the line after is read as ever.
    const std::string face = "\xF0\x9F\x98\x80";
    std::string at_limit;
    for (int i = 0; i < 10'000; ++i) {
        at_limit += face;
    }
    const text::Rope rope(at_limit + "\r\n" + at_limit + face + "\n# after\n");
    const Highlight h = highlight_range(rope, {}, 0, rope.len_utf16());
    EXPECT_EQ(h.skipped_long_lines, 1u);
    const std::uint64_t after = rope.line_to_utf16(2);
    EXPECT_TRUE(has_span(h.spans, {after, after + 1, K::markup}));
}

TEST(HighlightRange, LongFenceLinesAreNeitherColouredNorParsed) {
    // The long line opens a string that never closes; skipped, it leaves the
    // state as it was, so the next line is coloured as ordinary code.
    const std::string long_line = "char* s = \"" + std::string(10'000, 'x') + "\n";
    const std::string text = "```c\n" + long_line + "int y;\n```\n";
    const text::Rope rope(text);
    const std::vector<CodeFence> fences = {fence(0, 4, "c")};
    const Highlight h = highlight_range(rope, fences, 0, rope.len_utf16());
    EXPECT_EQ(h.skipped_long_lines, 1u);
    const std::uint64_t int_at = rope.line_to_utf16(2);
    EXPECT_TRUE(has_span(h.spans, {int_at, int_at + 3, K::type}));
    for (const auto& span : h.spans) {
        EXPECT_FALSE(span.start >= 5 && span.start < int_at) << "span on the long line";
    }
}

TEST(HighlightRange, FencedCodeUsesTheGrammar) {
    const std::string text = "```rust\nfn main() {}\n```\n";
    for (const char* language : {"rust", "Rust", "rs"}) {
        const auto spans = spans_of(text, {fence(0, 3, language)});
        EXPECT_TRUE(has_span(spans, {0, 3, K::markup})) << language;
        EXPECT_TRUE(has_span(spans, {3, 7, K::constant}));
        EXPECT_TRUE(has_span(spans, {8, 10, K::keyword}));   // fn
        EXPECT_TRUE(has_span(spans, {11, 15, K::function})); // main
        EXPECT_TRUE(has_span(spans, {21, 24, K::markup}));   // closing fence
    }
}

TEST(HighlightRange, UnknownLanguagesGiveNoSpansInsideTheFence) {
    const std::string text = "```rust,ignore\n# not a heading\n```\n";
    for (const std::optional<std::string>& language :
         {std::optional<std::string>("rust,ignore"), std::optional<std::string>("c-sharp"),
          std::optional<std::string>()}) {
        const auto spans = spans_of(text, {fence(0, 3, language)});
        for (const auto& span : spans) {
            EXPECT_TRUE(span.start < 15 || span.start >= 31) << "span inside the fence";
        }
        EXPECT_TRUE(has_span(spans, {31, 34, K::markup}));
    }
}

// The block index says where a fence ends; a line that only looks like a
// closing fence (four columns in) is code, and so is what follows it.
TEST(HighlightRange, FenceEndsWhereTheBlockIndexEndsIt) {
    const auto doc = document::Document::from_text("notes.md", "```\na\n    ```\n# b\n```\n# c\n");
    const text::Rope& rope = doc.rope();
    const Highlight h = highlight_range(doc, 0, rope.len_utf16());
    const std::uint64_t b_at = rope.line_to_utf16(3);
    const std::uint64_t closing_at = rope.line_to_utf16(4);
    const std::uint64_t c_at = rope.line_to_utf16(5);
    for (const HighlightSpan& span : h.spans) {
        EXPECT_FALSE(span.start >= rope.line_to_utf16(1) && span.start < closing_at)
            << "a Markdown span inside the fence at " << span.start;
    }
    EXPECT_TRUE(has_span(h.spans, {closing_at, closing_at + 3, K::markup}));
    EXPECT_TRUE(has_span(h.spans, {c_at, c_at + 1, K::markup}));
    EXPECT_FALSE(has_span(h.spans, {b_at, b_at + 1, K::markup}));
}

TEST(HighlightRange, IndentedCodeBlock) {
    // An indented block (no language): its first line is ordinary Markdown,
    // its other lines get nothing.
    const std::string text = "    # a\n    # b\n";
    EXPECT_EQ(spans_of(text, {fence(0, 2, std::nullopt, false)}),
              (std::vector<HighlightSpan>{{4, 5, K::markup}}));
}

TEST(HighlightRange, WindowDeepInAFenceUsesStateFromTheFirstLine) {
    auto build = [](bool open_comment) {
        std::string text = "```c\n";
        text += open_comment ? "/*\n" : "//\n";
        for (int i = 0; i < 300; ++i) {
            text += "int x;\n";
        }
        text += "*/\nint y;\n```\n";
        return text;
    };
    const std::size_t deep_line = 200;
    const std::size_t after_line = 303;
    for (bool open_comment : {false, true}) {
        const std::string text = build(open_comment);
        const text::Rope rope(text);
        const std::vector<CodeFence> fences = {fence(0, 305, "c")};
        const auto deep = highlight_range(rope, fences, rope.line_to_utf16(deep_line),
                                          rope.line_to_utf16(deep_line) + 1)
                              .spans;
        const auto after = highlight_range(rope, fences, rope.line_to_utf16(after_line),
                                           rope.line_to_utf16(after_line) + 1)
                               .spans;
        const std::uint64_t deep_start = rope.line_to_utf16(deep_line);
        const std::uint64_t after_start = rope.line_to_utf16(after_line);
        // Inside the comment, the line pushes no scope of its own: no spans.
        EXPECT_EQ(has_span(deep, {deep_start, deep_start + 3, K::type}), !open_comment);
        EXPECT_TRUE(has_span(after, {after_start, after_start + 3, K::type}));
    }
}

} // namespace
} // namespace quillet::highlight

namespace quillet::highlight {
namespace {

TEST(HighlightDocument, TakesFencesFromTheBlockIndex) {
    const auto doc = document::Document::from_text(
        "a.md", "# T\n\n```rust\nfn main() {}\n```\n\n    # indented\n    # more\n");
    const auto h = highlight_range(doc, 0, doc.utf16_len());
    EXPECT_EQ(h.skipped_long_lines, 0u);
    const std::vector<HighlightSpan> expected = {
        {0, 1, K::markup},     // #
        {5, 8, K::markup},     // ```
        {8, 12, K::constant},  // rust
        {13, 15, K::keyword},  // fn
        {16, 20, K::function}, // main
        {26, 29, K::markup},   // ```
        {35, 36, K::markup},   // # on the indented block's first line
    };
    for (const auto& span : expected) {
        EXPECT_TRUE(has_span(h.spans, span)) << span.start << ".." << span.end;
    }
    for (const auto& span : h.spans) {
        EXPECT_LT(span.start, 46u) << "the indented block's other lines get nothing";
    }
    EXPECT_EQ(line_stats(doc), (LineStats{3, false, 11}));
}

// The block index says what a line is: "2." continuing a paragraph starts no
// item, an HTML block's lines get no Markdown colours, a list item's do.
TEST(HighlightDocument, TakesLineRolesFromTheBlockIndex) {
    const auto doc = document::Document::from_text(
        "a.md", "Intro\n2. Adding [l](u)\n\n<div>\n[a](x.md)\n</div>\n\n2. item\n");
    const auto h = highlight_range(doc, 0, doc.utf16_len());
    const std::vector<HighlightSpan> expected = {
        {16, 17, K::markup}, // [ of the paragraph's link
        {48, 50, K::markup}, // 2. of the list item
    };
    for (const auto& span : expected) {
        EXPECT_TRUE(has_span(h.spans, span)) << span.start << ".." << span.end;
    }
    for (const auto& span : h.spans) {
        EXPECT_FALSE(span.start >= 6 && span.start < 8) << "no marker inside the paragraph";
        EXPECT_FALSE(span.start >= 24 && span.start < 46) << "nothing inside the HTML block";
    }
}

// "kind:text" for each span starting on line `line` of an ASCII document.
std::string line_spans(const std::string& text, std::size_t line) {
    static constexpr const char* kNames[] = {"comment", "string",   "number",   "keyword",
                                             "type",    "function", "constant", "markup",
                                             "link",    "emphasis", "strong",   "inlineCode"};
    const auto doc = document::Document::from_text("a.md", text);
    std::size_t start = 0;
    for (std::size_t i = 0; i < line; ++i) {
        start = text.find('\n', start) + 1;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string out;
    for (const HighlightSpan& span : highlight_range(doc, 0, doc.utf16_len()).spans) {
        if (span.start >= start && span.start < end) {
            out += std::string(out.empty() ? "" : " | ") + kNames[static_cast<int>(span.kind)] +
                   ":" + text.substr(span.start, span.end - span.start);
        }
    }
    return out;
}

// Inside list items and quotes the parse says what a line is: an indented
// "2." continuing an item's or a quote's text starts no item, quote markers
// stay coloured, and code lines and an HTML block's later lines get no
// Markdown colours; what the parser starts a block with is still coloured
// (a "2." at the left edge after an item or a quote starts a list there:
// only the item or quote, not the paragraph, goes on to that line).
TEST(HighlightDocument, LinesInsideListItemsAndQuotesFollowTheParse) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* spans;
    };
    const Case cases[] = {
        {"- item\n  2. Adding [l](u)\n", 1,
         "markup:[ | link:l | markup:]( | constant:u | markup:)"},
        {"1. First\n   2. Adding\n", 1, ""},
        {"- a\n  - b\n    3. Adding\n", 2, ""},
        {"- a\n\n  loose\n  2. Adding\n", 3, ""},
        {"> quote\n> 2. Adding\n", 1, "markup:>"},
        {"> - item\n>   2. Adding\n", 1, "markup:>"},
        {"Setext\n2. Adding\n===\n", 1, ""},
        {"- item\n  ~~gone~~ \\[a\\](x.md) <!-- [b](y.md) -->\n", 1, "markup:~~ | markup:~~"},
        {"> quote\n> [x](a%20(v2).md)\n", 1,
         "markup:> | markup:[ | link:x | markup:]( | constant:a%20(v2).md | markup:)"},
        {"- item\n\n  <div>\n  [a](x.md)\n  </div>\n", 3, ""},
        {"- item\n\n      # code **x**\n", 2, ""},
        {"> ```\n> # code **x**\n> ```\n", 1, "markup:>"},
        // What the parser starts a block with is read alone.
        {"- item\n2. Adding\n", 1, "markup:2."},
        {"> quote\n2. Adding\n", 1, "markup:2."},
        {"> - item\n> 2. Adding\n", 1, "markup:> | markup:2."},
        {"- item\n  1. Adding\n", 1, "markup:1."},
        {"- item\n\n  2. Adding\n", 2, "markup:2."},
        {"- item\n  # Heading\n", 1, "markup:#"},
        {"> quote\n> > 2. nested\n", 1, "markup:> | markup:> | markup:2."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_spans(c.text, c.line), c.spans) << c.text;
    }
}

// The front matter is data: its lines hold no list, heading or emphasis,
// while its fences are coloured as a code fence's are, and the same lines
// below it are Markdown again.
TEST(HighlightDocument, FrontMatterLinesHoldNoMarkdown) {
    const std::string text = "---\ntitle: *Draft*\ntags:\n  - idea\n# reviewed\n---\n"
                             "- idea\n# Heading\n";
    const char* const expected[] = {"markup:---", "",           "",         "",
                                    "",           "markup:---", "markup:-", "markup:#"};
    for (std::size_t line = 0; line < std::size(expected); ++line) {
        EXPECT_EQ(line_spans(text, line), expected[line]) << "line " << line;
    }
}

// A table row is split into cells where the parser splits it, even inside
// a code span, and nothing is coloured across a pipe.
TEST(HighlightDocument, TableRowsAreColouredCellByCell) {
    const std::string text = "| a | b |\n| - | - |\n| `x | y` | [[P|L]] |\n| *a | b* |\n"
                             "| **b** | `c` [l](u) |\n| [[P\\|L]] |\n";
    const char* const expected[] = {
        "", "", "", "",
        "markup:** | strong:b | markup:** | markup:` | inlineCode:c | markup:` | markup:[ | "
        "link:l | markup:]( | constant:u | markup:)",
        // In a cell the pipe is written escaped; its backslash is no part of the target.
        "markup:[[ | constant:P | markup:\\| | link:L | markup:]]"};
    for (std::size_t line = 0; line < std::size(expected); ++line) {
        EXPECT_EQ(line_spans(text, line), expected[line]) << "line " << line;
    }
}

// What the editor draws monospaced, by the parse: code spans with their
// backticks, code blocks whole (also inside an item or a quote, fences
// included), and in list items each line's indentation with, on a line
// opening an item, its marker and the blanks after it.
TEST(HighlightDocument, MonospaceCoversCodeAndListSteps) {
    struct Case {
        const char* text;
        std::vector<std::string> monospace;
    };
    const Case cases[] = {
        {"Some `code` here and ``a ` b``\n", {"`code`", "``a ` b``"}},
        {"- item\n  - sub\n", {"- ", "  - "}},
        {"- `a` b\n", {"- `a`"}},
        {"10.  ten\n", {"10.  "}},
        {"- a\n    2. Adding\n", {"- ", "    "}},
        {"- a\n**lazy** text\n", {"- "}},
        {"- a\n\n  ```sh\n  x\n  ```\n\n  after\n", {"- ", "  ```sh\n  x\n  ```\n", "  "}},
        {"- a\n\n      indented\n", {"- ", "      indented\n"}},
        {"> ```\n> x\n> ```\n", {"> ```\n> x\n> ```\n"}},
        {"> - a\n", {}},
        {"```\nx\n```\n", {"```\nx\n```\n"}},
        {"    code\n", {"    code\n"}},
        {"p - q\n# H `c`\n", {"`c`"}},
        {"- a\r\n  -\tb\r\n", {"- ", "  -\t"}},
        {"```\r\nx\r\n```\r\n", {"```\r\nx\r\n```\r\n"}},
    };
    for (const Case& c : cases) {
        const auto doc = document::Document::from_text("a.md", c.text);
        std::vector<std::string> got;
        for (const Utf16Range& range : highlight_range(doc, 0, doc.utf16_len()).monospace) {
            got.push_back(std::string(c.text).substr(range.start, range.end - range.start));
        }
        EXPECT_EQ(got, c.monospace) << c.text;
    }
    // Offsets are UTF-16 units.
    const auto doc = document::Document::from_text("a.md", "\xF0\x9F\x98\x80 `x`\n");
    EXPECT_EQ(highlight_range(doc, 0, doc.utf16_len()).monospace,
              (std::vector<Utf16Range>{{3, 6}}));
}

// What spelling leaves alone, by the parse: code, links' texts and
// addresses, wiki targets, autolinks, literal lines (HTML, front matter) and
// character references the parser knows, with the letters glued to them.
TEST(HighlightDocument, UnspelledCoversWhatIsNoProse) {
    struct Case {
        const char* text;
        std::vector<std::string> unspelled;
    };
    const Case cases[] = {
        {"a `b` [c](d.md) [[e]] [[f|g]] <https://h.example> i\n",
         {"`b`", "c", "d.md", "e", "f", "g", "<https://h.example>"}},
        {"caf&eacute; Tom&#39;s &#x2019;til na&iuml;ve&amp;&amp; x\n",
         {"caf&eacute;", "Tom&#39;s", "&#x2019;til", "na&iuml;ve&amp;&amp;"}},
        // Only references the parser knows: the others show as typed.
        {"&foo; & R&D &#; x\n", {}},
        {"<div>\nsome text\n</div>\n", {"<div>", "some text", "</div>"}},
        // Inside a list item, an HTML block's later lines (its first line
        // may hold the item's marker, read as Markdown).
        {"- a\n\n  <div>\n  text\n  </div>\n", {"- ", "  ", "  text", "  </div>"}},
        {"---\ntitle: x\n---\nprose\n", {"---\ntitle: x\n---\n"}},
        {"```\nx\n```\nprose\n", {"```\nx\n```\n"}},
    };
    for (const Case& c : cases) {
        const auto doc = document::Document::from_text("a.md", c.text);
        std::vector<std::string> got;
        for (const Utf16Range& range : highlight_range(doc, 0, doc.utf16_len()).unspelled) {
            got.push_back(std::string(c.text).substr(range.start, range.end - range.start));
        }
        EXPECT_EQ(got, c.unspelled) << c.text;
    }
    // Letters beyond ASCII are glued too; offsets are UTF-16 units.
    const auto doc = document::Document::from_text("a.md", "caf\xC3\xA9&eacute;s x\n");
    EXPECT_EQ(highlight_range(doc, 0, doc.utf16_len()).unspelled,
              (std::vector<Utf16Range>{{0, 13}}));
}

// Told not to compile, a call leaves a fence whose grammar is not prepared
// plain and pending (the Markdown around it still coloured, a fence without
// a grammar coloured too); once prepared, it gives what a compiling call gives.
TEST(HighlightDocument, AFenceWhoseGrammarIsNotPreparedWaitsForIt) {
    const auto doc = document::Document::from_text(
        "a.md", "# T\n\n```rust\nfn main() {}\n```\n\n```\nplain\n```\n\n*after*\n");
    const std::uint64_t end = doc.utf16_len();
    const Grammar& rust = *grammar_for_fence("rust");
    ASSERT_FALSE(rust.set().prepared(rust));
    EXPECT_EQ(grammars_to_prepare(doc, 0, end), std::vector<const Grammar*>{&rust});
    EXPECT_TRUE(grammars_to_prepare(doc, 40, end).empty()); // the Rust fence is above

    const Highlight waiting = highlight_range(doc, 0, end, kUnboundedFenceLines, false);
    EXPECT_TRUE(waiting.pending);
    for (const HighlightSpan& span : waiting.spans) {
        EXPECT_TRUE(span.end <= 13 || span.start >= 26) << "a span inside the Rust fence";
    }
    const Highlight compiled = highlight_range(doc, 0, end);
    EXPECT_FALSE(compiled.pending);
    std::vector<HighlightSpan> outside = compiled.spans;
    std::erase_if(outside,
                  [](const HighlightSpan& span) { return span.start >= 13 && span.end <= 26; });
    EXPECT_EQ(waiting.spans, outside);
    EXPECT_FALSE(rust.set().prepared(rust)); // compiling as it goes prepares nothing

    rust.set().prepare(rust);
    EXPECT_TRUE(grammars_to_prepare(doc, 0, end).empty());
    const Highlight prepared = highlight_range(doc, 0, end, kUnboundedFenceLines, false);
    EXPECT_FALSE(prepared.pending);
    EXPECT_EQ(prepared.spans, compiled.spans);
}

} // namespace
} // namespace quillet::highlight

namespace quillet::highlight {
namespace {

// Lines of every length around tiny chunks: breaks of each kind, characters
// of several bytes, lines held by one chunk and lines spread over several.
std::string mixed_lines() {
    std::string text;
    const char* pieces[] = {"# Title with **bold**",
                            "",
                            "caf\u00e9 `code` \U0001F600 and [a](b)",
                            "- item *x*",
                            "```cpp",
                            "int main() { return 0; } // done",
                            "```"};
    const char* breaks[] = {"\n", "\r\n", "\r", "\u2028"};
    for (int i = 0; i < 60; ++i) {
        text += std::string(static_cast<std::size_t>(i % 23), 'w') + pieces[i % 7] + breaks[i % 4];
    }
    return text;
}

TEST(LineReader, ReadsEveryLineAsTheRopeHasIt) {
    const text::Rope rope(mixed_lines(), text::Rope::Shape{16, 4});
    // In order, skipping some, jumping back and far ahead, past the end.
    std::vector<std::size_t> order;
    for (std::size_t l = 0; l < rope.len_lines(); ++l) {
        order.push_back(l);
    }
    for (std::size_t l = 0; l < rope.len_lines(); l += 3) {
        order.push_back(l);
    }
    order.insert(order.end(), {5, 2, rope.len_lines() - 1, 0, rope.len_lines() + 4, 1});
    LineReader reader(rope);
    for (const std::size_t l : order) {
        EXPECT_EQ(reader.line(l), rope.line(l)) << "line " << l;
    }
}

// A window is coloured line after line, each line's place counted on from
// the last: every line highlighted alone (its place looked up) must come out
// as it does inside the whole window, whatever its breaks and characters
// beyond the Basic Multilingual Plane, and after a line too long to colour.
TEST(HighlightDocument, AWindowColoursEachLineAsThatLineAlone) {
    std::string text;
    const char* breaks[] = {"\n", "\r\n"};
    for (int round = 0; round < 2; ++round) {
        const std::string nl = breaks[round];
        text += "# Title with **bold** \U0001F600" + nl + nl +
                "caf\u00e9 `code` \U0001F600 [a](b)" + nl + "- item *x*" + nl + "  - sub `y`" + nl +
                nl + "```cpp" + nl + "int main() { return 0; } // done \U0001F600" + nl +
                "auto s = \"str\";" + nl + "```" + nl + nl + "    indented code" + nl + nl +
                "> quote `q`" + nl + nl;
    }
    text += std::string(kMaxHighlightLineChars + 1, 'a') + " `x`\n*after* `y`\n";
    text += "```py\nx = 1  # \U0001F600 open to the end\ndef f(): pass";
    const auto doc = document::Document::from_text("a.md", text);
    const Highlight whole = highlight_range(doc, 0, doc.utf16_len());
    ASSERT_FALSE(whole.spans.empty());
    std::vector<HighlightSpan> spans;
    std::vector<Utf16Range> monospace;
    const text::Rope& rope = doc.rope();
    for (std::size_t line = 0; line < rope.len_lines(); ++line) {
        const std::uint64_t at = rope.line_to_utf16(line);
        const Highlight alone = highlight_range(doc, at, at);
        spans.insert(spans.end(), alone.spans.begin(), alone.spans.end());
        monospace.insert(monospace.end(), alone.monospace.begin(), alone.monospace.end());
    }
    // Ranges of neighbouring lines touch and make one.
    std::vector<Utf16Range> joined;
    for (const Utf16Range& range : monospace) {
        if (!joined.empty() && range.start <= joined.back().end) {
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    EXPECT_EQ(spans, whole.spans);
    EXPECT_EQ(joined, whole.monospace);
}

TEST(HighlightRange, ChunkBoundariesDoNotChangeTheColours) {
    const std::string text = mixed_lines();
    const text::Rope whole(text);
    const text::Rope small(text, text::Rope::Shape{16, 4});
    std::vector<CodeFence> fences;
    for (std::size_t l = 0; l + 2 < whole.len_lines(); ++l) {
        if (whole.line(l).starts_with(std::string(l % 23, 'w') + "```cpp")) {
            fences.push_back({l, l + 3, U'`', "cpp", false});
        }
    }
    ASSERT_FALSE(fences.empty());
    const Highlight expected = highlight_range(whole, fences, 0, whole.len_utf16());
    const Highlight got = highlight_range(small, fences, 0, small.len_utf16());
    EXPECT_EQ(got.spans, expected.spans);
    EXPECT_EQ(got.monospace, expected.monospace);
    EXPECT_EQ(got.unspelled, expected.unspelled);
}

} // namespace
} // namespace quillet::highlight
