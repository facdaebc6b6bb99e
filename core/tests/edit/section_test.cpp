/*
 * Checks moving, renaming and re-levelling of heading sections. The move() and rename() helpers
 * parse a fresh document and return the plan, whose replacements are in UTF-16 offsets of that
 * text; applied() then parses the same text again and yields the result to compare. Impossible
 * requests are expected to give an empty plan, not an error. The last test works below the plans,
 * on how a heading line is split into parts and put together again.
 */
#include "edit/section.h"
#include "support.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::edit::section {
namespace {

using namespace quillet::edit::testing;

// source and target are the exact starts of two headings; any other offset gives an empty plan.
EditPlan move(const std::string& text, std::uint64_t source, std::uint64_t target,
              SectionPlacement placement) {
    auto doc = make_document(text);
    return plan_section_move(doc.rope(), doc.blocks(), source, target, placement);
}

EditPlan rename(const std::string& text, std::uint64_t offset, std::string_view new_text) {
    auto doc = make_document(text);
    return plan_heading_rename(doc.rope(), doc.blocks(), offset, new_text);
}

//                      0    5      11       19        27    32
const std::string kDoc = "# A\n\n## B\n\nb text\n\n### B1\n\n# C\n\nc\n";

// A move is one deletion and one insertion, listed last-first. All headings of the section shift
// by the same number of levels: "## B" placed before "# A" becomes level 1, a shift of -1, so its
// "### B1" becomes "## B1".
TEST(SectionTest, Moves) {
    using P = SectionPlacement;
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t source;
        std::uint64_t target;
        P placement;
        // Pins where the blank lines are taken from. Moving B to the end of kDoc inserts at 33,
        // ahead of the final break, with the separating breaks in front of the text instead of
        // behind it.
        std::vector<text::Replacement> reps;
        std::string result;
    };
    // A move is declined as a whole if one heading in it would pass level 6. Putting "# A" under
    // "### Z" makes it level 4, a shift of 3, which would take its "###### Deep" to 9. A setext
    // heading has only levels 1 and 2, so a shifted one is rewritten with hashes.
    const Case cases[] = {
        {"before a level-1 heading moves every heading up",
         kDoc,
         5,
         0,
         P::before,
         {rep("", 5, 27), rep("# B\n\nb text\n\n## B1\n\n", 0, 0)},
         "# B\n\nb text\n\n## B1\n\n# A\n\n# C\n\nc\n"},
        {"child of a level-1 heading keeps level 2",
         kDoc,
         5,
         27,
         P::child_of,
         {rep("\n\n## B\n\nb text\n\n### B1", 33, 33), rep("", 5, 27)},
         "# A\n\n# C\n\nc\n\n## B\n\nb text\n\n### B1\n"},
        {"after a later section",
         kDoc,
         0,
         27,
         P::after,
         {rep("\n\n# A\n\n## B\n\nb text\n\n### B1", 33, 33), rep("", 0, 27)},
         "# C\n\nc\n\n# A\n\n## B\n\nb text\n\n### B1\n"},
        {"re-levelled in place",
         "# P\n## Q\nq\n",
         4,
         0,
         P::after,
         {rep("# Q\nq\n", 11, 11), rep("", 4, 11)},
         "# P\n# Q\nq\n"},
        {"re-levelled in place, no final break added",
         "# P\n## Q\nq",
         4,
         0,
         P::after,
         {rep("# Q\nq", 10, 10), rep("", 4, 10)},
         "# P\n# Q\nq"},
        {"setext becomes ATX, closing run kept",
         "# A ###\n\nSub\n---\n\n# Z\n",
         0,
         18,
         P::child_of,
         {rep("\n\n## A ###\n\n### Sub", 21, 21), rep("", 0, 18)},
         "# Z\n\n## A ###\n\n### Sub\n"},
        {"to the end of a text without a final break",
         "# A\n\n# B\nb",
         0,
         5,
         P::after,
         {rep("\n\n# A", 10, 10), rep("", 0, 5)},
         "# B\nb\n\n# A"},
        {"a last section without a final break takes the separation of the one before",
         "# A\r\n\r\n# B\r\nb",
         7,
         0,
         P::before,
         {rep("", 3, 13), rep("# B\r\nb\r\n\r\n", 0, 0)},
         "# B\r\nb\r\n\r\n# A"},
        {"onto its own sub-heading", kDoc, 5, 19, P::before, {}, kDoc},
        {"the same heading", kDoc, 5, 5, P::after, {}, kDoc},
        {"after the heading just before it, same level",
         "## P\n## Q\n",
         5,
         0,
         P::after,
         {},
         "## P\n## Q\n"},
        {"before the heading just after it", "## P\n## Q\n", 0, 5, P::before, {}, "## P\n## Q\n"},
        {"child of a level-6 heading",
         "###### Six\n# A\n",
         11,
         0,
         P::child_of,
         {},
         "###### Six\n# A\n"},
        {"a sub-heading would pass level 6",
         "### Z\n# A\n###### Deep\n",
         6,
         0,
         P::child_of,
         {},
         "### Z\n# A\n###### Deep\n"},
        {"source offset not at a heading start", kDoc, 6, 0, P::before, {}, kDoc},
        {"target is no heading", kDoc, 5, 11, P::before, {}, kDoc},
        {"past the end", kDoc, 5, 999, P::before, {}, kDoc},
    };
    for (const auto& c : cases) {
        EditPlan plan = move(c.text, c.source, c.target, c.placement);
        EXPECT_EQ(plan.replacements, c.reps) << c.name;
        // Section plans leave the selection unset.
        EXPECT_FALSE(plan.post_selection) << c.name;
        EXPECT_EQ(applied(c.text, plan), c.result) << c.name;
    }
}

