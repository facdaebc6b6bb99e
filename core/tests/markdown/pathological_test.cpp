// Deeply nested and degenerate inputs: the parser must finish (in linear time,
// which the run time of this test makes visible), keep Start/End balanced and
// keep every range inside the text.
#include "markdown/html_renderer.h"
#include "markdown/parser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using quillet::markdown::Event;
using quillet::markdown::EventKind;
using quillet::markdown::Options;
using quillet::markdown::Parser;
using quillet::markdown::Tag;

constexpr std::size_t kDepth = 100000;

std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out.append(unit);
    }
    return out;
}

Options all_extensions() {
    Options o;
    o.tables = true;
    o.task_lists = true;
    o.strikethrough = true;
    o.footnotes = true;
    o.metadata_blocks = true;
    o.wiki_links = true;
    return o;
}

struct Summary {
    std::size_t max_depth = 0;
    std::size_t events = 0;
};

// Checks balance, nesting and ranges; returns the deepest nesting seen.
Summary check_stream(std::string_view text, const Options& options) {
    Parser parser(text, options);
    std::vector<const Event*> stack;
    Summary summary;
    for (const Event& ev : parser.events()) {
        ++summary.events;
        EXPECT_LE(ev.start, ev.end);
        EXPECT_LE(ev.end, text.size());
        if (!stack.empty() && ev.kind != EventKind::End) {
            // Every event lies inside the container around it.
            const Event* outer = stack.back();
            EXPECT_LE(outer->start, ev.start);
            EXPECT_LE(ev.end, outer->end);
        }
        if (ev.kind == EventKind::Start) {
            stack.push_back(&ev);
            summary.max_depth = std::max(summary.max_depth, stack.size());
        } else if (ev.kind == EventKind::End) {
            if (stack.empty()) {
                ADD_FAILURE() << "End without Start";
                break;
            }
            EXPECT_EQ(stack.back()->tag, ev.tag);
            EXPECT_EQ(stack.back()->start, ev.start);
            EXPECT_EQ(stack.back()->end, ev.end);
            stack.pop_back();
        }
    }
    EXPECT_TRUE(stack.empty());
    return summary;
}

TEST(MarkdownPathological, NestedBlockQuotes) {
    std::string text = repeat(">", kDepth) + " a\n" + repeat(">", kDepth) + " b\nlazy\n";
    Summary s = check_stream(text, {});
    EXPECT_GE(s.max_depth, kDepth);
}

TEST(MarkdownPathological, NestedListItems) {
    std::string text = repeat("- ", kDepth) + "a\n\n\n" + repeat("* ", kDepth) + "b\n";
    Summary s = check_stream(text, all_extensions());
    EXPECT_GE(s.max_depth, kDepth);
}

TEST(MarkdownPathological, OpenBrackets) {
    check_stream(repeat("[", kDepth) + "a" + repeat("]", kDepth) + "\n", all_extensions());
    check_stream(repeat("[", kDepth) + "a\n", all_extensions());
    check_stream(repeat("]", kDepth) + "\n", all_extensions());
    check_stream(repeat("[a](b) [", kDepth / 4) + repeat("]", kDepth / 4), all_extensions());
    check_stream(repeat("[[", kDepth / 2) + "x" + repeat("]]", kDepth / 2), all_extensions());
    check_stream(repeat("![", kDepth / 2) + "x" + repeat("](y)", kDepth / 2), {});
    check_stream("[x]: /u\n" + repeat("[x", kDepth / 2) + repeat("]", kDepth / 2), {});
    check_stream(repeat("[a](<", kDepth / 5), {});
}

TEST(MarkdownPathological, EmphasisRuns) {
    check_stream(repeat("*", kDepth) + "a" + repeat("*", kDepth) + "\n", all_extensions());
    Summary nested = check_stream(repeat("*a ", kDepth / 2) + repeat(" a*", kDepth / 2), {});
    EXPECT_GE(nested.max_depth, kDepth / 2);
    check_stream(repeat("a**b", kDepth / 4) + repeat("c*", kDepth / 4), {});
    check_stream(repeat("_a ", kDepth / 2) + "\n", {});
    check_stream(repeat("*_", kDepth / 2) + repeat("_*", kDepth / 2), {});
    check_stream(repeat("~a ", kDepth / 2) + repeat("~~b ", kDepth / 4), all_extensions());
    check_stream(repeat("**a ", kDepth / 4) + repeat("*b ", kDepth / 4), {});
}

