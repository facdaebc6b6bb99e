/*
 * Checks how editing commands turn into text replacements, mostly through tables of small
 * documents. Each row goes through run(), which strips the "@" marks, builds a document, asks
 * plan_command for a plan and compares its replacements, its selection and the text they produce.
 * Offsets in a row are UTF-16 units of the text without its marks, and a command that does not
 * apply is expected to give an empty plan. Later tests call finish and block_at_char directly with
 * character offsets, and planned links are read back through the Markdown parser.
 */
#include "edit/planner.h"
#include "markdown/parser.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quillet::edit::planner {
namespace {

using namespace quillet::edit::testing;
using Kind = EditCommand::Kind;

// One table row, filled by position: a new field has to go last and have a default, or the
// existing rows shift.
struct Case {
    std::string name;
    std::string source; // "@" marks the caret or the selection
    Kind kind;
    EditHints hints;
    // Expected edits, last in the text first, all in offsets of the unedited text. Wrapping
    // "hello" gives {"*", 5, 5} before {"*", 0, 0}: the later insertion does not disturb the
    // offset of the earlier one.
    std::vector<text::Replacement> reps;
    // Expected selection in offsets of the edited text, so "hello" at 0 to 5 is selected at 1 to 6
    // once a "*" stands before it. Empty means that the plan sets none.
    std::optional<Selection> selection;
    std::string result;
    // The qualifier is needed because the plain name would find this member. It resolves to
    // quillet::edit::testing, not gtest's ::testing, because lookup goes outward and stops at the
    // nearer namespace.
    EditSettings settings = testing::settings();
};

// The optional pair replaces the marked selection but not the caret. It serves cases that marks
// cannot express, such as a start after the end or an end outside the text.
void run(const Case& c, std::optional<std::pair<std::uint64_t, std::uint64_t>> selection = {}) {
    Marked m = marked(c.source);
    if (selection) {
        m.sel_start = selection->first;
        m.sel_end = selection->second;
    }
    auto doc = make_document(m.text);
    EditPlan plan = plan_command(doc.rope(), doc.blocks(), doc.parse_options(), {c.kind, 0},
                                 m.caret, m.sel_start, m.sel_end, c.settings, c.hints);
    // All three checks run even if one fails: the exact edits, the selection and the final text.
    // Two different plans can give the same text, so the result alone would not pin the plan down.
    EXPECT_EQ(plan.replacements, c.reps) << c.name;
    EXPECT_EQ(plan.post_selection, c.selection) << c.name;
    EXPECT_EQ(applied(m.text, plan), c.result) << c.name;
}

// With a selection, blanks at its ends are left out first: 2 to 7 in "a  b c\nd" shrinks to 3 to
// 6, so the markers go in at 6 and 3 and "b c" ends up at 5 to 8. Markers just outside or just
// inside the range are removed instead of doubled. Without a selection the word touching the caret
// is used, and with no such word, or in a heading, code or front matter, nothing is planned.
TEST(PlannerTest, ToggleEmphasisAndStrong) {
    const Case cases[] = {
        {"word at caret",
         "hel@lo world",
         Kind::toggle_emphasis,
         {},
         {rep("*", 5, 5), rep("*", 0, 0)},
         selected(1, 6),
         "*hello* world"},
        {"outer unwrap keeps the word selected",
         "*@hello@* world",
         Kind::toggle_emphasis,
         {},
         {rep("", 6, 7), rep("", 0, 1)},
         selected(0, 5),
         "hello world"},
        {"inner unwrap",
         "@**bold**@ x",
         Kind::toggle_strong,
         {},
         {rep("", 6, 8), rep("", 0, 2)},
         selected(0, 4),
         "bold x"},
        {"strong wraps a selection",
         "a @b c@ d",
         Kind::toggle_strong,
         {},
         {rep("**", 5, 5), rep("**", 2, 2)},
         selected(4, 7),
         "a **b c** d"},
        {"white space at the selection's ends stays outside",
         "a @ b c\n@d",
         Kind::toggle_strong,
         {},
         {rep("**", 6, 6), rep("**", 3, 3)},
         selected(5, 8),
         "a  **b c**\nd"},
        {"inner unwrap past a trailing space",
         "@**bold** @x",
         Kind::toggle_strong,
         {},
         {rep("", 6, 8), rep("", 0, 2)},
         selected(0, 4),
         "bold x"},
        {"a selection of spaces alone is wrapped as it is",
         "a@  @b",
         Kind::toggle_emphasis,
         {},
         {rep("*", 3, 3), rep("*", 1, 1)},
         selected(2, 4),
         "a*  *b"},
        {"caret right after a word",
         "word@ x",
         Kind::toggle_emphasis,
         {},
         {rep("*", 4, 4), rep("*", 0, 0)},
         selected(1, 5),
         "*word* x"},
        {"word after a wide character",
         "\xF0\x9F\x98\x80 wo@rd",
         Kind::toggle_emphasis,
         {},
         {rep("*", 7, 7), rep("*", 3, 3)},
         selected(4, 8),
         "\xF0\x9F\x98\x80 *word*"},
        {"underscore and accents are word characters",
         "na\xC3\xAF@ve_x y",
         Kind::toggle_emphasis,
         {},
         {rep("*", 7, 7), rep("*", 0, 0)},
         selected(1, 8),
         "*na\xC3\xAFve_x* y"},
        {"between two spaces", "a @ b", Kind::toggle_emphasis, {}, {}, {}, "a  b"},
        {"offset 0 before a space", "@ x", Kind::toggle_emphasis, {}, {}, {}, " x"},
        {"in a heading", "# He@llo\n", Kind::toggle_emphasis, {}, {}, {}, "# Hello\n"},
        {"in a code fence",
         "```\nco@de\n```\n",
         Kind::toggle_strong,
         {},
         {},
         {},
         "```\ncode\n```\n"},
        {"in front matter",
         "---\nti@tle: x\n---\n",
         Kind::toggle_emphasis,
         {},
         {},
         {},
         "---\ntitle: x\n---\n"},
    };
    for (const auto& c : cases) {
        run(c);
    }
    // A reversed selection counts as none: the word at the caret is used.
    run({"reversed selection",
         "ab@ cd",
         Kind::toggle_emphasis,
         {},
         {rep("*", 2, 2), rep("*", 0, 0)},
         selected(1, 3),
         "*ab* cd"},
        std::pair<std::uint64_t, std::uint64_t>{5, 1});
    // Past the end: nothing.
    run({"selection past the end", "ab@", Kind::toggle_emphasis, {}, {}, {}, "ab"},
        std::pair<std::uint64_t, std::uint64_t>{0, 9});
}

// Unlike emphasis, a link is allowed in a heading, and with nothing selected it is inserted empty
// at the caret. An image needs a path that is not blank, otherwise no plan is made.
TEST(PlannerTest, LinksAndImages) {
    EditHints url;
    url.link_url = "  http://x.y  ";
    EditHints image;
    // The blanks around the path are dropped but the one leading the alt text is kept, so the
    // result is "![ a cat](pics/a.png)" with the six characters of the alt text selected, 2 to 8.
    image.image_path = " pics/a.png ";
    image.image_alt = " a cat";
    EditHints blank_image;
    blank_image.image_path = "   ";
    const Case cases[] = {
        {"empty link",
         "see @",
         Kind::insert_link,
         {},
         {rep("[]()", 4, 4)},
         caret_at(7),
         "see []()"},
        {"selection becomes the label",
         "see @docs@ now",
         Kind::insert_link,
         url,
         {rep("[docs](http://x.y)", 4, 8)},
         caret_at(21),
         "see [docs](http://x.y) now"},
        // A word taken with its trailing space (Ctrl+Shift+Right) is
        // trimmed as bold trims it; a selection of blanks alone is kept.
        {"trailing space stays outside the label",
         "alpha @beta @gamma",
         Kind::insert_link,
         url,
         {rep("[beta](http://x.y)", 6, 10)},
         caret_at(23),
         "alpha [beta](http://x.y) gamma"},
        {"blanks at both ends stay outside",
         "a@  b c\t@d",
         Kind::insert_link,
         {},
         {rep("[b c]()", 3, 6)},
         caret_at(9),
         "a  [b c]()\td"},
        {"a selection of blanks is kept",
         "a@  @b",
         Kind::insert_link,
         {},
         {rep("[  ]()", 1, 3)},
         caret_at(6),
         "a[  ]()b"},
        {"links are allowed in headings",
         "# T@",
         Kind::insert_link,
         {},
         {rep("[]()", 3, 3)},
         caret_at(6),
         "# T[]()"},
        {"no links in code", "```\n@x\n```\n", Kind::insert_link, url, {}, {}, "```\nx\n```\n"},
        {"image replaces the selection",
         "@old@",
         Kind::insert_image,
         image,
         {rep("![ a cat](pics/a.png)", 0, 3)},
         selected(2, 8),
         "![ a cat](pics/a.png)"},
        {"image without a path", "x@", Kind::insert_image, {}, {}, {}, "x"},
        {"image path of spaces", "x@", Kind::insert_image, blank_image, {}, {}, "x"},
    };
    for (const auto& c : cases) {
        run(c);
    }
    // The source has no marks, so the caret is at 0 and "docs" can only be found through the
    // selection. Given as 8 to 4 it is put in order, where the emphasis test expects a reversed
    // selection to be ignored.
    run({"reversed link selection",
         "see docs now",
         Kind::insert_link,
         {},
         {rep("[docs]()", 4, 8)},
         caret_at(11),
         "see [docs]() now"},
        std::pair<std::uint64_t, std::uint64_t>{8, 4});
}

// The destination the parser reads from a planned link or image, with "%XX"
// escapes decoded as the index and the preview decode them.
std::string read_back(const std::string& markdown) {
    markdown::Parser parser(markdown);
    while (const markdown::Event* e = parser.next()) {
        if (e->kind == markdown::EventKind::Start &&
            (e->tag == markdown::Tag::Link || e->tag == markdown::Tag::Image)) {
            std::string decoded;
            for (std::size_t i = 0; i < e->text.size(); ++i) {
                // Both digits must lie inside the text; a "%" closer to the end is copied as it
                // is.
                if (e->text[i] == '%' && i + 2 < e->text.size()) {
                    // Base 16, so "%5C" becomes a backslash. stoi throws when no hex digit comes
                    // first, so the text passed in must use "%" for escapes alone.
                    decoded += static_cast<char>(
                        std::stoi(std::string(e->text.substr(i + 1, 2)), nullptr, 16));
                    // Steps over the two digits, and the loop's own increment over the "%".
                    // Decoded characters are not looked at again, so "%2520" gives "%20" and not a
                    // space.
                    i += 2;
                } else {
                    decoded += e->text[i];
                }
            }
            return decoded;
        }
    }
    // Matches none of the destinations in the table, so text that does not parse as a link or
    // image shows up as a failed comparison.
    return "(no link)";
}

// Wraps outward from an empty string, which puts 33 openings before 33 closings, so the
// parentheses balance.
std::string nested(const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < 33; ++i) {
        text = open + text + close;
    }
    return text;
}

