// The Markdown line scanner, link spans and line statistics.
#include "highlight/highlight.h"

#include <gtest/gtest.h>

namespace quillet::highlight {
namespace {

// Turns short Markdown lines into coloured spans and checks them against tables, then does the
// same for link spans and for the median, notice and word count of a text. The scanner works on
// char32_t, so each UTF-8 table line is first decoded here and span offsets then count code
// points, not bytes. The spans are flattened into one string by the rendering helper, which lets a
// table row state its whole expected result as text. One table leaves the line's role to the
// scanner's default and the other passes a role for each row. Decoding relies on well-formed
// UTF-8.
std::u32string chars_of(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the sequence length: below 0x80 one byte, below 0xe0 two,
        // below 0xf0 three, otherwise four.
        const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
        char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            // Each continuation byte adds six low bits. For é, bytes c3 a9, the lead leaves 0x03,
            // and (0x03 << 6) | 0x29 gives 0xe9.
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

const char* kind_name(TokenKind kind) {
    // Indexed by the enumerator's value, so the names must stay in TokenKind's order. A kind added
    // or moved there has to be added or moved here too, or the expected strings name the wrong
    // kind.
    static constexpr const char* kNames[] = {"comment", "string",   "number",   "keyword",
                                             "type",    "function", "constant", "markup",
                                             "link",    "emphasis", "strong",   "inlineCode"};
    return kNames[static_cast<int>(kind)];
}

// "kind:text" for each span, joined by " | ".
std::string render(std::u32string_view line, const std::vector<LineSpan>& spans) {
    // Spans are written in the order the scanner stored them, without sorting, so the tables check
    // that order as well as the kinds and the text.
    std::string out;
    for (const LineSpan& span : spans) {
        if (!out.empty()) {
            out += " | ";
        }
        out += kind_name(span.kind);
        out += ':';
        // The end is exclusive: a span from 2 to 3 covers one character.
        for (char32_t c : line.substr(span.start, span.end - span.start)) {
            // Anything beyond ASCII shows as '?', one for each code point, so the result stays
            // plain ASCII.
            out += static_cast<char>(c < 0x80 ? c : '?');
        }
    }
    return out;
}

std::string scan(std::string_view utf8) {
    const std::u32string line = chars_of(utf8);
    // Starts empty, so the rendered string holds this line's spans alone.
    std::vector<LineSpan> spans;
    scan_markdown_line(line, spans);
    return render(line, spans);
}

TEST(MarkdownLine, Cases) {
    struct Case {
        const char* line;
        const char* spans;
    };
    // An empty expected string means the line gets no spans at all. Limits come in pairs: six
    // hashes make a heading and seven do not, and "10)" is a list marker while ten digits are not.
    // The text inside strong is one span, so "**[l](u)**" shows no link parts. In the wiki link
    // with a label, "markup:|" is the bar itself, followed by the separator.
    const Case cases[] = {
        {"# Title", "markup:#"},
        {"###### six", "markup:######"},
        {"####### x", ""},
        {"#x", ""},
        {"#", "markup:#"},
        {"> > quote", "markup:> | markup:>"},
        {"> # quoted heading", "markup:> | markup:#"},
        {"- [x] done", "markup:- | markup:[x]"},
        {"  * [ ] todo", "markup:* | markup:[ ]"},
        {"+ [y] no box", "markup:+"},
        {"10) item", "markup:10)"},
        {"1. item", "markup:1."},
        {"1234567890. x", ""},
        {"-item", ""},
        {"-", "markup:-"},
        {"**a**", "markup:** | strong:a | markup:**"},
        {"*a*", "markup:* | emphasis:a | markup:*"},
        {"***a***", ""},
        {"__a__ _b_", "markup:__ | strong:a | markup:__ | markup:_ | emphasis:b | markup:_"},
        {"**a* b**", "markup:** | strong:a* b | markup:**"},
        {"*a", ""},
        {"[text](url)", "markup:[ | link:text | markup:]( | constant:url | markup:)"},
        {"[text]", ""},
        {"[text](url", ""},
        {"[a [b] c](u)", "markup:[ | link:a [b] c | markup:]( | constant:u | markup:)"},
        {"see [[Roadmap]] now", "markup:[[ | constant:Roadmap | markup:]]"},
        {"[[Road map|the plan]]",
         "markup:[[ | constant:Road map | markup:| | link:the plan | markup:]]"},
        {"[[a](b)", "markup:[ | link:a | markup:]( | constant:b | markup:)"},
        {"[[]] and [[x]", ""},
        {"![alt](i.png)", "markup:! | markup:[ | link:alt | markup:]( | constant:i.png | markup:)"},
        {"![alone", "markup:!"},
        {"<https://a.b>", "constant:<https://a.b>"},
        {"<b>", ""},
        {"`code` x", "markup:` | inlineCode:code | markup:`"},
        {"``a` b``", "markup:`` | inlineCode:a` b | markup:``"},
        {"`` open", ""},
        {"**[l](u)**", "markup:** | strong:[l](u) | markup:**"},
        {"---", "markup:---"},
        {"  * * *", "markup:* * *"},
        {"****", "markup:****"},
        {"--", ""},
        {"```rust", "markup:``` | constant:rust"},
        {"~~~~ py extra", "markup:~~~~ | constant:py"},
        {"``` ", "markup:```"},
        {"## **b** [l](u)",
         "markup:## | markup:** | strong:b | markup:** | markup:[ | link:l | markup:]( | "
         "constant:u | markup:)"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(scan(c.line), c.spans) << "line: " << c.line;
    }
}

// The colours agree with the parse: escaped brackets and comments are no
// links, a destination's parentheses nest, strikethrough's tildes are
// dimmed, and a paragraph's lines hold inline markup only.
TEST(MarkdownLine, AgreesWithTheParse) {
    struct Case {
        const char* line;
        LineRole role;
        const char* spans;
    };
    // The role decides whether block markers count: "- **b**" as a paragraph line keeps its strong
    // text but gets no span for the dash, and an html line gets none at all. A task box needs a
    // blank after it, and five spaces after the dash leave "[ ]" as plain text.
    const Case cases[] = {
        {"\\[a\\](x.md)", LineRole::any, ""},
        {"[a\\]](u)", LineRole::any, "markup:[ | link:a\\] | markup:]( | constant:u | markup:)"},
        {"<!-- [a](x.md) -->", LineRole::any, ""},
        {"x <!-- [a](x.md) --> [b](y)", LineRole::any,
         "markup:[ | link:b | markup:]( | constant:y | markup:)"},
        {"[x](a%20(v2).md)", LineRole::any,
         "markup:[ | link:x | markup:]( | constant:a%20(v2).md | markup:)"},
        {"[x](a\\)b) c", LineRole::any,
         "markup:[ | link:x | markup:]( | constant:a\\)b | markup:)"},
        {"~~gone~~ ~one~", LineRole::any, "markup:~~ | markup:~~ | markup:~ | markup:~"},
        {"~~open", LineRole::any, ""},
        {"~~~ fence", LineRole::any, "markup:~~~ | constant:fence"},
        {"- [x]done", LineRole::any, "markup:-"},
        {"- [x] done", LineRole::any, "markup:- | markup:[x]"},
        {"-\t[ ]\tdone", LineRole::any, "markup:- | markup:[ ]"},
        {"-     [ ] code", LineRole::any, "markup:-"},
        {"2. Adding more", LineRole::paragraph, ""},
        {"- **b**", LineRole::paragraph, "markup:** | strong:b | markup:**"},
        {"# not a heading here", LineRole::paragraph, ""},
        {"<div>[a](u) **b**", LineRole::html, ""},
        // Emphasis by the parser's flanking rules: "_" inside a word and
        // "*" or "~" between blanks stay text.
        {"snake_case_word", LineRole::paragraph, ""},
        {"2 * 3 * 4", LineRole::paragraph, ""},
        {"a*b*c", LineRole::paragraph, "markup:* | emphasis:b | markup:*"},
        {"_x_y_", LineRole::paragraph, "markup:_ | emphasis:x_y | markup:_"},
        {"x __init__ y", LineRole::paragraph, "markup:__ | strong:init | markup:__"},
        {"file__name__x", LineRole::paragraph, ""},
        {"**bold **", LineRole::paragraph, ""},
        {"a ~~ b ~~ c", LineRole::paragraph, ""},
        // A link's destination and title as the parser reads them: a blank
        // ends the destination, so what follows must be a title.
        {"[see](my notes.md)", LineRole::paragraph, ""},
        {"![p](my photo.png)", LineRole::paragraph, "markup:!"},
        {"[a](<my notes.md>)", LineRole::paragraph,
         "markup:[ | link:a | markup:]( | constant:<my notes.md> | markup:)"},
        {"[a](b.md \"T (1)\") c", LineRole::paragraph,
         "markup:[ | link:a | markup:]( | constant:b.md \"T (1)\" | markup:)"},
        {"[a]( b.md ) c", LineRole::paragraph,
         "markup:[ | link:a | markup:]( | constant: b.md  | markup:)"},
        {"[a](b.md \"T) c", LineRole::paragraph, ""},
        // Code spans and escapes bind tighter than emphasis: nothing in them
        // closes it.
        {"*see `x*y` now*", LineRole::paragraph, "markup:* | emphasis:see `x*y` now | markup:*"},
        {"*a \\* b", LineRole::paragraph, ""},
        {"**`a` b**", LineRole::paragraph, "markup:** | strong:`a` b | markup:**"},
        // An angle-bracket URL only where the parser reads an autolink.
        {"<https://a b> <a href=\"https://x\">", LineRole::paragraph, ""},
        {"<a href=\"https://x\">go</a> <https://a.b/c?d>", LineRole::paragraph,
         "constant:<https://a.b/c?d>"},
    };
    for (const Case& c : cases) {
        const std::u32string line = chars_of(c.line);
        std::vector<LineSpan> spans;
        scan_markdown_line(line, spans, c.role);
        EXPECT_EQ(render(line, spans), c.spans) << "line: " << c.line;
    }
}

TEST(MarkdownLine, LinkSpansReturnsTheIndexAfterTheLink) {
    const std::u32string line = U"x [a](b) y";
    std::vector<LineSpan> spans;
    // The link starts at index 2 and its ")" is at 7, so scanning can resume at 8. The five spans
    // are "[", the text, "](", the destination and ")".
    EXPECT_EQ(link_spans(line, 2, spans), std::optional<std::size_t>(8));
    EXPECT_EQ(spans.size(), 5u);
    // Emptied so that the last check proves the two failed calls added nothing, not even the spans
    // of a partly read link.
    spans.clear();
    // A blank between "]" and "(" means there is no link.
    EXPECT_EQ(link_spans(U"[a] (b)", 0, spans), std::nullopt);
    EXPECT_EQ(link_spans(U"[[a](b)", 0, spans), std::nullopt); // the outer bracket never closes
    EXPECT_TRUE(spans.empty());
}

TEST(LineStatsTest, Cases) {
    struct Case {
        std::string text;
        std::uint64_t median;
        bool notice;
        std::uint64_t words;
    };
    const std::string long_line(600, 'x');
    // With an even number of lines the median is the upper of the middle two: lengths 600 and 10
    // give 600, and 11 and 3 give 11. Lengths 0, 0, 0 and 7 give 0. The notice is off at a median
    // of 500 and on at 600. A run of 600 x's has no blank in it, so it counts as one word.
    const Case cases[] = {
        {"", 0, false, 0},
        {"a\n", 1, false, 1},
        {long_line + "\n" + long_line + "\n" + std::string(10, 'y'), 600, true, 3},
        {long_line + "\n" + std::string(10, 'y'), 600, true, 2},
        {std::string(500, 'z'), 500, false, 1},
        {"hello world\r\nfoo", 11, false, 3},
        {"a\rb\r", 1, false, 2},
        {"a\xe2\x80\xa8"
         "b",
         2, false, 2},                        // LS ends the line but is counted in it
        {"x\xc2\xa0y \xc3\xa9", 5, false, 3}, // NBSP separates words; é is one character
        {"\n\n\nabc def", 0, false, 2},
        {"a\tb  c~\x7f d", 10, false, 4}, // a tab separates words; DEL does not
    };
    for (const Case& c : cases) {
        // The text is passed as a list with a single piece; the view borrows from the table row,
        // which outlives the call.
        const std::string_view pieces[] = {c.text};
        EXPECT_EQ(line_stats(pieces), (LineStats{c.median, c.notice, c.words})) << c.text;
    }
    // A CR LF split across pieces is still one break.
    const std::string_view split[] = {"ab\r", "\ncd"};
    // Both lines have two characters, so the median is 2, and the break parts "ab" from "cd",
    // which makes two words.
    EXPECT_EQ(line_stats(split), (LineStats{2, false, 2}));
}

} // namespace
} // namespace quillet::highlight
