#include "paste/html_to_md.h"
#include "util/utf8.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>

namespace quillet::paste::html_to_md {
namespace {

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The Markdown of `levels` lists each opened in the item of the one before,
// whose indentation stops growing at 32 levels.
std::string nested_items(int levels) {
    std::string out;
    for (int level = 1; level <= levels; ++level) {
        out += repeated("  ", std::min(level, 32) - 1) + "- ";
        out += level == levels ? "x\n" : "\n";
    }
    return out;
}

TEST(HtmlToMarkdownTest, Conversions) {
    struct Case {
        std::string html;
        std::string markdown;
    };
    const Case cases[] = {
        {"", ""},
        {"<p>Hello</p>", "Hello\n"},
        {"<p>One</p><p>Two</p>", "One\n\nTwo\n"},
        {"<a href=\"notes/a.md\">Link</a>", "[Link](notes/a.md)"},
        {"<a href=\"u\"></a>", "<u>"},
        {"<a>text</a>", "text"},
        {"<a HREF=' u '>x</a>", "[x](u)"},
        {"<a href=\"a&amp;b\">x  \n y</a>", "[x y](a&b)"},
        {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b\n"},
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>", "- a\n  - b\n    - c\n"},
        // A paragraph closed before a list leaves the first item's text on its line.
        {"<p>x</p><ul><li>one</li><li>two</li></ul>", "x\n\n- one\n- two\n"},
        {"<p>x</p><ol><li><b>one</b></li></ol>", "x\n\n1. **one**\n"},
        {"<ul><li><p>one</p></li><li><p>two</p></li></ul>", "- one\n\n- two\n"},
        // Nesting is followed 32 levels deep, so output grows linearly with input.
        {repeated("<ul><li>", 3) + "x", nested_items(3)},
        {repeated("<ul><li>", 40) + "x", nested_items(40)},
        {repeated("<blockquote>", 40) + "q", repeated("> ", 32) + "q\n"},
        {"<b>bold</b> and <i>it</i>", "**bold** and *it*"},
        {"<strong>s</strong><em>e</em>", "**s***e*"},
        {"<code>x</code>", "`x`"},
        // Inline markup that opens a paragraph stays inside it.
        {"<p><strong>bold</strong></p>", "**bold**\n"},
        {"<p>a</p><p><em>b</em> c</p>", "a\n\n*b* c\n"},
        {"<p>a</p><p><code>x</code></p>", "a\n\n`x`\n"},
        {"<p>a</p><p><a href=\"u\">l</a></p>", "a\n\n[l](u)\n"},
        {"<blockquote><p><b>q</b></p></blockquote>", "> **q**\n"},
        {"<pre><code>a\nb</code></pre>", "```\na\nb\n```\n"},
        {"<pre>  keep   spaces\n\n\n\nx</pre>", "```\n  keep   spaces\n\nx\n```\n"},
        {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td></tr></table>",
         "| A | B |\n| --- | --- |\n| 1 |  |\n"},
        {"<table><tr><td>a|b</td></tr></table>", "| a\\|b |\n| --- |\n"},
        {"<table><tr><td>open cell</table>", ""},
        {"<script>x<script>y</script>z</script>w", "w"},
        {"<style>p{}</style><noscript>n</noscript>v", "v"},
        {"<!-- note -->text", "text"},
        {"<!-- never closed", ""},
        {"a < b", "a < b"},
        {"x <b", "x \\<b"},
        {"<!DOCTYPE html><p>d</p>", "\\<!DOCTYPE html>\n\nd\n"},
        {"1<br/>2<br>3", "1  \n2  \n3"},
        // Inline markup in a heading stays in the heading.
        {"<h2>Title <a href=\"x\">link</a> <b>b</b></h2>body",
         "## Title [link](x) **b**\n\nbody\n"},
        {"<h1>unclosed", "# unclosed\n"},
        {"<a href=\"u\">unclosed", "[unclosed](u)"},
        {"<blockquote><p>q</p><h3>h</h3></blockquote>", "> q\n\n> ### h\n"},
        {"p<hr>q", "p\n\n---\n\nq\n"},
        {"<p>a</p>\n\n\n\n<p>b</p>\n\n", "a\n\nb\n"},
        {"<unknown attr=1>kept</unknown>", "kept"},
        {"<img src=\"i.png\" alt=\"x\">", ""},
        // Link text and addresses never break out of the link they make.
        {"<a href=\"http://ok/\">x](javascript:alert(1))[y</a>",
         "[x\\](javascript:alert(1))\\[y](http://ok/)"},
        {"<a href=\"u\">a\\]b</a>", "[a\\\\\\]b](u)"},
        // Addresses that would end early are percent-encoded; others stay as they are.
        {"<a href=\"/a b(c)d\">x</a>", "[x](/a%20b(c)d)"},
        {"<a href=\"a)<b>\\c\">x</a>", "[x](a%29%3Cb%3E\\c)"},
        {"<a href=\"https://x.org/wiki/A_(b)\">x</a>", "[x](https://x.org/wiki/A_(b))"},
        {"<a href=\"Fot\xC3\xB3 1.png\">x</a>", "[x](Fot\xC3\xB3%201.png)"},
        {"<a href=\"Fot\xC3\xB3.png\">x</a>", "[x](Fot\xC3\xB3.png)"},
        {"<a href=\"a%20b c\">x</a>", "[x](a%20b%20c)"},
        {"<a href=\"a\\\">x</a>", "[x](a%5C)"},
        {"<a href=\"a&#10;b\">x</a>", "[x](a%0Ab)"},
        {"<a href=\"a b>c\"></a>", "<a%20b%3Ec>"},
        {"<a href=\"https://x.org/a (b)\"></a>", "<https://x.org/a%20(b)>"},
        {"&#0;x", "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
    }
}

// What the page shows is what the Markdown shows: inline words paste into
// the line they land in, text that Markdown would read as markup is escaped,
// named entities are decoded, and nested items stand at their parent's
// content column.
TEST(HtmlToMarkdownTest, PastesAsThePageReads) {
    struct Case {
        std::string html;
        std::string markdown;
    };
    const Case cases[] = {
        {"<span>copied <b>bold</b> words </span>", "copied **bold** words "},
        {"<p>caf&eacute; &amp; &lt;tag&gt;</p>", "caf\xC3\xA9 & \\<tag>\n"},
        {"&lt;/x&gt; &lt;!-- c --&gt; &lt;?p &lt;a", "\\</x> \\<!-- c --> \\<?p \\<a"},
        {"&amp;copy; &amp;#65; &amp; a&amp;b", "\\&copy; \\&#65; & a&b"},
        {"<h2>&lt;h&gt;</h2>", "## \\<h>\n"},
        {"<a href=\"u\">&lt;b&gt;</a>", "[\\<b>](u)"},
        {"<pre>&lt;kept&gt;</pre>", "```\n<kept>\n```\n"},
        {"<code>&lt;kept&gt;</code>", "`<kept>`"},
        {"<ol><li>second<ul><li>nested</li></ul></li></ol>", "1. second\n   - nested\n"},
        {"<ol>" + repeated("<li>x</li>", 9) + "<li>ten<ol><li>in</li></ol></li></ol>",
         "1. x\n2. x\n3. x\n4. x\n5. x\n6. x\n7. x\n8. x\n9. x\n10. ten\n    1. in\n"},
        {"<ul><li>a<ol><li>b<ul><li>c</li></ul></li></ol></li></ul>", "- a\n  1. b\n     - c\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
    }
}

// Tables and lists keep the shape they had on the page: a cell's inline
// marks stay in the cell, a one-row table gets no empty row, a nested list
// follows its item's line, so the list stays tight.
TEST(HtmlToMarkdownTest, TablesAndNestedListsKeepTheirShape) {
    struct Case {
        std::string html;
        std::string markdown;
    };
    const Case cases[] = {
        {"<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>x <b>y</b></td></tr></tbody>"
         "</table>",
         "| A |\n| --- |\n| x **y** |\n"},
        {"<table><tr><td>one row</td></tr></table>", "| one row |\n| --- |\n"},
        {"<p>before</p><table><tr><td><a href=\"u\">l</a> <code>a|b</code> <i>i</i><br>j</td>"
         "</tr></table>",
         "before\n\n| [l](u) `a\\|b` *i* j |\n| --- |\n"},
        {"<ul>\n  <li>a\n    <ul>\n      <li>b</li>\n    </ul>\n  </li>\n  <li>c</li>\n</ul>",
         "- a\n  - b\n- c\n"},
        {"<ol><li>a<ol><li>b</li></ol></li><li>c</li></ol><p>after</p>",
         "1. a\n   1. b\n2. c\n\nafter\n"},
        // Qt writes a text frame as a table of one cell: what it holds stays.
        {"<table><tr><td>1</td></tr></table><table style=\"-qt-table-type: frame;\"><tr>"
         "<td style=\"border: none;\"><p>in</p><table><tr><td>2</td></tr></table></td></tr>"
         "</table>",
         "| 1 |\n| --- |\n\nin\n\n| 2 |\n| --- |\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_to_markdown(c.html), c.markdown) << c.html;
    }
}

TEST(HtmlToMarkdownTest, Entities) {
    EXPECT_EQ(decode_html_entities("&lt;b&gt; &amp;amp; &#65;&#x42; &nbsp;x &hellip;"),
              "<b> &amp; AB  x \xE2\x80\xA6");
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"&#39;&apos;&quot;", "''\""},
        {"&#+65;&#X+4a;&#x1F600;", "AJ\xF0\x9F\x98\x80"},
        // Numbers that name no character become U+FFFD; malformed ones stay.
        {"&#0;&#xD800;&#x110000;&#4294967296;&#;&#x;&#1a;",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD&#;&#x;&#1a;"},
        {"a & b", "a & b"},
        {"&amp &lt;", "&amp <"}, // the first ";" after "&amp" belongs to "&lt;"
        {"&&lt;", "&<"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
    }
    EXPECT_EQ(collapse_whitespace(" a \t\n b\xC2\xA0\xE3\x80\x80"
                                  "c "),
              " a b c ");
}

TEST(HtmlToMarkdownTest, Tokens) {
    auto tokens = tokenize("<A Href = \"x\" data-y=z flag>t</a><br/>");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].kind, Token::Kind::Start);
    EXPECT_EQ(tokens[0].text, "A");
    EXPECT_EQ(tokens[0].attributes, (std::vector<std::pair<std::string, std::string>>{
                                        {"Href", "x"}, {"data-y", "z"}, {"flag", ""}}));
    EXPECT_EQ(tokens[2].kind, Token::Kind::End);
    EXPECT_EQ(tokens[3].text, "br");
}

// Malformed input of every kind: no crash, bounded time, UTF-8 out that
// never ends in a blank line.
TEST(HtmlToMarkdownTest, RandomInput) {
    const std::vector<std::string> pieces = {
        "<",        ">",       "</",   "<a href='", "<p>",    "</p>",     "<li>",         "<ol>",
        "</ul>",    "<table>", "<tr>", "<td>",      "</td>",  "&",        "&#",           ";",
        "&amp;",    "<!--",    "-->",  "<pre>",     "<code>", "<script>", "</script>",    "\xFF",
        "\xE2\x80", "text",    " ",    "\n",        "<h1>",   "</h3>",    "<blockquote>", "|"};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string html;
        int count = static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            html += pieces[rng() % pieces.size()];
        }
        std::string md = html_to_markdown(html);
        ASSERT_TRUE(util::is_valid_utf8(md)) << html;
        ASSERT_FALSE(md.ends_with("\n\n")) << html;
    }
    // Many "&" without a ";" and deep nesting stay fast.
    std::string ampersands(200000, '&');
    EXPECT_EQ(html_to_markdown(ampersands).size(), 200000u);
    std::string nested;
    for (int i = 0; i < 1000; ++i) {
        nested += "<ul><li>x";
    }
    EXPECT_FALSE(html_to_markdown(nested).empty());
    // Unclosed nesting of every kind: twice the input, twice the output.
    const std::string piece = "<div><ul><li><b><blockquote><ol><li><i>";
    const double once = static_cast<double>(html_to_markdown(repeated(piece, 1000)).size());
    const double twice = static_cast<double>(html_to_markdown(repeated(piece, 2000)).size());
    EXPECT_LT(twice / once, 2.1);
}

} // namespace
} // namespace quillet::paste::html_to_md