// Each destination is planned as an image path and as a link address, then parsed again to show
// that nothing was cut off or changed on the way.
TEST(PlannerTest, DestinationsAreWrittenWhole) {
    struct Destination {
        std::string name;
        std::string given;
        std::string image; // as written for an image path
        std::string link;  // as written for a link address
    };
    // Only what would break the syntax is escaped. In "C:\x\(1)\" the first backslash stays, since
    // Markdown gives it no meaning before a letter, while the other two would escape a parenthesis
    // and become "%5C". Balanced parentheses stay, unbalanced ones turn into "%28" and "%29".
    const Destination cases[] = {
        {"plain", "assets/photo.png", "assets/photo.png", "assets/photo.png"},
        {"space", "assets/Photo 1.jpg", "assets/Photo%201.jpg", "assets/Photo%201.jpg"},
        {"balanced parentheses", "wiki/Foo_(bar)", "wiki/Foo_(bar)", "wiki/Foo_(bar)"},
        {"space and parentheses", "a/Photo (1).jpg", "a/Photo%20(1).jpg", "a/Photo%20(1).jpg"},
        {"unbalanced parenthesis", "x/a)b(", "x/a%29b%28", "x/a%29b%28"},
        {"angle brackets", "<a>b.png", "%3Ca%3Eb.png", "%3Ca%3Eb.png"},
        {"non-ASCII", "assets/Fot\xC3\xB3.png", "assets/Fot\xC3\xB3.png", "assets/Fot\xC3\xB3.png"},
        {"non-ASCII and a space", "Fot\xC3\xB3 \xE6\x97\xA5.png", "Fot\xC3\xB3%20\xE6\x97\xA5.png",
         "Fot\xC3\xB3%20\xE6\x97\xA5.png"},
        {"tab", "a\tb.png", "a%09b.png", "a%09b.png"},
        {"backslashes", "C:\\x\\(1)\\", "C:\\x%5C(1)%5C", "C:\\x%5C(1)%5C"},
        // A path's "%" is a character of its name; a link's starts an escape.
        {"percent", "a%20b c", "a%2520b%20c", "a%20b%20c"},
        // Deeper than the parser follows, balanced parentheses end it too.
        {"33 nested parentheses", nested("(", ")"), nested("%28", "%29"), nested("%28", "%29")},
    };
    for (const auto& c : cases) {
        EditHints image;
        image.image_path = c.given;
        image.image_alt = "alt";
        const std::string image_text = "![alt](" + c.image + ")";
        run({c.name,
             "@",
             Kind::insert_image,
             image,
             {rep(image_text, 0, 0)},
             selected(2, 5),
             image_text});
        EXPECT_EQ(read_back(image_text), c.given) << c.name;

        EditHints link;
        link.link_url = c.given;
        const std::string link_text = "[](" + c.link + ")";
        // One unit before the end, inside the closing parenthesis. The length is taken in UTF-16
        // because an accented letter is two bytes but one unit.
        const auto caret = text::measure(link_text).utf16 - 1;
        run({c.name,
             "@",
             Kind::insert_link,
             link,
             {rep(link_text, 0, 0)},
             caret_at(caret),
             link_text});
        // This address already holds "%20", which the link keeps as an escape, so it reads back as
        // a space and cannot equal the given text.
        if (c.name != "percent") {
            EXPECT_EQ(read_back(link_text), c.given) << c.name;
        }
    }
}