// Non-blank lines in order-free form, and the count of blank ones: a move
// may reorder lines but never drops, doubles or invents any.
std::pair<std::multiset<std::string>, std::size_t> line_census(std::string_view text) {
    // A multiset, so a line that occurs twice has to occur twice after the move too.
    std::multiset<std::string> lines;
    std::size_t blank = 0;
    // Stops when the last break ends the text, so "a\n" and "a" both count as one line. A final
    // break passing from one section to another therefore leaves the census the same.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t brk = text.find_first_of("\r\n", at);
        std::string_view line = text.substr(at, brk == std::string_view::npos ? brk : brk - at);
        // True for an empty line as well as for one of spaces and tabs, because nothing else is
        // found in either.
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            ++blank;
        } else {
            lines.emplace(line);
        }
        if (brk == std::string_view::npos) {
            break;
        }
        // "\r\n" is stepped over as one break; otherwise its "\n" would be counted as an extra
        // blank line.
        at = brk + (text.substr(brk, 2) == "\r\n" ? 2 : 1);
    }
    return {lines, blank};
}

TEST(SectionTest, MovesKeepTheSeparationBetweenSections) {
    using P = SectionPlacement;
    // Every move here is between level-1 headings and so shifts no level, which the line census
    // depends on: a re-levelled heading would be a different line.
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t source;
        std::uint64_t target;
        P placement;
        std::string result;
    };
    //                            0       8       16
    const std::string three = "# A\n\na\n\n# B\n\nb\n\n# C\n\nc\n";
    // The blank lines between sections stay between sections, and the text's ending stays at its
    // end. Moving C to the front of "# A\n# B\n# C" gives C a break and takes the one after B, so
    // no lines run together and the text still ends without one.
    const Case cases[] = {
        {"middle to the end", three, 8, 16, P::after, "# A\n\na\n\n# C\n\nc\n\n# B\n\nb\n"},
        {"middle to the start", three, 8, 0, P::before, "# B\n\nb\n\n# A\n\na\n\n# C\n\nc\n"},
        {"last into the middle", three, 16, 8, P::before, "# A\n\na\n\n# C\n\nc\n\n# B\n\nb\n"},
        {"last to the start", three, 16, 0, P::before, "# C\n\nc\n\n# A\n\na\n\n# B\n\nb\n"},
        {"first to the end", three, 0, 16, P::after, "# B\n\nb\n\n# C\n\nc\n\n# A\n\na\n"},
        {"last without a final break moves up", "# A\n\na\n\n# B\n\nb", 8, 0, P::before,
         "# B\n\nb\n\n# A\n\na"},
        {"to the end of a text without a final break", "# A\n\na\n\n# B\n\nb", 0, 8, P::after,
         "# B\n\nb\n\n# A\n\na"},
        {"headings only, no blank lines", "# A\n# B\n# C", 8, 0, P::before, "# C\n# A\n# B"},
        {"several blank lines, some with spaces", "# A\na\n\n  \n\n# B\nb\n\n# C\nc\n", 0, 18,
         P::after, "# B\nb\n\n# C\nc\n\n  \n\n# A\na\n"},
        {"blank lines closing the note stay last", "# A\na\n\n# B\nb\n\n\n", 0, 7, P::after,
         "# B\nb\n\n# A\na\n\n\n"},
        {"CRLF, last moved up", "# A\r\n\r\na\r\n\r\n# B\r\n\r\nb\r\n", 12, 0, P::before,
         "# B\r\n\r\nb\r\n\r\n# A\r\n\r\na\r\n"},
        {"CRLF, first to the end", "# A\r\n\r\na\r\n\r\n# B\r\n\r\nb\r\n", 0, 12, P::after,
         "# B\r\n\r\nb\r\n\r\n# A\r\n\r\na\r\n"},
        {"trailing spaces on the last line stay with it", "# A\na  \n\n# B\nb", 0, 9, P::after,
         "# B\nb\n\n# A\na  "},
        {"sub-sections travel whole", "# A\n\n## A1\n\nx\n\n# B\n\nb\n", 0, 15, P::after,
         "# B\n\nb\n\n# A\n\n## A1\n\nx\n"},
    };
    for (const auto& c : cases) {
        std::string result = applied(c.text, move(c.text, c.source, c.target, c.placement));
        EXPECT_EQ(result, c.result) << c.name;
        // Catches lost or doubled lines independently of the expected text written in the row.
        EXPECT_EQ(line_census(result), line_census(c.text)) << c.name;
    }
}

