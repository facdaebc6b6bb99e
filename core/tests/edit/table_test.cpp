/*
 * Pins down how table editing plans its changes: moving between cells, aligning columns, escaping
 * pasted pipes, and the splitting and padding helpers beneath them. The cell-move and alignment
 * tables go through plan_for, which builds a document, runs one command at a caret and hands back
 * the plan, so replacements and the resulting selection are compared without editing any text. The
 * other cases call the table functions directly. Positions are UTF-16 offsets counted from the
 * start of the document.
 */
#include "edit/planner.h"
#include "edit/table.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quillet::edit::table {
namespace {

using namespace quillet::edit::testing;
using Kind = EditCommand::Kind;

// The single caret value fills all three position arguments of plan_command, so the cases cover a
// bare caret and not a ranged selection. The document is built anew for each call, so no case sees
// the effects of another.
EditPlan plan_for(const std::string& text, std::uint64_t caret, Kind kind,
                  const EditSettings& settings = testing::settings()) {
    auto doc = make_document(text);
    return planner::plan_command(doc.rope(), doc.blocks(), doc.parse_options(), {kind, 0}, caret,
                                 caret, caret, settings, {});
}

// Offsets to count with: the rows start at 0, 10 and 20 and the text is 30 units long. The cell
// contents sit at a = 2, b = 6, c = 22 and d = 26.
const std::string kTable = "| a | b |\n|---|---|\n| c | d |\n";

TEST(TableTest, NextAndPreviousCell) {
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t caret;
        Kind kind;
        std::vector<text::Replacement> reps;
        std::optional<Selection> selection;
        EditSettings settings = testing::settings();
    };
    // Ends at offset 29, right after the last pipe. A new row then has to bring its own line
    // break: the CRLF takes 2 units and the first pipe 1, so the caret lands at 29 + 3 = 32.
    const std::string no_break = kTable.substr(0, kTable.size() - 1);
    // The pipe inside the backticks counts as a separator, so the header has four cells and the
    // delimiter row needs four as well to make this a table. From offset 3 the next cell is "b`"
    // at 5..7, and from there the next is "c\|d" at 10..14.
    const std::string piped = "| `a|b` | c\\|d | e |\n|---|---|---|---|\n";
    // An absent selection means the command leaves the caret alone, while selected() covers a
    // cell's content without its padding. Backtab in the first cell has nowhere to go and selects
    // that same cell. The caret at 29 sits behind the closing pipe and counts as being in the last
    // cell, so backtab reaches c.
    const Case cases[] = {
        {"header first to second", kTable, 2, Kind::table_next_cell, {}, selected(6, 7)},
        {"header last skips the delimiter row",
         kTable,
         6,
         Kind::table_next_cell,
         {},
         selected(22, 23)},
        {"caret on the delimiter row belongs to the cell before",
         kTable,
         14,
         Kind::table_next_cell,
         {},
         selected(22, 23)},
        {"last cell adds a row",
         kTable,
         26,
         Kind::table_next_cell,
         {rep("| | |", 30, 30)},
         caret_at(31)},
        {"last cell without a final break",
         no_break,
         26,
         Kind::table_next_cell,
         {rep("\r\n| | |", 29, 29)},
         caret_at(32),
         testing::settings(document::LineEnding::crlf)},
        {"blank cell gives a caret at its end",
         "| a |   |\n|---|---|\n",
         2,
         Kind::table_next_cell,
         {},
         caret_at(8)},
        // The cells the preview shows: a pipe splits a code span too, one
        // after a backslash does not split.
        {"a code span's pipe splits", piped, 3, Kind::table_next_cell, {}, selected(5, 7)},
        {"an escaped pipe does not split", piped, 6, Kind::table_next_cell, {}, selected(10, 14)},
        {"backtab in the first cell", kTable, 2, Kind::table_prev_cell, {}, selected(2, 3)},
        {"backtab after the last closing pipe",
         kTable,
         29,
         Kind::table_prev_cell,
         {},
         selected(22, 23)},
        {"not in a table", "text\n", 2, Kind::table_next_cell, {}, {}},
        {"past the end", kTable, 99, Kind::table_prev_cell, {}, {}},
    };
    for (const auto& c : cases) {
        EditPlan plan = plan_for(c.text, c.caret, c.kind, c.settings);
        EXPECT_EQ(plan.replacements, c.reps) << c.name;
        EXPECT_EQ(plan.post_selection, c.selection) << c.name;
    }
    // Applies the plan for real: the new row goes after the existing final break and gets no break
    // of its own.
    EXPECT_EQ(applied(kTable, plan_for(kTable, 26, Kind::table_next_cell)), kTable + "| | |");
}

