// Extensions, each switched on alone, rendered through the test-only HTML
// renderer; and the same inputs with the extension off.
#include "markdown/html_renderer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using quillet::markdown::Options;
using quillet::markdown::testing::render_html;

// One input with its exact expected HTML, and a name that is printed on failure.
struct Case {
    const char* name;
    const char* markdown;
    const char* html;
};

// Renders each case with the same options. The expectations are not fatal, so one run reports
// every case that differs.
void run_cases(const std::vector<Case>& cases, const Options& options) {
    for (const Case& c : cases) {
        EXPECT_EQ(render_html(c.markdown, options), c.html) << c.name;
    }
}

// Sets the table flag alone and leaves the other options at their defaults.
Options tables() {
    Options o;
    o.tables = true;
    return o;
}

TEST(MarkdownTables, Cases) {
    // The header row fixes the column count: a delimiter row with another count leaves a
    // paragraph, short rows are filled with empty cells and long ones are cut. With three
    // backslashes before a pipe, the cell first loses the one next to the pipe; the remaining two
    // then read as one escaped backslash, which gives "a \| b". A line with one lone pipe ends the
    // table, while "||" is a row with an empty cell.
    run_cases(
        {
            {"alignments", "| a | b | c | d |\n|:--|--:|:-:|---|\n| 1 | 2 | 3 | 4 |\n",
             "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n"
             "<th align=\"center\">c</th>\n<th>d</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
             "<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n<td "
             "align=\"center\">3</td>\n<td>4</td>\n</tr>\n</tbody>\n</table>\n"},
            {"escaped pipes, also in code", "| a \\| b | `x \\| y` |\n|---|---|\n",
             "<table>\n<thead>\n<tr>\n<th>a | b</th>\n<th><code>x | y</code></th>\n</tr>\n"
             "</thead>\n</table>\n"},
            {"no outer pipes", "a | *b*\n--- | ---\n1 | [x](y)\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n<th><em>b</em></th>\n</tr>\n</thead>\n"
             "<tbody>\n<tr>\n<td>1</td>\n<td><a href=\"y\">x</a></td>\n</tr>\n</tbody>\n"
             "</table>\n"},
            {"cell count mismatch is no table", "| a | b |\n|---|\n", "<p>| a | b |\n|---|</p>\n"},
            {"short and long rows", "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
             "<td>1</td>\n<td></td>\n</tr>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n"
             "</table>\n"},
            {"interrupts a paragraph; header is its last line", "text\n| a |\n| - |\n| 1 |\n",
             "<p>text</p>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
             "<td>1</td>\n</tr>\n</tbody>\n</table>\n"},
            {"body ends at a block start", "| a |\n|---|\n| 1 |\n> q\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
             "</tr>\n</tbody>\n</table>\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
            {"body ends at a blank line", "| a |\n|---|\n| 1 |\n\nafter\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
             "</tr>\n</tbody>\n</table>\n<p>after</p>\n"},
            {"inside a list item", "- | a |\n  |---|\n",
             "<ul>\n<li>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n"
             "</li>\n</ul>\n"},
            {"a lone pipe ends the table", "| a |\n|---|\n| 1 |\n | \n| 2 |\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
             "</tr>\n</tbody>\n</table>\n<p>|\n| 2 |</p>\n"},
            {"an empty cell between pipes is a row", "| a |\n|---|\n||\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td></td>\n"
             "</tr>\n</tbody>\n</table>\n"},
            {"setext underline wins", "a\n---\n", "<h2>a</h2>\n"},
            // A pipe right after a backslash is the cell's, however many
            // backslashes stand there; the cell then loses that backslash.
            {"pipe after two backslashes", "| a | b \\\\|\n|---|---|\n| 1 | 2 |\n",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b |</th>\n</tr>\n</thead>\n<tbody>\n"
             "<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
            {"pipe after three backslashes", "| a \\\\\\| b |\n|---|\n",
             "<table>\n<thead>\n<tr>\n<th>a \\| b</th>\n</tr>\n</thead>\n</table>\n"},
            {"a lone pipe is no header", "|\n|-\n", "<p>|\n|-</p>\n"},
            {"a pipe alone after the leading one is an empty cell", "||\n|-\n",
             "<table>\n<thead>\n<tr>\n<th></th>\n</tr>\n</thead>\n</table>\n"},
        },
        tables());
    // Without the option the pipes and the delimiter row are ordinary paragraph text.
    EXPECT_EQ(render_html("| a |\n|---|\n"), "<p>| a |\n|---|</p>\n");
}

// The box counts only at the start of a list item, with a space, "x" or "X" inside and a space
// after it.
TEST(MarkdownTaskLists, Cases) {
    Options o;
    o.task_lists = true;
    // The renderer writes one space after the input element itself. The single space before "open"
    // therefore shows that the parser took the space after the box and did not leave it in the
    // text. In a loose list the box goes inside the item's paragraph.
    run_cases(
        {
            {"tight", "- [ ] open\n- [x] done\n- [X] also\n",
             "<ul>\n<li><input disabled=\"\" type=\"checkbox\" /> open</li>\n<li><input "
             "checked=\"\" disabled=\"\" type=\"checkbox\" /> done</li>\n<li><input checked=\"\" "
             "disabled=\"\" type=\"checkbox\" /> also</li>\n</ul>\n"},
            {"loose lists keep paragraphs", "1. [x] a\n\n2. b\n",
             "<ol>\n<li>\n<p><input checked=\"\" disabled=\"\" type=\"checkbox\" /> a</p>\n"
             "</li>\n<li>\n<p>b</p>\n</li>\n</ol>\n"},
            {"needs a space after the box", "- [x]done\n", "<ul>\n<li>[x]done</li>\n</ul>\n"},
            {"only space or x", "- [y] a\n", "<ul>\n<li>[y] a</li>\n</ul>\n"},
            {"not outside lists", "[x] a\n", "<p>[x] a</p>\n"},
            {"nested", "- a\n  - [ ] b\n",
             "<ul>\n<li>a\n<ul>\n<li><input disabled=\"\" type=\"checkbox\" /> b</li>\n</ul>\n"
             "</li>\n</ul>\n"},
        },
        o);
    // With the option off the brackets stay text, as no definition for "x" makes them a link.
    EXPECT_EQ(render_html("- [x] done\n"), "<ul>\n<li>[x] done</li>\n</ul>\n");
}

// One or two tildes delimit, and an opening run is closed only by a run of the same length.
TEST(MarkdownStrikethrough, Cases) {
    Options o;
    o.strikethrough = true;
    // In "~~a~ ~b~~" the first single tilde can only close and the second can only open, so
    // neither finds a partner and both stay text inside the outer pair. In the escaped case the
    // backslash takes one tilde out of the opening run, leaving one against two, which do not
    // match.
    run_cases(
        {
            {"double and single", "~~a~~ and ~b~\n", "<p><del>a</del> and <del>b</del></p>\n"},
            {"lengths must match", "~~a~ b\n", "<p>~~a~ b</p>\n"},
            {"inner runs of other lengths stay text", "~~a~ ~b~~\n", "<p><del>a~ ~b</del></p>\n"},
            {"three or more is text", "x ~~~a~~~\n", "<p>x ~~~a~~~</p>\n"},
            {"nests with emphasis", "~~*a*~~ *~b~*\n",
             "<p><del><em>a</em></del> <em><del>b</del></em></p>\n"},
            {"flanking", "a ~~ b ~~\n", "<p>a ~~ b ~~</p>\n"},
            {"escaped", "\\~~a~~\n", "<p>~~a~~</p>\n"},
        },
        o);
    EXPECT_EQ(render_html("~~a~~\n"), "<p>~~a~~</p>\n");
}

// Labels are shown as the reader wrote them; references are not renumbered.
TEST(MarkdownFootnotes, Cases) {
    Options o;
    o.footnotes = true;
    // "[^Note]" finds "[^note]" despite the capital, and each keeps its own spelling in the
    // output. The indented second line joins the note's paragraph. A definition is rendered where
    // it stands in the source, so the last case puts the note before the text that follows it.
    run_cases(
        {
            {"reference and definition", "Text[^1].\n\n[^1]: Note *here*.\n    More.\n",
             "<p>Text<sup class=\"footnote-ref\">1</sup>.</p>\n<div class=\"footnote\" "
             "id=\"1\">\n<p>Note <em>here</em>.\nMore.</p>\n</div>\n"},
            {"definition after use, labels case-insensitive", "[^Note] x\n\n[^note]: y\n",
             "<p><sup class=\"footnote-ref\">Note</sup> x</p>\n<div class=\"footnote\" "
             "id=\"note\">\n<p>y</p>\n</div>\n"},
            {"undefined reference is text", "a[^2]\n", "<p>a[^2]</p>\n"},
            {"definition in source order", "[^a]: one\n\ntext\n",
             "<div class=\"footnote\" id=\"a\">\n<p>one</p>\n</div>\n<p>text</p>\n"},
        },
        o);
    // Off: the definition is an ordinary link reference definition.
    EXPECT_EQ(render_html("[^1]\n\n[^1]: /x\n"), "<p><a href=\"/x\">^1</a></p>\n");
}

// A block needs an unindented "---" at the top level, a next line that is not blank, and a closing
// "---" or "...". Where one of these is missing, the lines fall back to rules, headings and
// paragraphs.
TEST(MarkdownMetadataBlocks, Cases) {
    Options o;
    o.metadata_blocks = true;
    // The fallbacks follow from ordinary Markdown. In "---", blank line, "a", "---" the first line
    // is a rule and the last underlines "a" as a heading. After "Intro" with no blank line
    // between, "---" is that paragraph's underline, so no block can begin there.
    run_cases(
        {
            {"front matter", "---\ntitle: x\ntags: [a]\n---\nBody\n",
             "<metadata>title: x\ntags: [a]\n</metadata>\n<p>Body</p>\n"},
            {"closed by dots, trailing spaces", "---  \na: 1\n...  \n",
             "<metadata>a: 1\n</metadata>\n"},
            {"never empty", "---\n---\n", "<hr />\n<hr />\n"},
            {"never closed by the end", "---\ntitle: x\n", "<hr />\n<p>title: x</p>\n"},
            {"next line must not be blank", "---\n\na\n---\n", "<hr />\n<h2>a</h2>\n"},
            {"after a blank line later on", "Intro\n\n---\na: b\n---\n",
             "<p>Intro</p>\n<metadata>a: b\n</metadata>\n"},
            {"cannot interrupt a paragraph", "Intro\n---\na: b\n---\n",
             "<h2>Intro</h2>\n<h2>a: b</h2>\n"},
            {"not indented", " ---\na\n---\n", "<hr />\n<h2>a</h2>\n"},
            {"top level only", "> ---\n> a\n> ---\n",
             "<blockquote>\n<hr />\n<h2>a</h2>\n</blockquote>\n"},
            {"content is raw", "---\n# not a heading\n- x\n---\n",
             "<metadata># not a heading\n- x\n</metadata>\n"},
        },
        o);
    // The same reading applies when the option is off: the first line is a rule and the last turns
    // "a: b" into a heading.
    EXPECT_EQ(render_html("---\na: b\n---\n"), "<hr />\n<h2>a: b</h2>\n");
}

// The first pipe separates destination from label; without one, the destination also serves as the
// label.
TEST(MarkdownWikiLinks, Cases) {
    Options o;
    o.wiki_links = true;
    // Only the label is parsed as inline text, as "Label *x*" shows. Spaces in the destination are
    // kept and reach the output as "%20". In "[[a [[b]] c]]" the inner pair becomes the link and
    // the outer brackets remain text. A wiki link also wins over an inline link or a reference
    // that could use the same brackets.
    run_cases(
        {
            {"plain", "[[Page]]\n", "<p><a href=\"Page\">Page</a></p>\n"},
            {"label", "[[Page|Label *x*]]\n", "<p><a href=\"Page\">Label <em>x</em></a></p>\n"},
            {"first pipe splits", "[[a|b|c]]\n", "<p><a href=\"a\">b|c</a></p>\n"},
            {"anchor stays in the destination", "[[Page#Part]]\n",
             "<p><a href=\"Page#Part\">Page#Part</a></p>\n"},
            {"innermost wins", "[[a [[b]] c]]\n", "<p>[[a <a href=\"b\">b</a> c]]</p>\n"},
            {"empty is text", "[[]] [[|x]]\n", "<p>[[]] [[|x]]</p>\n"},
            {"image", "![[pic.png]]\n", "<p><img src=\"pic.png\" alt=\"pic.png\" /></p>\n"},
            {"not in code spans", "`[[x]]`\n", "<p><code>[[x]]</code></p>\n"},
            {"before inline links", "[[x]](y)\n", "<p><a href=\"x\">x</a>(y)</p>\n"},
            {"before references", "[[x]]\n\n[x]: /u\n", "<p><a href=\"x\">x</a></p>\n"},
            {"inside emphasis", "*[[x]]*\n", "<p><em><a href=\"x\">x</a></em></p>\n"},
            {"destination delivered untrimmed", "[[ a |b]]\n",
             "<p><a href=\"%20a%20\">b</a></p>\n"},
            {"no line break inside", "[[a\nb]]\n", "<p>[[a\nb]]</p>\n"},
        },
        o);
    // Wiki links stay on, so this checks the two extensions together.
    o.tables = true;
    // The backslash keeps the table from splitting the cell at the pipe. The cell then drops it,
    // and the wiki link sees a plain pipe between "Page" and "Label".
    EXPECT_EQ(render_html("| [[Page\\|Label]] |\n|---|\n", o),
              "<table>\n<thead>\n<tr>\n<th><a href=\"Page\">Label</a></th>\n</tr>\n</thead>\n"
              "</table>\n");
    // Single brackets inside brackets have no meaning here without the option or a matching
    // definition.
    EXPECT_EQ(render_html("[[Page]]\n"), "<p>[[Page]]</p>\n");
}

// Runs one document through all six extensions to show that none takes input meant for another.
TEST(MarkdownExtensions, AllTogether) {
    Options o;
    o.tables = true;
    o.task_lists = true;
    o.strikethrough = true;
    o.footnotes = true;
    o.metadata_blocks = true;
    o.wiki_links = true;
    // The first lines must be taken as metadata before the list begins. Inside the item the
    // strikethrough encloses the wiki link, whose pipe does not start a table. The blank line
    // before the note does not make the list loose, so the item has no paragraph tags.
    EXPECT_EQ(render_html("---\na: 1\n---\n- [x] ~~[[P|q]]~~[^n]\n\n[^n]: z\n", o),
              "<metadata>a: 1\n</metadata>\n<ul>\n<li><input checked=\"\" disabled=\"\" "
              "type=\"checkbox\" /> <del><a href=\"P\">q</a></del><sup "
              "class=\"footnote-ref\">n</sup></li>\n</ul>\n<div class=\"footnote\" id=\"n\">\n"
              "<p>z</p>\n</div>\n");
}

} // namespace