// Only the title is replaced; hashes, closing run and underline stay. The offset must be the
// heading's exact start, and an unchanged title gives no replacement.
TEST(SectionTest, Rename) {
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t offset;
        std::string new_text;
        std::vector<text::Replacement> reps;
        std::string result;
    };
    // In the emoji row the title starts at 5 and has 2 + 1 + 1 units, hence 5 to 9. A bare "#" has
    // no space after it, so one is added: "#X" would be plain text. The new title is used as
    // given, with its spaces.
    const Case cases[] = {
        {"ATX with a closing run", "## Old ##\n", 0, "New", {rep("New", 3, 6)}, "## New ##\n"},
        {"setext keeps its underline",
         "Title\n=====\n",
         0,
         "Name",
         {rep("Name", 0, 5)},
         "Name\n=====\n"},
        // The outline reads every line above the underline as the title.
        {"setext over two lines",
         "Line one\n  line two\n---\n",
         0,
         "Name",
         {rep("Name", 0, 19)},
         "Name\n---\n"},
        {"wide characters", "p\n\n# \xF0\x9F\x98\x80 a\n", 3, "b", {rep("b", 5, 9)}, "p\n\n# b\n"},
        {"no trimming", "# a\n", 0, " x ", {rep(" x ", 2, 3)}, "#  x \n"},
        {"empty heading gets its separator", "#\n", 0, "X", {rep(" X", 1, 1)}, "# X\n"},
        {"empty heading, empty text", "#\n", 0, "", {}, "#\n"},
        {"same text", "# Same\n", 0, "Same", {}, "# Same\n"},
        {"offset inside the heading", "# Head\n", 2, "x", {}, "# Head\n"},
        {"not a heading", "para\n", 0, "x", {}, "para\n"},
    };
    for (const auto& c : cases) {
        EditPlan plan = rename(c.text, c.offset, c.new_text);
        EXPECT_EQ(plan.replacements, c.reps) << c.name;
        EXPECT_FALSE(plan.post_selection) << c.name;
        EXPECT_EQ(applied(c.text, plan), c.result) << c.name;
    }
}

// Parsing keeps every piece of the line, including indent, spaces and break, so that heading_line
// can change the level and leave the rest as it was.
TEST(SectionTest, HeadingParts) {
    auto atx = parse_atx_heading("  ## Title \t###\r\n");
    ASSERT_TRUE(atx);
    EXPECT_EQ(*atx, (AtxHeading{"  ", 2, " ", "Title", Closing{" \t", 3}, "\r\n"}));
    // The closing run keeps its three hashes at level 5, as its length need not match the level.
    EXPECT_EQ(heading_line(*atx, 5), "  ##### Title \t###\r\n");

    EXPECT_EQ(parse_atx_heading("# ###")->text, "###");     // only hashes: no closing run
    EXPECT_EQ(parse_atx_heading("# a#")->text, "a#");       // no space before the run
    EXPECT_EQ(parse_atx_heading("# a ## ")->text, "a ## "); // spaces after the run
    EXPECT_FALSE(parse_atx_heading("####### seven"));
    EXPECT_FALSE(parse_atx_heading("#tag\n===\n")); // two lines: a setext heading

    auto setext = parse_setext_heading("  Title\r\n---\r\n");
    ASSERT_TRUE(setext);
    EXPECT_EQ(*setext, (SetextHeading{"  ", "Title", "\r\n"}));
    EXPECT_EQ(*parse_setext_heading(" One\r\ntwo\r\n==\r\n"),
              (SetextHeading{" ", "One\r\ntwo", "\r\n"}));
    // A lone "\r" counts as a line break, two dashes are enough for an underline, and the last
    // line needs no break.
    EXPECT_EQ(parse_setext_heading("One\rtwo\r--")->text, "One\rtwo");
    // An underline must consist of one character throughout.
    EXPECT_FALSE(parse_setext_heading("Title\n-=-\n"));
    EXPECT_FALSE(parse_setext_heading("# Title\n"));

    auto doc = make_document("#tag\n===\n\n## B\n");
    // "#tag" has no space after the hash, so with "===" below it is a level-1 heading whose title
    // includes the "#". One level down it is written as "## #tag".
    auto text = rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "## #tag\n\n### B\n");
    // Level 1 cannot go up to 0, so there is no result at all, although "## B" alone could have
    // moved.
    EXPECT_FALSE(rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, -1));
    // With a shift of 0 the text comes back unchanged, and the underlined heading keeps its form.
    EXPECT_EQ(rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, 0), doc.text());
    // A heading over two lines becomes one line, its level changed with
    // the section's.
    auto lines = make_document("# A\n\nLine one  \n line two\n---\n\nx\n");
    // "---" means level 2, so the shift of 1 gives three hashes. The spaces around the inner line
    // break shrink to a single one, because a hash heading has to fit on one line.
    EXPECT_EQ(rewrite_section_levels(lines.rope(), lines.blocks(), 0, lines.text().size(), 1),
              "## A\n\n### Line one line two\n\nx\n");
}

} // namespace
} // namespace quillet::edit::section
