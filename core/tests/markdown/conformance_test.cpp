// Every example of the CommonMark 0.31.2 document, read at run time from the
// commonmark-spec package the bootstrap installs, rendered through the
// test-only HTML renderer.
#include "markdown/html_renderer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One example of the specification: `line` is where its opening fence stands, and `section` is the
// heading it falls under.
struct Example {
    int number = 0;
    int line = 0;
    std::string section;
    std::string markdown;
    std::string html;
};

// Turns each arrow back into a tab, so "→x" becomes a tab and "x"; other bytes are copied one at a
// time.
std::string untab(std::string text) {
    // The document shows tabs as "→".
    std::string out;
    // The arrow is three bytes in UTF-8, so a match moves on by three. Near the end of the text
    // compare sees a shorter piece, which cannot match.
    const std::string arrow = "\xE2\x86\x92";
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, arrow.size(), arrow) == 0) {
            out.push_back('\t');
            i += arrow.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Reads the document line by line as a small state machine: outside an example, in its Markdown,
// in its HTML. Returns an empty list if the file cannot be opened, which the caller reports
// through the count.
std::vector<Example> load_examples() {
    std::ifstream in(QUILLET_SOURCE_DIR "/node_modules/commonmark-spec/spec.txt");
    std::vector<Example> examples;
    if (!in) {
        return examples;
    }
    // Long enough that the ordinary code fences inside the examples are not mistaken for the end
    // of one.
    const std::string fence = "````````````````````````````````";
    std::string line;
    int line_no = 0;
    int state = 0; // 0 outside, 1 markdown, 2 html
    Example current;
    std::string section;
    while (std::getline(in, line)) {
        ++line_no;
        if (state == 0) {
            if (line.rfind(fence + " example", 0) == 0) {
                state = 1;
                current = Example{};
                current.line = line_no;
                current.section = section;
            } else if (line.rfind("#", 0) == 0) {
                // "## Tabs" gives "Tabs". Headings are looked for only outside examples, so a "#"
                // line in an example's Markdown does not change the section.
                std::size_t p = line.find(' ');
                if (p != std::string::npos) {
                    section = line.substr(p + 1);
                }
            }
        } else if (state == 1) {
            // A line holding a single dot divides the Markdown from the expected HTML.
            if (line == ".") {
                state = 2;
            } else {
                // getline drops the line ending, so it is put back; it is part of the input being
                // tested.
                current.markdown += line + "\n";
            }
        } else {
            if (line == fence) {
                state = 0;
                // Examples are numbered from 1 in document order: with none stored yet, the first
                // becomes 0 + 1.
                current.number = static_cast<int>(examples.size()) + 1;
                current.markdown = untab(current.markdown);
                current.html = untab(current.html);
                examples.push_back(current);
            } else {
                current.html += line + "\n";
            }
        }
    }
    return examples;
}

TEST(MarkdownConformance, EveryExamplePasses) {
    std::vector<Example> examples = load_examples();
    // Fatal, so a missing or different document fails here instead of passing with nothing, or
    // something else, compared.
    ASSERT_EQ(examples.size(), 652u) << "commonmark-spec not installed? run scripts/bootstrap";
    std::vector<int> failing;
    std::ostringstream details;
    for (const Example& ex : examples) {
        std::string html = quillet::markdown::testing::render_html(ex.markdown);
        if (html != ex.html) {
            failing.push_back(ex.number);
            // Inputs and outputs are printed for the first 40 failures only, while the list of
            // numbers below stays complete.
            if (failing.size() <= 40) {
                details << "--- example " << ex.number << " (" << ex.section << ", line " << ex.line
                        << ")\n"
                        << ex.markdown << "--- expected\n"
                        << ex.html << "--- got\n"
                        << html;
            }
        }
    }
    std::ostringstream list;
    for (int n : failing) {
        list << n << ' ';
    }
    EXPECT_TRUE(failing.empty()) << failing.size() << " failing examples: " << list.str() << "\n"
                                 << details.str();
}

} // namespace

// Inputs beyond the examples, each the smallest form of a fault found by
// comparing real documents with other CommonMark implementations.
TEST(MarkdownConformance, CornerCases) {
    // `name` says which rule the case pins down and is printed when the output differs.
    struct Case {
        const char* name;
        const char* markdown;
        const char* html;
    };
    // Some results depend on columns. In "-     x" one of the five spaces belongs to the marker
    // and four make indented code. In the case with a tab after the marker, the tab runs from
    // column 4 to 8; content starts at column 2 and code takes four columns, which leaves two
    // spaces before "x". In the last case the tab puts the fence at column 4, two past the item's
    // content, so two more columns are removed from the "e" line.
    const Case cases[] = {
        {"an item interrupting a paragraph may start with indented code", "s\n-     x\n",
         "<p>s</p>\n<ul>\n<li>\n<pre><code>x\n</code></pre>\n</li>\n</ul>\n"},
        {"the same after a quote's paragraph", "> s\n-     x\n",
         "<blockquote>\n<p>s</p>\n</blockquote>\n<ul>\n<li>\n<pre><code>x\n</code></pre>\n"
         "</li>\n</ul>\n"},
        {"the same with a tab after the marker", "s\n*   \tx\n",
         "<p>s</p>\n<ul>\n<li>\n<pre><code>  x\n</code></pre>\n</li>\n</ul>\n"},
        {"a tag line continues a quote's paragraph lazily", "> s\n<x-y>\n",
         "<blockquote>\n<p>s\n<x-y></p>\n</blockquote>\n"},
        {"a tag line continues an item's paragraph lazily", "- s\n<img src=\"x\">\n",
         "<ul>\n<li>s\n<img src=\"x\"></li>\n</ul>\n"},
        {"a block-level tag still interrupts", "> s\n<div>\n",
         "<blockquote>\n<p>s</p>\n</blockquote>\n<div>\n"},
        {"a definition after a blank line makes the list loose", "- b\n\n  [ref]: /url\n",
         "<ul>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
        {"so does a definition before a blank line", "- [ref]: /url\n\n  b\n",
         "<ul>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
        {"a definition with no blank line keeps it tight", "- # h\n  [ref]: /url\n- c\n",
         "<ul>\n<li>\n<h1>h</h1>\n</li>\n<li>c</li>\n</ul>\n"},
        {"an item of nothing but definitions ends at its second blank line",
         "- [ref]: /url\n\n\n  b\n", "<ul>\n<li></li>\n</ul>\n<p>b</p>\n"},
        {"the same with two of them", "- [r]: /u\n\n  [s]: /v\n\n\n  b\n",
         "<ul>\n<li></li>\n</ul>\n<p>b</p>\n"},
        {"an item with content goes on past blank lines", "- a\n\n  [r]: /u\n\n\n  b\n",
         "<ul>\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n</ul>\n"},
        {"a fence indented by part of a tab", "- a\n\n\t```\n    e\n",
         "<ul>\n<li>\n<p>a</p>\n<pre><code>e\n</code></pre>\n</li>\n</ul>\n"},
    };
    // Rendered with the default options; a mismatch does not stop the remaining cases.
    for (const Case& c : cases) {
        EXPECT_EQ(quillet::markdown::testing::render_html(c.markdown), c.html) << c.name;
    }
}