TEST(TableTest, AlignTable) {
    struct Case {
        std::string name;
        std::string text;
        std::string aligned; // empty: nothing planned
    };
    // Together with the header this makes 1001 rows besides the delimiter row, just past the
    // limit, so no change is planned.
    std::string long_table = "|a|\n|---|\n";
    for (int i = 0; i < 1000; ++i) {
        long_table += "|x|\n";
    }
    // Builds 65 cells in both rows, one past the limit of 64. The delimiter row must have as many
    // cells as the header, or the text would be refused for not being a table at all.
    std::string wide_table = "|";
    std::string wide_delimiter = "|";
    for (int i = 0; i < 65; ++i) {
        wide_table += "a|";
        wide_delimiter += "---|";
    }
    // A column is as wide as its widest content, but at least three. With "hello" the first column
    // is 5 wide, so a centered "a" gets two spaces on each side. The existing dashes do not widen
    // a column: ":---" over "ab" shrinks to ":--".
    const Case cases[] = {
        {"already aligned", "| a   | b   |\n| --- | --- |\n| c   | d   |\n", ""},
        {"header padded to the widest content", "| a | b |\n|---|---|\n| ccc | d |\n",
         "| a   | b   |\n| --- | --- |\n| ccc | d   |\n"},
        {"center, right and none", "|a|b|c|\n|:---:|---:|---|\n|hello|x|y|\n",
         "|   a   |   b | c   |\n| :---: | --: | --- |\n| hello |   x | y   |\n"},
        {"left", "|ab|\n|:---|\n", "| ab  |\n| :-- |\n"},
        {"short delimiter cells are body cells", "|a|b|\n|-|-|\n",
         "| a   | b   |\n| -   | -   |\n"},
        {"wide characters count two columns", "|\xE6\x97\xA5\xE6\x9C\xAC|x|\n|---|---|\n",
         "| \xE6\x97\xA5\xE6\x9C\xAC | x   |\n| ---- | --- |\n"},
        {"combining marks count none", "|e\xCC\x81|\n|---|\n", "| e\xCC\x81   |\n| --- |\n"},
        {"missing cells are filled", "|a|b|\n|---|---|\n|c|\n",
         "| a   | b   |\n| --- | --- |\n| c   |     |\n"},
        {"CRLF rows", "|a|\r\n|---|\r\n|b|", "| a   |\r\n| --- |\r\n| b   |"},
        {"more than 1000 rows", long_table, ""},
        {"more than 64 cells", wide_table + "\n" + wide_delimiter + "\n", ""},
        {"not a table", "text\n", ""},
    };
    for (const auto& c : cases) {
        EditPlan plan = plan_for(c.text, 1, Kind::align_table);
        EXPECT_FALSE(plan.post_selection) << c.name;
        if (c.aligned.empty()) {
            EXPECT_TRUE(plan.replacements.empty()) << c.name;
            continue;
        }
        // The plan is one replacement over the whole table, and its end counts UTF-16 units, not
        // bytes: each of the two wide characters is three bytes but one unit.
        auto end = text::measure(c.text).utf16;
        EXPECT_EQ(plan.replacements, (std::vector<text::Replacement>{rep(c.aligned, 0, end)}))
            << c.name;
    }
}

TEST(TableTest, AlignmentsFromTheDelimiterRow) {
    auto doc = make_document("|a|b|c|d|\n|:---:|:---|---:|---|\n");
    // Calls align_table itself and turns its result into a plan with finish, without going through
    // plan_command.
    EditPlan plan = planner::finish(doc.rope(), align_table(doc.rope(), doc.blocks(), 1, {}));
    ASSERT_EQ(plan.replacements.size(), 1u);
    EXPECT_EQ(plan.replacements[0].text, "|  a  | b   |   c | d   |\n| :-: | :-- | --: | --- |\n");
}

