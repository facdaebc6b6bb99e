#include "blocks/context.h"
#include "blocks/parse.h"

#include <gtest/gtest.h>

namespace quillet::blocks::context {
namespace {

struct Doc {
    text::Rope rope;
    std::vector<Block> blocks;
    explicit Doc(std::string_view text) : rope(text), blocks(parse_full(rope, {})) {
        std::uint64_t id = 1;
        for (auto& b : blocks) {
            b.set_id(id++);
        }
    }
    std::optional<Context> at(std::uint64_t offset, ParseOptions options = {}) const {
        return context_at(rope, blocks, offset, options);
    }
};

TEST(ContextTest, BlockLookup) {
    EXPECT_FALSE(Doc("").at(0));
    Doc two("a\n\nb\n");
    EXPECT_FALSE(two.at(6)); // past the end
    EXPECT_FALSE(two.at(2)); // the blank line between the paragraphs
    EXPECT_FALSE(two.at(5)); // after the last block's final break
    ASSERT_TRUE(two.at(1));  // right after the paragraph's last character
    EXPECT_EQ(two.at(1)->block_id, 1u);
    EXPECT_EQ(two.at(3)->block_id, 2u);
    EXPECT_TRUE(two.at(1)->block.is<BlockKind::Paragraph>());

    // A block without a final break holds the end of the text.
    Doc open("# Title\ntext");
    ASSERT_TRUE(open.at(12));
    EXPECT_EQ(open.at(12)->block_id, 2u);
    // Adjacent blocks: the position between them belongs to the second.
    EXPECT_EQ(open.at(8)->block_id, 2u);
    EXPECT_TRUE(open.at(0)->block.is<BlockKind::Heading>());
    EXPECT_FALSE(Doc("a\n   \nb").at(4)); // a line of spaces between paragraphs
}

TEST(ContextTest, PlainTextBlocks) {
    Doc fence("  ~~~rust\n- *x*\n~~~\n");
    auto ctx = fence.at(12);
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(ctx->plain_text);
    EXPECT_TRUE(ctx->list_stack.empty());
    EXPECT_EQ(ctx->inline_styles, InlineContext{});
    ASSERT_TRUE(ctx->code_fence);
    EXPECT_EQ(ctx->code_fence->lang, "rust");
    EXPECT_EQ(ctx->code_fence->fence_char, '~');
    EXPECT_EQ(ctx->code_fence->indent, 2);
    EXPECT_FALSE(ctx->table);

    Doc front("---\ntitle: *x*\n---\n\nbody\n");
    auto fm = front.at(12);
    ASSERT_TRUE(fm);
    EXPECT_TRUE(fm->block.is<BlockKind::Frontmatter>());
    EXPECT_TRUE(fm->plain_text);
    EXPECT_FALSE(fm->code_fence);
    EXPECT_EQ(fm->inline_styles, InlineContext{});
}

TEST(ContextTest, ListStack) {
    Doc nested("- a\n  - b\n    - c\n  - d\n");
    auto third = nested.at(17);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->list_stack.size(), 3u);
    EXPECT_EQ(third->list_stack[0].indent, 0);
    EXPECT_EQ(third->list_stack[1].indent, 2);
    EXPECT_EQ(third->list_stack[2].indent, 4);
    auto fourth = nested.at(23);
    ASSERT_TRUE(fourth);
    ASSERT_EQ(fourth->list_stack.size(), 2u);
    EXPECT_EQ(fourth->list_stack[1].indent, 2);
    // The caret at the very start of a line counts that line.
    EXPECT_EQ(nested.at(4)->list_stack.size(), 2u);

    // An indented top-level item keeps its indentation.
    auto indented = Doc("  * item\n").at(5);
    ASSERT_TRUE(indented);
    ASSERT_EQ(indented->list_stack.size(), 1u);
    EXPECT_EQ(indented->list_stack[0].indent, 2);
    EXPECT_EQ(indented->list_stack[0].marker, "*");