// Paragraphs whose inline content is written out before they end (emphasis
// matched as each closer arrives, brackets too deep to ever close dropped,
// the rest compacted): the HTML is still that of the whole paragraph, at
// sizes on either side of where the parser checks what it holds.
TEST(MarkdownPathological, ContentWrittenOutEarlyKeepsItsMeaning) {
    struct Case {
        std::string name;
        std::string markdown;
        std::string html;
    };
    std::vector<Case> cases;
    for (std::size_t n : {255, 256, 257, 512, 3000}) {
        std::string size = std::to_string(n);
        cases.push_back({size + " nested images", repeat("![", n) + "x" + repeat("](u)", n),
                         "<p><img src=\"u\" alt=\"x\" /></p>\n"});
        cases.push_back({size + " nested images, a closer short",
                         repeat("![", n) + "x" + repeat("](u)", n - 1),
                         "<p>![<img src=\"u\" alt=\"x\" /></p>\n"});
    }
    cases.push_back(
        {"emphasis and a link after openers that never close",
         repeat("![", 3000) + "*a* [l](u) _b_",
         "<p>" + repeat("![", 3000) + "<em>a</em> <a href=\"u\">l</a> <em>b</em></p>\n"});
    cases.push_back({"an opener matched thousands of nodes later",
                     "*x" + repeat(" _b_", 5000) + "*",
                     "<p><em>x" + repeat(" <em>b</em>", 5000) + "</em></p>\n"});
    // Each "***" closes what the one before opened and opens the other kind.
    std::string chain = "<p><em>a</em>";
    for (std::size_t i = 1; i <= 5001; ++i) {
        chain += i % 2 == 1 ? "<strong>b</strong>" : "<em>b</em>";
    }
    cases.push_back({"a chain of runs that close and open", "*a" + repeat("***b", 5001) + "**",
                     chain + "</p>\n"});
    // Dropping the dead openers leaves the pairs inside them to match at the
    // "]"; "b*" finds no opener, which bounds later "*" closers; the matched
    // nodes go out and are compacted away while "_x" and "*o" still wait, and
    // " c*" must still find "*o" under that bound.
    cases.push_back(
        {"a closer searching after the stored nodes were compacted",
         repeat("![", 256) + repeat("*a* ", 3000) + "_x b* *o ]" + repeat(" _d_", 2000) + " c*",
         "<p>" + repeat("![", 256) + repeat("<em>a</em> ", 3000) + "_x b* <em>o ]" +
             repeat(" <em>d</em>", 2000) + " c</em></p>\n"});
    // "[a](u)" makes the 200 brackets below it plain text; when the oldest
    // brackets are dropped, the newer ones above that line must stay usable.
    cases.push_back({"a link above brackets a link made inactive",
                     repeat("[", 200) + "[a](u)" + repeat("[", 100) + "[b](v)",
                     "<p>" + repeat("[", 200) + "<a href=\"u\">a</a>" + repeat("[", 100) +
                         "<a href=\"v\">b</a></p>\n"});
    // Openers that no later run can close go out as text at once; the last
    // ones before a closer still match it, also after one that is escaped.
    cases.push_back({"openers and the one closer after them", repeat("_a ", 3000) + "b_",
                     "<p>" + repeat("_a ", 2999) + "<em>a b</em></p>\n"});
    cases.push_back({"openers among closers of the other kind, then a closer",
                     repeat("*a_ ", 3000) + "b*",
                     "<p>" + repeat("*a_ ", 2999) + "<em>a_ b</em></p>\n"});
    cases.push_back({"openers and a closer only inside a code span", repeat("_a ", 3000) + "`b_`",
                     "<p>" + repeat("_a ", 3000) + "<code>b_</code></p>\n"});
    cases.push_back({"an escaped delimiter before the closer", repeat("*a ", 3000) + "\\**",
                     "<p>" + repeat("*a ", 2999) + "<em>a *</em></p>\n"});
    for (const Case& c : cases) {
        EXPECT_EQ(quillet::markdown::testing::render_html(c.markdown), c.html) << c.name;
    }
}

TEST(MarkdownPathological, Backticks) {
    check_stream(repeat("`", kDepth) + "\n", {});
    check_stream(repeat("`a", kDepth / 2) + "\n", {});
    std::string growing;
    for (std::size_t n = 1; growing.size() < kDepth; ++n) {
        growing += repeat("`", n) + "x";
    }
    check_stream(growing, {});
    check_stream("```\n" + repeat("`", kDepth), {});
}