// Plain text pasted into a table keeps its pipes in the cell.
TEST(TableTest, PastedPipesAreEscapedInATable) {
    auto doc = make_document("text\n\n| a | b |\n|---|---|\n");
    const text::Rope& rope = doc.rope();
    // Offset 9 is just behind the "a" in the first cell. The pipe that already has a backslash is
    // left as it is, so it does not gain a second one.
    EXPECT_EQ(text_for_paste(rope, doc.blocks(), 9, "x|y\\|z|"), "x\\|y\\|z\\|");
    // No value means the pasted text can go in unchanged: it has no pipe, its pipes are already
    // escaped, or the target, as at offset 2, is outside the table.
    EXPECT_EQ(text_for_paste(rope, doc.blocks(), 9, "no pipe"), std::nullopt);
    EXPECT_EQ(text_for_paste(rope, doc.blocks(), 9, "\\|"), std::nullopt);
    EXPECT_EQ(text_for_paste(rope, doc.blocks(), 2, "x|y"), std::nullopt);
}

TEST(TableTest, Pieces) {
    // Cells as the parser reads them: a pipe in a code span splits it, one
    // after a backslash does not.
    std::u32string line = U" | a | `b|c` | d\\| |";
    // The second argument is added to every position. The "a" is at index 3 in the line, so its
    // content is 13..14, while its cell runs from behind one pipe to the next, 12..15.
    Cells cells = split_cells(line, 10);
    EXPECT_TRUE(cells.leading_pipe);
    EXPECT_TRUE(cells.trailing_pipe);
    ASSERT_EQ(cells.cells.size(), 4u);
    EXPECT_EQ(cells.cells[0], (Cell{12, 15, 13, 14}));
    EXPECT_EQ(cells.cells[1], (Cell{16, 19, 17, 19}));
    EXPECT_EQ(cells.cells[2], (Cell{20, 23, 20, 22}));
    EXPECT_EQ(cells.cells[3], (Cell{24, 29, 25, 28}));
    // Two backslashes stand before the last pipe. It still belongs to the cell, because any
    // backslash directly before a pipe keeps it from splitting, whatever their number.
    EXPECT_EQ(split_cells(U"| a | b \\\\|", 0).cells.size(), 2u);
    EXPECT_FALSE(split_cells(U"| a | b \\\\|", 0).trailing_pipe);

    // A pipe at the edge that separates nothing keeps its text.
    Cells escaped = split_cells(U"a\\|", 0);
    ASSERT_EQ(escaped.cells.size(), 1u);
    EXPECT_EQ(escaped.cells[0], (Cell{0, 3, 0, 3}));
    // A blank cell has its empty content range at the cell's end, not its start. The caret for a
    // blank cell in the cell moves above follows the same rule.
    EXPECT_EQ(split_cells(U"|  |", 0).cells, (std::vector<Cell>{{1, 3, 3, 3}}));

    // Three spare columns cannot be halved, so the odd one goes to the right.
    EXPECT_EQ(pad_cell("ab", 5, Alignment::Center), " ab  ");
    EXPECT_EQ(pad_cell("ab", 5, Alignment::Right), "   ab");
    // Content wider than the column is returned whole, never cut.
    EXPECT_EQ(pad_cell("abcdef", 3, Alignment::None), "abcdef");
    EXPECT_EQ(delimiter_cell(Alignment::Center, 5), ":---:");
    EXPECT_EQ(delimiter_cell(Alignment::Right, 5), "----:");
    // A delimiter cell has at least three characters, even when asked for a width of 1.
    EXPECT_EQ(delimiter_cell(Alignment::None, 1), "---");
    EXPECT_EQ(join_cells({"a", "b"}), "| a | b |");
    EXPECT_EQ(display_width("\xE6\x97\xA5x\xE2\x80\x8B"), 3u); // wide, narrow, zero-width space
}

} // namespace
} // namespace quillet::edit::table