// The whole fence line is replaced by itself, an empty line and a closing run with the same
// indent, character and length. The caret goes to the empty line: "```rust" starts at 6 and has 7
// units plus a break, which gives 14. A language taken from the hint is selected instead, 3 to 5
// for "py", so that typing replaces it.
TEST(PlannerTest, CodeFenceCompletion) {
    EditHints py;
    py.last_language = "py";
    EditHints blank;
    blank.last_language = "  ";
    // The fence row using this has no line break of its own, so the CRLF in its result can only
    // come from the settings.
    auto crlf = testing::settings(document::LineEnding::crlf);
    const Case cases[] = {
        {"language on the line",
         "text\n\n```rust@",
         Kind::insert_code,
         {},
         {rep("```rust\n\n```", 6, 13)},
         caret_at(14),
         "text\n\n```rust\n\n```"},
        {"language from the hint",
         "```@",
         Kind::insert_code,
         py,
         {rep("```py\n\n```", 0, 3)},
         selected(3, 5),
         "```py\n\n```"},
        {"blank hint is not used",
         "```@",
         Kind::insert_code,
         blank,
         {rep("```\n\n```", 0, 3)},
         caret_at(4),
         "```\n\n```"},
        {"tilde fence with CRLF",
         "~~~~@",
         Kind::insert_code,
         {},
         {rep("~~~~\r\n\r\n~~~~", 0, 4)},
         caret_at(6),
         "~~~~\r\n\r\n~~~~",
         crlf},
        {"indented fence",
         "  ```@",
         Kind::insert_code,
         {},
         {rep("  ```\n\n  ```", 0, 5)},
         caret_at(6),
         "  ```\n\n  ```"},
        {"already closed", "```@\ncode\n```\n", Kind::insert_code, {}, {}, {}, "```\ncode\n```\n"},
        {"backtick after the run", "```a`b@", Kind::insert_code, {}, {}, {}, "```a`b"},
        {"caret on the line after the fence", "```\n@", Kind::insert_code, {}, {}, {}, "```\n"},
        {"two backticks", "``@", Kind::insert_code, {}, {}, {}, "``"},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

TEST(PlannerTest, DisabledAndUnplannedCommands) {
    auto off = testing::settings();
    off.smart_enabled = false;
    EditHints url;
    url.link_url = "u";
    // Walks the enum by number from 0, with paste_as_markdown as the upper end; a kind added after
    // it would not be covered here.
    for (int k = 0; k <= static_cast<int>(Kind::paste_as_markdown); ++k) {
        auto kind = static_cast<Kind>(k);
        run({"smart editing off", "- @item@ *x*\n", kind, url, {}, {}, "- item *x*\n", off});
    }
    auto doc = make_document("- item\n| a |\n|---|\n");
    // The end is included, since the position after the last character is a valid caret.
    for (std::uint64_t offset = 0; offset <= doc.utf16_len(); ++offset) {
        // Heading levels run from 1 to 6, so 0 and 7 try the values just outside.
        for (std::uint8_t level = 0; level <= 7; ++level) {
            EXPECT_TRUE(plan_command(doc.rope(), doc.blocks(), doc.parse_options(),
                                     {Kind::toggle_heading, level}, offset, offset, offset,
                                     testing::settings(), {})
                            .empty());
        }
        EXPECT_TRUE(plan_command(doc.rope(), doc.blocks(), doc.parse_options(),
                                 {Kind::paste_as_markdown, 0}, offset, 0, offset,
                                 testing::settings(), {})
                        .empty());
    }
}

// finish takes character offsets and returns UTF-16 ones, sorted last-first. The leading emoji is
// one character but two units, so 3 to 7 becomes 4 to 8. The selection passes through unconverted.
TEST(PlannerTest, FinishOrdersAndDropsOverlaps) {
    // The literal is split because a hex escape takes in every hex digit that follows, and
    // "abcdef" would be read as part of it.
    text::Rope rope("\xF0\x9F\x98\x80"
                    "abcdefgh");
    // Of two overlapping replacements the later-starting one stays.
    auto plan = finish(rope, {{"a", 0, 5}, {"b", 3, 7}}, Selection{1, 2});
    EXPECT_EQ(plan.replacements, (std::vector<text::Replacement>{rep("b", 4, 8)}));
    EXPECT_EQ(plan.post_selection, selected(1, 2));
    // Insertions at one position keep their order; a deletion ending there stays too.
    plan = finish(rope, {{"X", 2, 2}, {"", 0, 2}, {"Y", 2, 2}, {"", 4, 4}}, std::nullopt);
    // The fourth entry, empty text over an empty range, changes nothing and is dropped. Character
    // 2 becomes unit 3, behind the emoji.
    EXPECT_EQ(plan.replacements,
              (std::vector<text::Replacement>{rep("X", 3, 3), rep("Y", 3, 3), rep("", 0, 3)}));
    EXPECT_FALSE(plan.post_selection);
    // Equal starts: the longer range first, then the insertion at its start.
    plan = finish(rope, {{"I", 5, 5}, {"", 5, 7}}, std::nullopt);
    EXPECT_EQ(plan.replacements, (std::vector<text::Replacement>{rep("", 6, 8), rep("I", 6, 6)}));
}

TEST(PlannerTest, BlockAtChar) {
    auto doc = make_document("# H\n\n\xC3\xA9t\xC3\xA9\n");
    EXPECT_TRUE(
        block_at_char(doc.rope(), doc.blocks(), 1)->kind().is<blocks::BlockKind::Heading>());
    // Character 4 is the empty line between the heading and the paragraph, which belongs to no
    // block, so callers must be ready for a null pointer. An offset past the end gives null as
    // well.
    EXPECT_EQ(block_at_char(doc.rope(), doc.blocks(), 4), nullptr);
    EXPECT_TRUE(
        block_at_char(doc.rope(), doc.blocks(), 7)->kind().is<blocks::BlockKind::Paragraph>());
    EXPECT_EQ(block_at_char(doc.rope(), doc.blocks(), 99), nullptr);
}

} // namespace
} // namespace quillet::edit::planner
