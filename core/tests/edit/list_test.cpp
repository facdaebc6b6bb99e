/*
 * Checks the edit plans for list commands: continuing a list on Return, indenting, outdenting and
 * toggling a checkbox. A table row gives a source text with its caret marked; run() strips the
 * marks, has the planner make a plan for the parsed document, and compares the replacements, the
 * new selection and the text they produce. Rows that expect no replacements show where a command
 * does nothing. The last test calls the line scanner directly, with no planner between.
 */
#include "edit/list.h"
#include "edit/planner.h"
#include "edit/scan.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quillet::edit::list {
namespace {

using namespace quillet::edit::testing;
using Kind = EditCommand::Kind;

struct Case {
    std::string name;
    std::string source; // "@" marks the caret or the selection
    Kind kind;
    // Offsets refer to the source without its marks. The list runs from the end of the text to the
    // start, so applying one replacement does not shift the offsets of those still to come.
    std::vector<text::Replacement> reps;
    // Given in offsets of the resulting text. Empty means that the plan sets no selection and
    // leaves it to the editor.
    std::optional<Selection> selection;
    std::string result;
    EditSettings settings = testing::settings();
};

EditPlan plan_for(const Marked& m, Kind kind, const EditSettings& settings) {
    // The planner gets both the text and the parsed blocks, so a row can depend on how the parser
    // reads a line and not just on how it looks.
    auto doc = make_document(m.text);
    return planner::plan_command(doc.rope(), doc.blocks(), doc.parse_options(), {kind, 0}, m.caret,
                                 m.sel_start, m.sel_end, settings, {});
}

void run(const Case& c) {
    Marked m = marked(c.source);
    EditPlan plan = plan_for(m, c.kind, c.settings);
    // These are EXPECT checks, so a failing row still reports all three comparisons. Checking the
    // replacements as well as the text catches a plan that reaches the right result with
    // needlessly large edits.
    EXPECT_EQ(plan.replacements, c.reps) << c.name;
    EXPECT_EQ(plan.post_selection, c.selection) << c.name;
    EXPECT_EQ(applied(m.text, plan), c.result) << c.name;
}

TEST(ListTest, ContinueList) {
    // Inserted line breaks follow these settings. After "+ a" the CRLF row inserts four characters
    // at 3, so the caret lands at 7.
    auto crlf = testing::settings(document::LineEnding::crlf);
    auto wide = testing::settings(document::LineEnding::lf, 2);
    // Return on an item with content inserts a new marker and raises the numbers after it. For "1.
    // a", "2. b", "3. c" it inserts a line break and "2. " at 4 and moves the caret to 8; the old
    // "2." at 5 becomes "3." and the one at 10 becomes "4.". Return on an empty item steps out
    // instead: a nested one moves outwards, and one at indent 0 loses its marker. A line break
    // takes the marker's place unless a blank line, or nothing at all, stands above.
    const Case cases[] = {
        {"dash item",
         "- item@",
         Kind::continue_list,
         {rep("\n- ", 6, 6)},
         caret_at(9),
         "- item\n- "},
        {"ticked box gives an open box",
         "* [x] done@",
         Kind::continue_list,
         {rep("\n* [ ] ", 10, 10)},
         caret_at(17),
         "* [x] done\n* [ ] "},
        // A box alone is an empty item too, so Return leaves a task list.
        {"open box alone is empty",
         "- [ ] @",
         Kind::continue_list,
         {rep("", 0, 6)},
         caret_at(0),
         ""},
        {"ticked box alone ends the list",
         "- a\n- [x] @\n",
         Kind::continue_list,
         {rep("\n", 4, 10)},
         caret_at(5),
         "- a\n\n\n"},
        {"box alone in a nested item is outdented",
         "- a\n  - [ ] @\n",
         Kind::continue_list,
         {rep("", 4, 6)},
         caret_at(10),
         "- a\n- [ ] \n",
         wide},
        {"box with text is content",
         "- [ ] x@",
         Kind::continue_list,
         {rep("\n- [ ] ", 7, 7)},
         caret_at(14),
         "- [ ] x\n- [ ] "},
        // Lines the parser reads as no item continue nothing.
        {"a rule is no item", "* * *@", Kind::continue_list, {}, {}, "* * *"},
        {"a paragraph's numbered line is no item",
         "The meeting moved to March\n15. Bring notes@",
         Kind::continue_list,
         {},
         {},
         "The meeting moved to March\n15. Bring notes"},
        {"split in the middle",
         "- ab@cd",
         Kind::continue_list,
         {rep("\n- ", 4, 4)},
         caret_at(7),
         "- ab\n- cd"},
        {"CRLF ending",
         "+ a@",
         Kind::continue_list,
         {rep("\r\n+ ", 3, 3)},
         caret_at(7),
         "+ a\r\n+ ",
         crlf},
        {"renumbers the following items",
         "1. a@\n2. b\n3. c\n",
         Kind::continue_list,
         {rep("4.", 10, 12), rep("3.", 5, 7), rep("\n2. ", 4, 4)},
         caret_at(8),
         "1. a\n2. \n3. b\n4. c\n"},
        {"renumbering stops at a bullet",
         "1. a@\n2. b\n- c\n3. d\n",
         Kind::continue_list,
         {rep("3.", 5, 7), rep("\n2. ", 4, 4)},
         caret_at(8),
         "1. a\n2. \n3. b\n- c\n3. d\n"},
        {"renumbering passes nested lines and stops at a smaller indent",
         "  1) a@\n     x\n  2) b\n1) c\n",
         Kind::continue_list,
         {rep("3)", 16, 18), rep("\n  2) ", 6, 6)},
         caret_at(12),
         "  1) a\n  2) \n     x\n  3) b\n1) c\n"},
        // Ending a list leaves a blank line under it, so what is typed next
        // is a paragraph of its own and no lazy continuation of the last item.
        {"empty item at indent 0 ends the list",
         "- a\n- @\n",
         Kind::continue_list,
         {rep("\n", 4, 6)},
         caret_at(5),
         "- a\n\n\n"},
        {"empty ordered item ends the list",
         "1. a\n2. @",
         Kind::continue_list,
         {rep("\n", 5, 8)},
         caret_at(6),
         "1. a\n\n"},
        {"ending a list keeps the line ending",
         "- a\r\n- @",
         Kind::continue_list,
         {rep("\r\n", 5, 7)},
         caret_at(7),
         "- a\r\n\r\n",
         crlf},
        {"a blank line above is enough",
         "- a\n\n- @\n",
         Kind::continue_list,
         {rep("", 5, 7)},
         caret_at(5),
         "- a\n\n\n"},
        {"empty nested item is outdented",
         "- a\n  - b\n    - @\n",
         Kind::continue_list,
         {rep("", 10, 12)},
         caret_at(14),
         "- a\n  - b\n  - \n",
         wide},
        {"continuation after a blank line",
         "- a\n\n  cont@\n",
         Kind::continue_list,
         {},
         {},
         "- a\n\n  cont\n"},
        {"outside a list", "para@\n", Kind::continue_list, {}, {}, "para\n"},
        {"in a code block", "```\n- a@\n```\n", Kind::continue_list, {}, {}, "```\n- a\n```\n"},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

TEST(ListTest, IndentAndOutdent) {
    // The second argument is the indent width.
    auto four = testing::settings(document::LineEnding::lf, 4);
    // An item moves together with its nested lines, or the children would change parent. A blank
    // line between them is padded too, while blank lines after the last child are left alone.
    // Outdent removes at most one width from each line: with width 4, "  - b" loses its 2 spaces
    // and the line below loses 4 of its 6.
    const Case cases[] = {
        {"item with nested lines and a blank between",
         "- a\n- b@\n  - c\n\n  - d\n- e\n",
         Kind::indent,
         {rep("  ", 15, 15), rep("  ", 14, 14), rep("  ", 8, 8), rep("  ", 4, 4)},
         caret_at(9),
         "- a\n  - b\n    - c\n  \n    - d\n- e\n"},
        {"trailing blank lines stay",
         "- a@\n  b\n\n",
         Kind::indent,
         {rep("    ", 4, 4), rep("    ", 0, 0)},
         caret_at(7),
         "    - a\n      b\n\n",
         four},
        {"a selection is kept by the editor",
         "- @ab@",
         Kind::indent,
         {rep("  ", 0, 0)},
         {},
         "  - ab"},
        {"outdent at indent 0", "- a@", Kind::outdent, {}, {}, "- a"},
        {"outdent with a child",
         "- a\n  - b@\n    c\n",
         Kind::outdent,
         {rep("", 10, 12), rep("", 4, 6)},
         caret_at(7),
         "- a\n- b\n  c\n"},
        {"outdent removes at most the indent",
         "- a\n  - b@\n      c\n",
         Kind::outdent,
         {rep("", 10, 14), rep("", 4, 6)},
         caret_at(7),
         "- a\n- b\n  c\n",
         four},
        {"not in a list", "text@", Kind::indent, {}, {}, "text"},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// A child of a numbered item stands at the item's content column (3 for
// "1. ", 4 for "10. "): indent goes there, outdent comes back from there,
// and an empty child moved out becomes the list's next number.
TEST(ListTest, NumberedParentsContentColumn) {
    // Wider than the content column of a "1. " item, so the row that uses it shows that under
    // bullets the setting counts.
    auto four = testing::settings(document::LineEnding::lf, 4);
    // In the first row the item starts at 24. Its "3." becomes three spaces and "1.", so the caret
    // moves from 27 to 30. The number stays when the item joins a nested list that already exists,
    // as "2. c" does after "1. b". On the way out only an empty child turns into a number: "   - "
    // at 24 to 29 becomes "3. ", whereas "- b" with text keeps its bullet. The delimiter of the
    // outer list, "." or ")", is taken over.
    const Case cases[] = {
        // A numbered list that starts inside an item's text must start at
        // 1, or it reads as that text's continuation.
        {"tab under a numbered item",
         "1. First\n2. Second step\n3. @\n",
         Kind::indent,
         {rep("   1.", 24, 26)},
         caret_at(30),
         "1. First\n2. Second step\n   1. \n"},
        {"tab under a two-digit number",
         "10. ten\n11. x@\n",
         Kind::indent,
         {rep("    1.", 8, 11)},
         caret_at(16),
         "10. ten\n    1. x\n"},
        {"tab keeps the number of an item joining a nested list",
         "1. a\n   1. b\n2. c@\n",
         Kind::indent,
         {rep("   ", 13, 13)},
         caret_at(20),
         "1. a\n   1. b\n   2. c\n"},
        {"tab moves the children along",
         "1. a\n2. b@\n   - c\n",
         Kind::indent,
         {rep("   ", 10, 10), rep("   1.", 5, 7)},
         caret_at(12),
         "1. a\n   1. b\n      - c\n"},
        {"a bullet after a numbered item goes under it",
         "2. Second\n- b@\n",
         Kind::indent,
         {rep("   ", 10, 10)},
         caret_at(16),
         "2. Second\n   - b\n"},
        {"bullets keep the indent width",
         "- a\n- b@\n",
         Kind::indent,
         {rep("    ", 4, 4)},
         caret_at(11),
         "- a\n    - b\n",
         four},
        {"outdent back to the numbered item's column",
         "1. a\n   - b@\n     c\n",
         Kind::outdent,
         {rep("", 12, 15), rep("", 5, 8)},
         caret_at(8),
         "1. a\n- b\n  c\n"},
        {"outdent of an empty child returns to the numbers",
         "1. First\n2. Second step\n   - @\n",
         Kind::outdent,
         {rep("3. ", 24, 29)},
         caret_at(27),
         "1. First\n2. Second step\n3. \n"},
        {"return on an empty child returns to the numbers",
         "1. a\n   - @\n2. b\n",
         Kind::continue_list,
         {rep("3.", 11, 13), rep("2. ", 5, 10)},
         caret_at(8),
         "1. a\n2. \n3. b\n"},
        {"return on an empty numbered child",
         "1) a\n   1) @\n",
         Kind::continue_list,
         {rep("2) ", 5, 11)},
         caret_at(8),
         "1) a\n2) \n"},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

TEST(ListTest, ToggleCheckbox) {
    // An insertion at or before the caret pushes it along, and one after it does not: a box added
    // at 2 moves a caret from 3 to 7 but leaves one at 0. Ticking swaps a single character, so the
    // caret stays. Unlike Return, this command also works on an item line inside a code block.
    const Case cases[] = {
        {"plain paragraph", "text@", Kind::toggle_checkbox, {}, {}, "text"},
        {"adds a box", "- a@", Kind::toggle_checkbox, {rep("[ ] ", 2, 2)}, caret_at(7), "- [ ] a"},
        {"caret before the box stays",
         "@- a",
         Kind::toggle_checkbox,
         {rep("[ ] ", 2, 2)},
         caret_at(0),
         "- [ ] a"},
        {"ticks an open box",
         "- [ ] a@",
         Kind::toggle_checkbox,
         {rep("x", 3, 4)},
         caret_at(7),
         "- [x] a"},
        {"clears an upper-case box",
         "  1.  [X] a@",
         Kind::toggle_checkbox,
         {rep(" ", 7, 8)},
         caret_at(11),
         "  1.  [ ] a"},
        {"works in code",
         "```\n- a@\n```\n",
         Kind::toggle_checkbox,
         {rep("[ ] ", 6, 6)},
         caret_at(11),
         "```\n- [ ] a\n```\n"},
        {"past the end", "- a", Kind::toggle_checkbox, {}, {}, "- a"},
        // A box without its blank is no task box: it gets its blank, not a
        // second box.
        {"completes a bare box",
         "- [ ]@",
         Kind::toggle_checkbox,
         {rep(" ", 5, 5)},
         caret_at(6),
         "- [ ] "},
        {"completes a bare ticked box",
         "@1. [X]",
         Kind::toggle_checkbox,
         {rep(" ", 6, 6)},
         caret_at(0),
         "1. [X] "},
        {"a box glued to text is text",
         "- [x]a@",
         Kind::toggle_checkbox,
         {rep("[ ] ", 2, 2)},
         caret_at(10),
         "- [ ] [x]a"},
    };
    for (const auto& c : cases) {
        // The row without a mark is picked out by its source text. It needs a caret that a mark
        // can't express, so the positions are passed by hand.
        if (c.source == "- a") {
            auto doc = make_document(c.source);
            // Position 4 lies beyond the three characters of the text. The plan must be empty
            // rather than clamp to the last line.
            EXPECT_TRUE(planner::plan_command(doc.rope(), doc.blocks(), doc.parse_options(),
                                              {Kind::toggle_checkbox, 0}, 4, 4, 4,
                                              testing::settings(), {})
                            .empty());
            continue;
        }
        run(c);
    }

    // Three toggles in a row: box added, ticked, cleared.
    Marked m = marked("- task@");
    std::string text = m.text;
    std::uint64_t caret = m.caret;
    for (std::string expected : {"- [ ] task", "- [x] task", "- [ ] task"}) {
        // The document is parsed anew from the text of the round before. The caret stands for both
        // ends of the selection too, which makes the selection empty.
        EditPlan plan =
            plan_for(Marked{text, caret, caret, caret}, Kind::toggle_checkbox, testing::settings());
        text = applied(text, plan);
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(plan.post_selection);
        caret = plan.post_selection->start;
        EXPECT_EQ(text, expected);
        // The caret starts at 6 and the added box moves it to 10. The later rounds replace one
        // character before it, so it stays there.
        EXPECT_EQ(caret, 10u);
    }
}

TEST(ScanTest, FindItemLineAndChildren) {
    text::Rope rope("- a\n  - b\n    text\n\n  - c\n\n");
    auto found = scan::find_item_line(rope, 16, 2, "-", false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->line.index, 1u);
    EXPECT_EQ(found->after_marker, 7u);
    // The indent fits but the marker differs, so there is no match.
    EXPECT_FALSE(scan::find_item_line(rope, 16, 2, "*", false));
    EXPECT_FALSE(scan::find_item_line(rope, 23, 0, "-", false)); // blank line on the way

    auto children = scan::child_lines(rope, 0, 0);
    ASSERT_EQ(children.size(), 4u); // b, text, the blank between, c; not the trailing blanks
    EXPECT_EQ(children[3].text, "  - c");
    EXPECT_EQ(scan::line_at(rope, 2).indent, 4u);

    // Mixes CRLF and a lone CR, both of which end a line.
    text::Rope crlf("a\r\nb\rc");
    auto line = scan::line_at(crlf, 0);
    EXPECT_EQ(line.text, "a");
    // The end leaves out the line break: "a" ends at 1, and the next line starts at 3, after both
    // characters of the CRLF.
    EXPECT_EQ(line.end, 1u);
    EXPECT_EQ(scan::line_at(crlf, 1).start, 3u);
    // Offset 6 is the end of the text, one past "c", and still belongs to the last line.
    EXPECT_EQ(scan::line_index_at_char(crlf, 6), 2u);
    // An empty text has one line, so a caret in an empty document still gets a valid index.
    EXPECT_EQ(scan::line_index_at_char(text::Rope(""), 0), 0u);
}

} // namespace
} // namespace quillet::edit::list