    struct Case {
        std::string text;
        ListContext level;
    };
    const Case cases[] = {
        {"3) x\n", {.ordered = true, .marker = "3)", .indent = 0, .ordinal = 3, .checked = {}}},
        {"10. x\n", {.ordered = true, .marker = "10.", .indent = 0, .ordinal = 10, .checked = {}}},
        {"- [X] y\n",
         {.ordered = false, .marker = "-", .indent = 0, .ordinal = {}, .checked = true}},
        {"+ [ ] y\n",
         {.ordered = false, .marker = "+", .indent = 0, .ordinal = {}, .checked = false}},
        {"- [?] z\n", {.ordered = false, .marker = "-", .indent = 0, .ordinal = {}, .checked = {}}},
    };
    for (const auto& c : cases) {
        auto ctx = Doc(c.text).at(2);
        ASSERT_TRUE(ctx) << c.text;
        ASSERT_EQ(ctx->list_stack.size(), 1u) << c.text;
        EXPECT_EQ(ctx->list_stack[0], c.level) << c.text;
    }
    EXPECT_TRUE(Doc("para\n").at(1)->list_stack.empty());
}

// Only what the parser reads as a list item is one: a paragraph's line
// "2. Adding" continues the paragraph, "* * *" is a rule, and an HTML
// block's lines are HTML, so Return there continues no list.
TEST(ContextTest, ListStackHoldsOnlyItemsTheParserReads) {
    struct Case {
        const char* text;
        std::uint64_t caret;
    };
    const Case cases[] = {{"Intro\n2. Adding", 15},
                          {"* * *", 5},
                          {"- - -", 5},
                          {"<div>\n- a\n</div>\n", 9},
                          {"<!--\n- a\n-->\n", 8}};
    for (const Case& c : cases) {
        const auto ctx = Doc(c.text).at(c.caret);
        ASSERT_TRUE(ctx) << c.text;
        EXPECT_TRUE(ctx->list_stack.empty()) << c.text;
    }
    // A line that starts an item after a paragraph still does.
    EXPECT_EQ(Doc("para\n- a").at(8)->list_stack.size(), 1u);

    // Inside an item, as the parser reads it: "2. Adding" continues the
    // item's paragraph, after a blank line it opens a nested list.
    struct Depth {
        const char* text;
        std::uint64_t caret;
        std::size_t levels;
    };
    const Depth depths[] = {{"- item\n  2. Adding", 18, 1},
                            {"1. First\n   2. Adding", 21, 1},
                            {"- a\n  - b\n    3. Adding", 23, 2},
                            {"- item\n\n  2. Adding", 19, 2},
                            {"- item\n  - sub", 14, 2}};
    for (const Depth& c : depths) {
        const auto ctx = Doc(c.text).at(c.caret);
        ASSERT_TRUE(ctx) << c.text;
        EXPECT_EQ(ctx->list_stack.size(), c.levels) << c.text;
    }
}

TEST(ContextTest, ListStackStopsAtSixtyFourLevels) {
    std::string text;
    for (int i = 0; i < 65; ++i) {
        text += std::string(static_cast<std::size_t>(2 * i), ' ') + "- x\n";
    }
    Doc doc(text);
    auto ctx = doc.at(text.size() - 2);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->list_stack.size(), kMaxListLevels);
    EXPECT_EQ(ctx->list_stack.back().indent, 126);
}

TEST(ContextTest, TableCell) {
    //          0         10        20
    Doc doc("| a | b |\n|---|:-:|\n| c | d |\n");
    auto header_end = doc.at(9);
    ASSERT_TRUE(header_end && header_end->table);
    EXPECT_EQ(header_end->table->row, 0u);
    EXPECT_EQ(header_end->table->col, 2u); // one past the last column
    EXPECT_EQ(header_end->table->align, Alignment::None);

    auto line_start = doc.at(20);
    ASSERT_TRUE(line_start && line_start->table);
    EXPECT_EQ(line_start->table->row, 1u); // the delimiter row, not the body row

    auto d = doc.at(27);
    ASSERT_TRUE(d && d->table);
    EXPECT_EQ(d->table->row, 2u);
    EXPECT_EQ(d->table->col, 1u);
    EXPECT_EQ(d->table->align, Alignment::Center);
    EXPECT_EQ(doc.at(2)->table->col, 0u);
    EXPECT_FALSE(Doc("para\n").at(1)->table);
}

TEST(ContextTest, InlineStyles) {
    struct Case {
        std::string text;
        std::uint64_t offset;
        InlineContext expected;
    };
    const Case cases[] = {
        {"a **b** c\n", 7, {.strong = true}},
        {"a **b** c\n", 8, {}},
        {"x `y` z\n", 3, {.code = true}},
        {"*a [b](u) c*\n", 4, {.emphasis = true, .link = true}},
        {"![alt](i.png)\n", 3, {.image = true}},
        {"~~s~~ t\n", 2, {.strike = true}},
    };
    for (const auto& c : cases) {
        auto ctx = Doc(c.text).at(c.offset);
        ASSERT_TRUE(ctx) << c.text;
        EXPECT_EQ(ctx->inline_styles, c.expected) << c.text << " at " << c.offset;
    }
    ParseOptions no_strike;
    no_strike.strikethrough = false;
    EXPECT_FALSE(Doc("~~s~~ t\n").at(2, no_strike)->inline_styles.strike);

    EXPECT_EQ(inlines::detect("**b**", 0, {}), InlineContext{.strong = true});
}

TEST(ContextTest, SurrogateOffsetTakesThePairsCharacter) {
    Doc doc("\xF0\x9F\x98\x80 *a*\n");
    auto inside = doc.at(1);
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->inline_styles.emphasis);
    EXPECT_TRUE(doc.at(4)->inline_styles.emphasis);
}

} // namespace
} // namespace quillet::blocks::context
