/*
 * Checks the HTML export from Markdown text to finished page. The helpers page and body run the
 * export and cut out the part between the fixed head and tail, so the case tables need to state
 * just the body markup. Further cases compare the export with the block index and the preview, use
 * a folder of small files for images, and feed in random input. The head, tail and style sheet are
 * pinned exactly in one place, and a change to any of them shows up there first.
 */
#include "blocks/markup.h"
#include "blocks/parse.h"
#include "export/html.h"
#include "support/temp_dir.h"
#include "util/fnv.h"
#include "util/utf8.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillet::exporter::html {
namespace {

namespace fs = std::filesystem;

// Stops right after the opening style tag. The sheet itself starts with a line break, so a blank
// line follows this head in the page.
constexpr std::string_view kHead = "<!DOCTYPE html>\n"
                                   "<html lang=\"en\">\n"
                                   "<head>\n"
                                   "<meta charset=\"utf-8\" />\n"
                                   "<meta name=\"viewport\" content=\"width=device-width, "
                                   "initial-scale=1\" />\n"
                                   "<title>Quillet Export</title>\n"
                                   "<style>\n";
constexpr std::string_view kBodyOpen = "\n</style>\n</head>\n<body>\n";
constexpr std::string_view kEnd = "</body>\n</html>\n";

// A failed export is recorded and gives an empty string, so the calling test goes on and reports
// its remaining cases too.
std::string page(std::string_view markdown, const ExportOptions& options = {}) {
    auto result = export_html(markdown, options);
    EXPECT_TRUE(result.has_value()) << markdown;
    return result.value_or("");
}

// The body of the page: what sits between the "<body>" line and "</body>".
std::string body(std::string_view markdown, const ExportOptions& options = {}) {
    std::string p = page(markdown, options);
    std::size_t from = p.find("<body>\n");
    // Both ends must be present before cutting, otherwise the length worked out below would wrap
    // around. A failed export arrives here as an empty string and is reported a second time.
    if (from == std::string::npos || !p.ends_with(kEnd)) {
        ADD_FAILURE() << "not a page: " << p;
        return {};
    }
    // Steps over the 7 characters of the body line, so the result starts with the first byte of
    // content. For an empty document the remaining length is 0.
    from += 7;
    return p.substr(from, p.size() - kEnd.size() - from);
}

TEST(HtmlExportTest, EmptyDocumentPageIsExact) {
    std::string_view css = style_sheet();
    // Size and hash together catch any change to the sheet, even one that keeps its length. An
    // intended edit has to update both, as well as the page size below.
    EXPECT_EQ(css.size(), 2198u);
    EXPECT_TRUE(css.starts_with("\n:root {\n  color-scheme: light dark;\n"));
    EXPECT_TRUE(css.ends_with("  border-radius: 3px;\n}\n"));
    EXPECT_EQ(util::hex16(util::fnv1a64(css)), "2a0a60f9bcca700a");

    std::string expected =
        std::string(kHead) + std::string(css) + std::string(kBodyOpen) + std::string(kEnd);
    std::string empty = page("");
    EXPECT_EQ(empty, expected);
    // The sheet's 2198 bytes plus 215 for the head, the body opening and the tail.
    EXPECT_EQ(empty.size(), 2413u);
    EXPECT_NE(empty.find("<body>\n</body>\n</html>\n"), std::string::npos);
}

// A Markdown text and the exact body it must give, shared by the case tables below.
struct Snippet {
    std::string markdown;
    std::string html;
};

TEST(HtmlExportTest, BodyOfEachConstruct) {
    // Some results are easy to mistake for errors. Header cells are td inside thead, and column
    // alignment is not written out. Only the first word of a fence's info string becomes the
    // language class. A leading "---" block is not front matter: it gives a rule, and its closing
    // line turns the text above into a heading. An HTML block disappears with its content, whereas
    // inline tags go and the text between them stays. Bare www addresses are not linked.
    const std::vector<Snippet> cases = {
        {"# Title", "<h1>Title</h1>\n"},
        {"Setext\n===\n\n###### six #", "<h1>Setext</h1>\n<h6>six</h6>\n"},
        {"x < y & \"z\" it's", "<p>x &lt; y &amp; &quot;z&quot; it's</p>\n"},
        {"> q\n>\n> r", "<blockquote><p>q</p>\n<p>r</p>\n</blockquote>\n"},
        {"```rust ignore\nfn x() {}\n```",
         "<pre><code class=\"language-rust\">fn x() {}\n</code></pre>\n"},
        {"```c<x>\nA\n```", "<pre><code class=\"language-c&lt;x&gt;\">A\n</code></pre>\n"},
        {"~~~\na\n~~~", "<pre><code>a\n</code></pre>\n"},
        {"    code <b>\n", "<pre><code>code &lt;b&gt;\n</code></pre>\n"},
        {"3. a\n4. b", "<ol start=\"3\"><li>a</li>\n<li>b</li>\n</ol>\n"},
        {"1. a", "<ol><li>a</li>\n</ol>\n"},
        {"- a\n  1. b", "<ul><li>a<ol><li>b</li>\n</ol>\n</li>\n</ul>\n"},
        {"- a\n\n- b", "<ul><li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ul>\n"},
        {"- [x] done\n- [ ] todo",
         "<ul><li><input type=\"checkbox\" disabled checked /> done</li>\n"
         "<li><input type=\"checkbox\" disabled /> todo</li>\n</ul>\n"},
        {"| a | b |\n|:-|-:|\n| c | *d* |", "<table><thead><tr><td>a</td><td>b</td></tr></thead>\n"
                                            "<tr><td>c</td><td><em>d</em></td></tr>\n</table>\n"},
        {"*e* **s** ~~d~~ `c<`",
         "<p><em>e</em> <strong>s</strong> <del>d</del> <code>c&lt;</code></p>\n"},
        {"[a](http://x.y \"T\") [b](<u\"v>)",
         "<p><a href=\"http://x.y\" title=\"T\">a</a> <a href=\"u&quot;v\">b</a></p>\n"},
        {"<https://a.b> <me@a.b>",
         "<p><a href=\"https://a.b\">https://a.b</a> <a href=\"mailto:me@a.b\">me@a.b</a></p>\n"},
        {"a  \nb\nc", "<p>a<br />\nb\nc</p>\n"},
        {"***", "<hr />\n"},
        {"x[^1]\n\n[^1]: note", "<p>x<sup class=\"footnote-ref\">1</sup></p>\n"
                                "<aside class=\"footnote\" id=\"fn-1\"><p>note</p>\n</aside>\n"},
        {"---\ntitle: x\n---\nbody", "<hr />\n<h2>title: x</h2>\n<p>body</p>\n"},
        {"<div>\n*x*\n</div>\n\nafter", "<p>after</p>\n"},
        {"a <b>bold</b> c <!-- note -->", "<p>a bold c </p>\n"},
        {"www.a.b is not linked", "<p>www.a.b is not linked</p>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.markdown), c.html) << c.markdown;
    }
}

// What the block index (which the preview and the editor draw from) makes of
// a text: each block's kind, a list item's box, whether a fence is closed.
std::string index_reading(std::string_view markdown) {
    using K = blocks::BlockKind;
    std::string out;
    // Blocks are written in the order the parser returns them, so a text with several blocks gives
    // a list such as "fence(closed) paragraph".
    for (const blocks::Block& block : blocks::parse_full(markdown, {})) {
        out += out.empty() ? "" : " ";
        const K kind = block.kind();
        if (const auto item = kind.get_if<K::ListItem>()) {
            // A task state has three outcomes: checked, unchecked, or no box at all.
            out += item->checked == blocks::TaskState::Checked     ? "item[x]"
                   : item->checked == blocks::TaskState::Unchecked ? "item[ ]"
                                                                   : "item";
        } else if (const auto fence = kind.get_if<K::CodeFence>()) {
            out += fence->closed ? "fence(closed)" : "fence(open)";
        } else {
            // Kinds that the cases do not need to tell apart fall into "other", so a wrong parse
            // still shows up as a mismatch.
            out += kind.is<K::Table>() ? "table" : kind.is<K::Paragraph>() ? "paragraph" : "other";
        }
    }
    return out;
}

// The preview's own reading of a list item block's items.
std::string preview_items_reading(std::string_view markdown) {
    std::string out;
    // Uses the same words and separator as index_reading, so that both results can be compared
    // with one expected string.
    for (const blocks::markup::ListItemMarkup& item : blocks::markup::list_items(markdown, {})) {
        out += out.empty() ? "" : " ";
        out += item.checked == blocks::TaskState::Checked     ? "item[x]"
               : item.checked == blocks::TaskState::Unchecked ? "item[ ]"
                                                              : "item";
    }
    return out;
}

// Task boxes, table rows and fence ends are read by one rule: the block
// index, the preview's list items and the export agree on every text.
TEST(HtmlExportTest, BlockIndexPreviewAndExportReadAlike) {
    struct Reading {
        std::string_view markdown;
        std::string_view index;
        std::string_view html;
    };
    // In the fence cases the indented marker stays part of the code. That is why "# b" is code and
    // not a heading in the first one: the block runs on to the unindented marker, and "c" is a
    // paragraph. In the second no such marker follows, so the fence stays open, yet the page still
    // closes its tags.
    const Reading cases[] = {
        // A box needs a space or tab after it.
        {"- [x]foo\n", "item", "<ul><li>[x]foo</li>\n</ul>\n"},
        {"- [x]\n", "item", "<ul><li>[x]</li>\n</ul>\n"},
        {"- [ ] a\n", "item[ ]", "<ul><li><input type=\"checkbox\" disabled /> a</li>\n</ul>\n"},
        {"- [x]\tb\n", "item[x]",
         "<ul><li><input type=\"checkbox\" disabled checked /> b</li>\n</ul>\n"},
        // The box opens the item's first paragraph, wherever that starts.
        {"-\n  [x] c\n", "item[x]",
         "<ul><li><input type=\"checkbox\" disabled checked /> c</li>\n</ul>\n"},
        {"-     [x] d\n", "item", "<ul><li><pre><code>[x] d\n</code></pre>\n</li>\n</ul>\n"},
        // A pipe after backslashes belongs to its cell.
        {"| a | b \\\\|\n|---|---|\n| 1 | 2 |\n", "table",
         "<table><thead><tr><td>a</td><td>b |</td></tr></thead>\n"
         "<tr><td>1</td><td>2</td></tr>\n</table>\n"},
        // The header's cells must match the delimiter row's: a lone pipe has none.
        {"|\n|-\n", "paragraph", "<p>|\n|-</p>\n"},
        // Four columns of indentation make a line code, not the closing fence.
        {"```\na\n    ```\n# b\n```\nc\n", "fence(closed) paragraph",
         "<pre><code>a\n    ```\n# b\n</code></pre>\n<p>c</p>\n"},
        {"```\na\n    ```\n", "fence(open)", "<pre><code>a\n    ```\n</code></pre>\n"},
    };
    for (const Reading& c : cases) {
        EXPECT_EQ(index_reading(c.markdown), c.index) << c.markdown;
        EXPECT_EQ(body(c.markdown), c.html) << c.markdown;
        // The preview function reads list items, so it is asked only where the index found an
        // item. Each of those texts holds one item and nothing else, which lets the whole text be
        // passed in.
        if (c.index.starts_with("item")) {
            EXPECT_EQ(preview_items_reading(c.markdown), c.index) << c.markdown;
        }
    }
}

TEST(HtmlExportTest, ScriptLinksBecomeHash) {
    // The scheme is judged after character references are decoded, ignoring letter case, leading
    // spaces and tabs inside the word, because browsers drop such spaces and tabs from a URL.
    // Percent escapes are not decoded in a scheme, so "%6Aavascript:x" is a relative path and
    // stays. So does "notes/javascript:x", where a slash comes before the colon. Only the target
    // is replaced; the link's text and title remain.
    const std::vector<Snippet> cases = {
        {"[x](javascript:alert(1))", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](JaVaScRiPt:alert(1))", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](java&#9;script:alert(1))", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](&#32;javascript:alert(1))", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](vbscript:msgbox)", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](data:text/html;base64,PHNjcmlwdD4=)", "<p><a href=\"#\">x</a></p>\n"},
        {"<javascript:alert(1)>", "<p><a href=\"#\">javascript:alert(1)</a></p>\n"},
        {"[x][r]\n\n[r]: javascript:alert(1) \"t\"", "<p><a href=\"#\" title=\"t\">x</a></p>\n"},
        // Other schemes and relative paths stay as written.
        {"[x](mailto:a@b.c)", "<p><a href=\"mailto:a@b.c\">x</a></p>\n"},
        {"[x](notes/javascript:x)", "<p><a href=\"notes/javascript:x\">x</a></p>\n"},
        {"[x](%6Aavascript:x)", "<p><a href=\"%6Aavascript:x\">x</a></p>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.markdown), c.html) << c.markdown;
    }
}

// The first code point of a page that HTML allows in no document:
// a control other than white space, or a noncharacter. npos when none.
std::size_t find_forbidden_character(std::string_view page) {
    // Walks the page one code point at a time and advances by its length at the end of the loop.
    // The page must be valid UTF-8, since a stray continuation byte would be taken for the start
    // of a two-byte sequence.
    for (std::size_t i = 0; i < page.size();) {
        // char may be signed, in which case bytes from 0x80 up would compare as negative without
        // this cast.
        auto c = static_cast<unsigned char>(page[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the first byte. For C2 85 that is 2, and the loop below makes
        // it (2 << 6) | 5 = 0x85, a control.
        char32_t cp = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
        // The second condition keeps a sequence cut off at the end from being read past the page.
        for (std::size_t k = 1; k < len && i + k < page.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(page[i + k]) & 0x3F);
        }
        // Tab, line feed and carriage return are the only controls below 0x20 let through, so a
        // form feed counts as forbidden.
        bool control =
            (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F);
        // The mask finds the last two code points of every plane at once: 0x1FFFE and 0x10FFFF
        // both give 0xFFFE.
        bool nonchar = (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
        if (control || nonchar) {
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

// Controls and noncharacters, written directly or as references, anywhere a
// text reaches the page, become U+FFFD; white space stays.
TEST(HtmlExportTest, ForbiddenCharactersBecomeReplacements) {
    // U+FFFD in UTF-8, the character each forbidden one turns into.
    const std::string r = "\xEF\xBF\xBD";
    // The first literal is split because "b" is a hex digit and would otherwise be read as part of
    // the \x01 escape. Several cases sit on the edges of the ranges: U+FDEF is replaced but U+FDF0
    // stays, and U+1FFFE is replaced but U+1FFFD stays. A no-break space, just past the last
    // control, stays too. CRLF comes out as a single line feed.
    const std::vector<Snippet> cases = {
        {"a\x01"
         "b\x7F\x1B",
         "<p>a" + r + "b" + r + r + "</p>\n"},
        {"a&#1;&#x7f;&#x85;&#xFFFE;&#x10FFFF;b", "<p>a" + r + r + r + r + r + "b</p>\n"},
        {"\xC2\x85 \xC2\x9F \xC2\xA0", "<p>" + r + " " + r + " \xC2\xA0</p>\n"},
        {"\xEF\xB7\x90\xEF\xB7\xAF\xEF\xB7\xB0 \xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD",
         "<p>" + r + r + "\xEF\xB7\xB0 " + r + r + r + "</p>\n"},
        {"\xF0\x9F\xBF\xBE\xF0\x9F\xBF\xBD\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80",
         "<p>" + r + "\xF0\x9F\xBF\xBD" + r + "\xF0\x9F\x98\x80</p>\n"},
        {"`a\x02`\n\n    b\x03\n\n```c\x04\nd\x05\n```",
         "<p><code>a" + r + "</code></p>\n<pre><code>b" + r + "\n</code></pre>\n" +
             "<pre><code class=\"language-c" + r + "\">d" + r + "\n</code></pre>\n"},
        {"[a\x06](<u\x07> \"t\x08\")",
         "<p><a href=\"u" + r + "\" title=\"t" + r + "\">a" + r + "</a></p>\n"},
        {"a\tb\r\nc\x0C", "<p>a\tb\nc" + r + "</p>\n"},
    };
    for (const auto& c : cases) {
        std::string out = body(c.markdown);
        EXPECT_EQ(out, c.html) << c.markdown;
        // Scans the complete page, so the head and the style sheet are covered as well as the
        // body.
        EXPECT_EQ(find_forbidden_character(page(c.markdown)), std::string_view::npos) << c.markdown;
    }
}

TEST(HtmlExportTest, RemoteImagesAndDescriptions) {
    const std::string remote = "<span class=\"quillet-remote-image\" role=\"img\">";
    // With no text in the brackets the image's title is the description, and with no title either
    // it is the address. A line break in the text becomes a space. Addresses without a scheme that
    // start with "//" count as remote, and so do those in capitals or with leading spaces. The
    // missing-image placeholder uses the same class but has no role attribute.
    const std::vector<Snippet> cases = {
        {"![logo](https://a.b/l.png)", "<p>" + remote + "remote image omitted (logo)</span></p>\n"},
        {"![](//a.b/x.png)", "<p>" + remote + "remote image omitted (//a.b/x.png)</span></p>\n"},
        {"![](HTTP://A.B/x.png \"Ti<t\")",
         "<p>" + remote + "remote image omitted (Ti&lt;t)</span></p>\n"},
        {"![a\nb `c`](<  http://a.b/x.png>)",
         "<p>" + remote + "remote image omitted (a b c)</span></p>\n"},
        // The description is the plain text of everything inside, markup and
        // nested images included; none of it follows the image into the page.
        {"![*a*](https://a.b/p.png) t", "<p>" + remote + "remote image omitted (a)</span> t</p>\n"},
        {"![*a* b **c `d`** ![e](f) [g](h)](https://a.b/p.png) t",
         "<p>" + remote + "remote image omitted (a b c d e g)</span> t</p>\n"},
        {"[![i](https://a.b/p.png)](u)",
         "<p><a href=\"u\">" + remote + "remote image omitted (i)</span></a></p>\n"},
        // Without a folder a relative path cannot be resolved.
        {"![pic](p.png)",
         "<p><span class=\"quillet-remote-image\">missing image: pic</span></p>\n"},
        {"![*a* b](p.png)",
         "<p><span class=\"quillet-remote-image\">missing image: a b</span></p>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body(c.markdown), c.html) << c.markdown;
    }
}

// Gives each test a folder of its own with small image files, files that are not images, and links
// to both kinds.
class HtmlExportFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "img");
        // The contents are not real image data, just a few bytes whose Base64 form can be checked
        // by hand. Lengths of 4, 2 and 3 bytes give two, one and no padding characters.
        test::write_file(dir / "img" / "a.PNG", "abcd");
        test::write_file(dir / "img" / "b.jpeg", "ab");
        test::write_file(dir / "img" / "c.gif", "abc");
        test::write_file(dir / "img" / "d.svg", "<svg/>");
        test::write_file(dir / "img" / "e.webp", "w");
        test::write_file(dir / "img" / "f.ico", "i");
        test::write_file(dir / "img" / "a.bin", "bin");
        test::write_file(dir / "secret", "key");
        test::write_file(dir / "secret.txt", "key");
        // One link has an image's name but leads to a text file, the other leads to a real image
        // file. They must be treated differently when images are embedded.
        fs::create_symlink(dir / "secret.txt", dir / "img" / "leak.png");
        fs::create_symlink(dir / "img" / "c.gif", dir / "img" / "alias.gif");
    }
    // Relative paths in the Markdown are resolved against the test folder; the flag chooses
    // between embedding an image and referring to it.
    std::string out(std::string_view markdown, bool inline_assets) {
        return body(markdown,
                    ExportOptions{.base_dir = dir.path(), .inline_assets = inline_assets});
    }
    static std::string missing(std::string_view label) {
        return "<p><span class=\"quillet-remote-image\">missing image: " + std::string(label) +
               "</span></p>\n";
    }
    test::TempDir dir;
};

TEST_F(HtmlExportFilesTest, ReferencedImages) {
    // A reference keeps the path exactly as written, including the capitals in the extension.
    EXPECT_EQ(out("![x](img/a.PNG)", false), "<p><img src=\"img/a.PNG\" alt=\"x\" /></p>\n");
    EXPECT_EQ(out("![*a* b](img/a.PNG) c", false),
              "<p><img src=\"img/a.PNG\" alt=\"a b\" /> c</p>\n");
    // The title fills in for missing alternative text. When there is neither, as in the next case,
    // the attribute is left out altogether.
    EXPECT_EQ(out("![](img/a.PNG \"T\")", false), "<p><img src=\"img/a.PNG\" alt=\"T\" /></p>\n");
    EXPECT_EQ(out("![](img/a.PNG)", false), "<p><img src=\"img/a.PNG\" /></p>\n");
    // An absolute path is accepted too and goes into the page unchanged.
    std::string abs = (dir / "img" / "c.gif").string();
    EXPECT_EQ(out("![c](" + abs + ")", false), "<p><img src=\"" + abs + "\" alt=\"c\" /></p>\n");
    EXPECT_EQ(out("![pic](missing.png)", false), missing("pic"));
    // The path exists but is a folder, so existence alone is not enough.
    EXPECT_EQ(out("![dir](img)", false), missing("dir"));
}

// The editor writes file names that would break a destination with "%XX"
// escapes; a path that names no file as written is tried decoded, and a
// file whose name holds "%" itself is found as written.
TEST_F(HtmlExportFilesTest, PercentEscapedImagePaths) {
    test::write_file(dir / "img" / "Photo 1.png", "p");
    // Its name really contains "%20". Decoding first would look for "100 .png" and miss it, which
    // is why the path as written has to be tried before the decoded one.
    test::write_file(dir / "img" / "100%20.png", "q");
    // Decoding serves only to find the file; the address in the page keeps its escapes.
    EXPECT_EQ(out("![p](img/Photo%201.png)", false),
              "<p><img src=\"img/Photo%201.png\" alt=\"p\" /></p>\n");
    EXPECT_EQ(out("![p](img/Photo%201.png)", true),
              "<p><img src=\"data:image/png;base64,cA==\" alt=\"p\" /></p>\n");
    EXPECT_EQ(out("![q](img/100%20.png)", true),
              "<p><img src=\"data:image/png;base64,cQ==\" alt=\"q\" /></p>\n");
    // "%2E" decodes to a dot, which leads to a.PNG in the fixture.
    EXPECT_EQ(out("![](img/a%2EPNG)", false), "<p><img src=\"img/a%2EPNG\" /></p>\n");
    // Neither the written nor the decoded name exists, so the placeholder appears.
    EXPECT_EQ(out("![m](img/Photo%202.png)", false), missing("m"));
}

TEST_F(HtmlExportFilesTest, InlineImagesAsDataUris) {
    // The media type follows the file's extension in any letter case, not its content: the WebP
    // file holds a single letter. A link whose target is an image file is embedded like the file
    // itself.
    const std::vector<Snippet> cases = {
        {"![x](img/a.PNG)", "<p><img src=\"data:image/png;base64,YWJjZA==\" alt=\"x\" /></p>\n"},
        {"![](img/b.jpeg \"t\")", "<p><img src=\"data:image/jpeg;base64,YWI=\" alt=\"t\" /></p>\n"},
        {"![](img/c.gif)", "<p><img src=\"data:image/gif;base64,YWJj\" /></p>\n"},
        {"![](img/alias.gif)", "<p><img src=\"data:image/gif;base64,YWJj\" /></p>\n"},
        {"![](img/d.svg)", "<p><img src=\"data:image/svg+xml;base64,PHN2Zy8+\" /></p>\n"},
        {"![](img/e.webp)", "<p><img src=\"data:image/webp;base64,dw==\" /></p>\n"},
        {"![](img/f.ico)", "<p><img src=\"data:image/x-icon;base64,aQ==\" /></p>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(out(c.markdown, true), c.html) << c.markdown;
    }
}

// Only image files are ever embedded: other files, links named like images
// and oversized files become the missing-image placeholder.
TEST_F(HtmlExportFilesTest, InlineAssetsEmbedNothingButImages) {
    EXPECT_EQ(out("![x](img/a.bin)", true), missing("x"));
    EXPECT_EQ(out("![x](secret)", true), missing("x"));
    EXPECT_EQ(out("![x](" + (dir / "secret.txt").string() + ")", true), missing("x"));
    // The link's own name ends in .png but its target is a .txt file. The target decides, as it
    // does for the alias that is embedded above.
    EXPECT_EQ(out("![x](img/leak.png)", true), missing("x"));
    EXPECT_EQ(out("![x](img/../secret.txt)", true), missing("x"));

    // A file of exactly the limit must still be embedded; one more byte, added further down, tips
    // it over.
    std::string limit(kMaxInlineImageBytes, 'z');
    test::write_file(dir / "big.png", limit);
    std::string embedded = out("![b](big.png)", true);
    // Three "z" bytes encode to "enp6". On failure only the first 80 characters are printed, not
    // the whole encoded file.
    EXPECT_TRUE(embedded.starts_with("<p><img src=\"data:image/png;base64,enp6"))
        << embedded.substr(0, 80);
    // Base64 turns each started group of 3 bytes into 4 characters, so the length is rounded up
    // before multiplying: 4 bytes would give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ(embedded.size(),
              std::string_view("<p><img src=\"data:image/png;base64,\" alt=\"b\" /></p>\n").size() +
                  (kMaxInlineImageBytes + 2) / 3 * 4);
    fs::resize_file(dir / "big.png", kMaxInlineImageBytes + 1);
    EXPECT_EQ(out("![b](big.png)", true), missing("b"));
}

TEST_F(HtmlExportFilesTest, UnreadableImageFailsTheExport) {
    test::write_file(dir / "locked.png", "x");
    // A file that exists but cannot be read makes the whole export fail, unlike a missing one,
    // which just leaves a placeholder.
    fs::permissions(dir / "locked.png", fs::perms::none);
    // Lets users other than the owner enter the folder, so that the child below is refused by the
    // image file and not already by the folder.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    ExportOptions options{.base_dir = dir.path(), .inline_assets = true};
    // 0: the export failed with "permission denied"; 1: it did not.
    auto attempt = [&]() -> int {
        auto result = export_html("text ![x](locked.png)", options);
        return !result.has_value() && result.error().code() == std::errc::permission_denied ? 0 : 1;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        // Permissions do not bind root: try as an ordinary user in a child.
        pid_t child = ::fork();
        // A negative value means no child was created, and there would be nothing to wait for.
        ASSERT_GE(child, 0);
        // The group is changed before the user, because a process that has given up root may no
        // longer change its group. A status of 2 means the switch itself failed. _exit ends the
        // child at once, without running the rest of the test or the cleanup that belongs to the
        // parent.
        if (child == 0) {
            ::_exit(::setegid(65534) == 0 && ::seteuid(65534) == 0 ? attempt() : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so this has to hold before the
        // next check.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Referencing the file does not read it.
    EXPECT_EQ(out("![x](locked.png)", false), "<p><img src=\"locked.png\" alt=\"x\" /></p>\n");
}

TEST_F(HtmlExportFilesTest, DocumentEntryPoints) {
    // The document's own path supplies the folder: the image is looked up beside note.md without
    // any base folder being passed.
    auto doc = document::Document::from_text(dir / "note.md", "# T\n\n![x](img/a.PNG) www.a.b\n");
    auto page = export_document(doc, false);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<p><img src=\"img/a.PNG\" alt=\"x\" /> www.a.b</p>\n"),
              std::string::npos);

    // A bare file name has no folder part, so the relative image cannot be resolved and becomes a
    // placeholder even with embedding on.
    auto bare = document::Document::from_text("note.md", "![x](img/a.PNG)");
    auto bare_page = export_document(bare, true);
    ASSERT_TRUE(bare_page.has_value());
    EXPECT_NE(bare_page->find("missing image: x"), std::string::npos);

    // The preview's markup over the same document.
    auto entries = blocks::markup::markup(doc, 0, doc.utf16_len());
    // One entry for the heading and one for the paragraph.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].runs.size(), 1u);
    // The runs are the image, the space after it and the web address.
    ASSERT_EQ(entries[1].runs.size(), 3u);
    ASSERT_TRUE(entries[1].runs[0].image);
    EXPECT_EQ(entries[1].runs[0].image->destination, "img/a.PNG");
    // The preview does link a bare www address and adds the scheme, while the export above leaves
    // the same text plain.
    EXPECT_EQ(entries[1].runs[2].link, "http://www.a.b");
    // The heading line and the blank line take 5 units: "# T" is 3, plus two line breaks.
    EXPECT_EQ(entries[1].utf16_start, 5u);
}

// Random bytes and random Markdown-like text: always a whole page of
// well-formed UTF-8.
TEST_F(HtmlExportFilesTest, RandomInputGivesWellFormedPages) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(1214);
    // Markdown markers are mixed with real file names, a script scheme, a raw tag and broken UTF-8
    // bytes, so that random joins often form links, images, footnotes and code.
    const std::vector<std::string> pieces = {
        "[",           "]",         "(",         ")",
        "!",           "*",         "_",         "`",
        "~",           "|",         "-",         ":",
        "#",           ">",         "<",         "\n",
        " ",           "\t",        "\\",        "&amp;",
        "&#0;",        "1.",        "[^1]",      "[^1]: ",
        "```",         "img/a.PNG", "img/a.bin", "https://x.y/",
        "javascript:", "<b>",       "é",         "\xF0\x9F\x98\x80",
        "\xC3",        "\xFF",      "\0"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::size_t len = rng() % 200;
        for (std::size_t i = 0; i < len; ++i) {
            // Even rounds use raw bytes, mostly invalid UTF-8, and odd rounds join pieces into
            // something closer to Markdown.
            if (round % 2 == 0) {
                text += static_cast<char>(rng() & 0xFF);
            } else {
                text += pieces[rng() % pieces.size()];
            }
        }
        // Embedding is on in rounds 1, 5, 9 and so on, which all use pieces and can therefore name
        // the fixture's files. Rounds 3, 7 and so on refer to images instead.
        auto result = export_html(
            text, ExportOptions{.base_dir = dir.path(), .inline_assets = round % 4 == 1});
        ASSERT_TRUE(result.has_value());
        // Has to come before the search for forbidden characters, which relies on valid UTF-8 to
        // step through the page.
        ASSERT_TRUE(util::is_valid_utf8(*result));
        ASSERT_TRUE(result->starts_with(kHead));
        ASSERT_TRUE(result->ends_with(kEnd));
        // The input contains no script tag to begin with, and the page must not gain one from the
        // way pieces are joined or escaped.
        ASSERT_EQ(result->find("<script"), std::string::npos);
        ASSERT_EQ(find_forbidden_character(*result), std::string::npos) << text;
    }
}

} // namespace
} // namespace quillet::exporter::html