TEST(MarkdownPathological, UnterminatedInlineConstructs) {
    check_stream(repeat("<!--", kDepth / 4), {});
    check_stream(repeat("<?", kDepth / 2), {});
    check_stream(repeat("<![CDATA[", kDepth / 9), {});
    check_stream(repeat("<!A ", kDepth / 4), {});
    check_stream(repeat("&#", kDepth / 2), {});
    check_stream(repeat("\\", kDepth), {});
    check_stream(repeat("a  \n", kDepth / 4), {});
    check_stream(repeat("|a", kDepth / 2) + "\n|-|\n", all_extensions());
}

TEST(MarkdownPathological, OutputStaysProportionalToInput) {
    // A wide header over many one-cell rows: filling the rows up must not
    // multiply the output.
    std::string wide =
        "|" + repeat("a|", 10000) + "\n|" + repeat("-|", 10000) + "\n" + repeat("x\n", kDepth / 2);
    Summary s = check_stream(wide, all_extensions());
    EXPECT_LT(s.events, 10 * wide.size());
    check_stream(repeat("<a href=\"", kDepth / 4), {});
    check_stream(repeat("<a b='", kDepth / 4), {});
    check_stream(repeat("[a](", kDepth / 4) + repeat("(", kDepth / 4), {});
    check_stream(repeat("[a](b \"", kDepth / 4), {});
    check_stream(repeat("<a@", kDepth / 4) + repeat("<a:", kDepth / 4), {});
    check_stream(repeat("[[a|", kDepth / 4) + repeat("]]", kDepth / 4), all_extensions());
    check_stream(repeat("[a]: b\n", kDepth / 8) + "===\n", {});
}

TEST(MarkdownPathological, ManyLinesAndBlocks) {
    check_stream(repeat("> a\n", kDepth / 4), {});
    check_stream(repeat("- a\n  - b\n", kDepth / 8), all_extensions());
    check_stream(repeat("---\na\n", kDepth / 8), all_extensions());
    check_stream(repeat("| a | b |\n|---|---|\n", kDepth / 20), all_extensions());
    check_stream(repeat("[^a]: x\n", kDepth / 8) + repeat("[^a]", kDepth / 8), all_extensions());
    check_stream(repeat("\n", kDepth), {});
    check_stream(repeat("\r", kDepth) + repeat("\r\n", kDepth), {});
}

TEST(MarkdownPathological, RandomDocumentsStayBalanced) {
    // Documents stitched from fragments that start and end constructs at odd
    // places; every one must give a balanced stream with ranges in bounds.
    const std::vector<std::string_view> pieces = {
        "> ",    "- ",   "1. ", "* ",  "   ",    "\t",   "\n",    "\n\n", "\r\n", "#",
        "## ",   "---",  "===", "```", "~~~",    "    ", "<div>", "<!--", "-->",  "<a b='",
        "'>",    "</a>", "*",   "**",  "_",      "__",   "~",     "~~",   "`",    "``",
        "[",     "]",    "[[",  "]]",  "|",      "![",   "](",    ")",    "(",    "\\",
        "&amp;", "&#",   ";",   "[^",  "]:",     ": ",   "x",     "word", "é",    "|---|",
        "- [ ]", "[x] ", "...", "NUL", "<http:", ">",    "a@b.c", "'",    "\"",
    };
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    Options options = all_extensions();
    for (int doc = 0; doc < 3000; ++doc) {
        std::string text;
        std::size_t count = 1 + next() % 60;
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view piece = pieces[next() % pieces.size()];
            if (piece == "\\0") {
                text.push_back('\0');
            } else {
                text.append(piece);
            }
        }
        options.tables = doc % 2 == 0;
        options.footnotes = doc % 3 != 0;
        options.wiki_links = doc % 5 != 0;
        options.metadata_blocks = doc % 7 != 0;
        check_stream(text, options);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "document " << doc << ": " << text;
            break;
        }
    }
}

TEST(MarkdownPathological, OddBytesNeverFail) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    check_stream(repeat(bytes, 64), all_extensions());
    std::string nul("a\0b\n```\n\0\n```\n`\0`", 16);
    Parser parser(nul);
    bool replaced = false;
    for (const Event& ev : parser.events()) {
        if (ev.text.find("\xEF\xBF\xBD") != std::string_view::npos) {
            replaced = true;
        }
        EXPECT_EQ(ev.text.find('\0'), std::string_view::npos);
    }
    EXPECT_TRUE(replaced);
}

} // namespace
