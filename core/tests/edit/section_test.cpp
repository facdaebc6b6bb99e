#include "edit/section.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quillet::edit::section {
namespace {

using namespace quillet::edit::testing;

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

TEST(SectionTest, Moves) {
    using P = SectionPlacement;
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t source;
        std::uint64_t target;
        P placement;
        std::vector<text::Replacement> reps;
        std::string result;
    };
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
         {rep("## B\n\nb text\n\n### B1\n\n", 34, 34), rep("", 5, 27)},
         "# A\n\n# C\n\nc\n## B\n\nb text\n\n### B1\n\n"},
        {"after a later section",
         kDoc,
         0,
         27,
         P::after,
         {rep("# A\n\n## B\n\nb text\n\n### B1\n\n", 34, 34), rep("", 0, 27)},
         "# C\n\nc\n# A\n\n## B\n\nb text\n\n### B1\n\n"},
        {"re-levelled in place",
         "# P\n## Q\nq\n",
         4,
         0,
         P::after,
         {rep("# Q\nq\n", 11, 11), rep("", 4, 11)},
         "# P\n# Q\nq\n"},
        {"setext becomes ATX, closing run kept",
         "# A ###\n\nSub\n---\n\n# Z\n",
         0,
         18,
         P::child_of,
         {rep("## A ###\n\n### Sub\n\n", 22, 22), rep("", 0, 18)},
         "# Z\n## A ###\n\n### Sub\n\n"},
        {"to the end of a text without a final break",
         "# A\n\n# B\nb",
         0,
         5,
         P::after,
         {rep("\n# A\n\n", 10, 10), rep("", 0, 5)},
         "# B\nb\n# A\n\n"},
        {"a last section without a final break gets one",
         "# A\r\n\r\n# B\r\nb",
         7,
         0,
         P::before,
         {rep("", 7, 13), rep("# B\r\nb\r\n", 0, 0)},
         "# B\r\nb\r\n# A\r\n\r\n"},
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
        EXPECT_FALSE(plan.post_selection) << c.name;
        EXPECT_EQ(applied(c.text, plan), c.result) << c.name;
    }
}

TEST(SectionTest, Rename) {
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t offset;
        std::string new_text;
        std::vector<text::Replacement> reps;
        std::string result;
    };
    const Case cases[] = {
        {"ATX with a closing run", "## Old ##\n", 0, "New", {rep("New", 3, 6)}, "## New ##\n"},
        {"setext keeps its underline",
         "Title\n=====\n",
         0,
         "Name",
         {rep("Name", 0, 5)},
         "Name\n=====\n"},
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

TEST(SectionTest, HeadingParts) {
    auto atx = parse_atx_heading("  ## Title \t###\r\n");
    ASSERT_TRUE(atx);
    EXPECT_EQ(*atx, (AtxHeading{"  ", 2, " ", "Title", Closing{" \t", 3}, "\r\n"}));
    EXPECT_EQ(heading_line(*atx, 5), "  ##### Title \t###\r\n");

    EXPECT_EQ(parse_atx_heading("# ###")->text, "###");     // only hashes: no closing run
    EXPECT_EQ(parse_atx_heading("# a#")->text, "a#");       // no space before the run
    EXPECT_EQ(parse_atx_heading("# a ## ")->text, "a ## "); // spaces after the run
    EXPECT_FALSE(parse_atx_heading("####### seven"));
    EXPECT_FALSE(parse_atx_heading("#tag\n===\n")); // two lines: a setext heading

    auto setext = parse_setext_heading("  Title\r\n---\r\n");
    ASSERT_TRUE(setext);
    EXPECT_EQ(*setext, (SetextHeading{"  ", "Title", "\r\n"}));
    EXPECT_FALSE(parse_setext_heading("Title\n-=-\n"));
    EXPECT_FALSE(parse_setext_heading("# Title\n"));

    auto doc = make_document("#tag\n===\n\n## B\n");
    auto text = rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "## #tag\n\n### B\n");
    EXPECT_FALSE(rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, -1));
    EXPECT_EQ(rewrite_section_levels(doc.rope(), doc.blocks(), 0, 15, 0), doc.text());
}

} // namespace
} // namespace quillet::edit::section
