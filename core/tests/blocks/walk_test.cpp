/*
 * Parses Markdown into a flat list of top-level blocks and checks where each starts and ends, in
 * bytes and in lines. A block holds its kind and its ranges; marker, language or column alignment
 * are read later from the same text by detailed_kind. Block lists are turned into short strings,
 * so that one comparison covers kinds, order and ranges. Further tests cover lines too long for
 * the parser, line breaks of every sort, deep nesting and the memory a long list holds.
 */
#include "blocks/block_details.h"
#include "blocks/parse.h"
#include "blocks/walk.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

namespace quillet::blocks {
namespace {

using K = BlockKind;

// The rope is a temporary that is gone when the blocks are returned. They give positions only, so
// a test that wants more than kind and range passes the text again.
std::vector<Block> parse(std::string_view text) {
    return parse_full(text::Rope(text), {});
}

// Gives, for instance, "Heading1[0,8)": the kind, the level for headings only, and the byte range
// with its end left out.
std::string describe(const Block& b) {
    // Looked up by the index of the kind, so the names must stand in the order of BlockKind's
    // alternatives, and a new kind needs its name here at the same place.
    static const char* names[] = {"Paragraph",   "Heading",       "ListItem",
                                  "BlockQuote",  "CodeFence",     "Table",
                                  "Frontmatter", "ThematicBreak", "HtmlBlock"};
    std::string s = names[b.kind().index()];
    if (auto h = b.kind().get_if<K::Heading>()) {
        s += std::to_string(h->level);
    }
    return s + "[" + std::to_string(b.byte_start()) + "," + std::to_string(b.byte_end()) + ")";
}

std::string describe(const std::vector<Block>& blocks) {
    std::string s;
    for (const auto& b : blocks) {
        s += (s.empty() ? "" : " ") + describe(b);
    }
    return s;
}

TEST(WalkTest, TopLevelBlocksAndRanges) {
    struct Case {
        std::string text;
        std::string blocks;
    };
    // A block takes in its own line break but not the blank line after it: "# Title" and its break
    // fill 0 to 8, byte 8 is the blank line, and the body starts at 9. A nested item is part of
    // the outer one and gets no block. Indented code starts after its four spaces. Ten digits are
    // one too many for a list number, so that line is a paragraph.
    const Case cases[] = {
        {"", ""},
        {"# Title\n\nBody text\n", "Heading1[0,8) Paragraph[9,19)"},
        {"Title\n=====\n", "Heading1[0,12)"},
        {"Title\n---\n", "Heading2[0,10)"},
        {"> quote\n> ---\n\npara", "BlockQuote[0,14) Paragraph[15,19)"},
        {"---\n\n***\n", "ThematicBreak[0,4) ThematicBreak[5,9)"},
        {"- a\n  - nested\n- b\n", "ListItem[0,15) ListItem[15,19)"},
        {"<div>\nx\n</div>\n", "HtmlBlock[0,15)"},
        {"---\ntitle: x\n---\n# H\n", "Frontmatter[0,17) Heading1[17,21)"},
        {"| a | b |\n|:--|--:|\n| 1 | 2 |\n", "Table[0,30)"},
        {"    code\n", "CodeFence[4,9)"},
        {"1234567890. x\n", "Paragraph[0,14)"},
        {"para\n| a |\n|---|\n| 1 |\n", "Paragraph[0,5) Table[5,23)"},
        {"para\r| a |\r|---|\r", "Paragraph[0,5) Table[5,17)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse(c.text)), c.blocks) << c.text;
    }
}

TEST(WalkTest, ListItemsCarryMarkerIndentAndTaskState) {
    const std::string text = "- plain\n- [x] done\n- [ ] open\n\n12) twelve\n\n  * indented\n";
    auto blocks = parse(text);
    ASSERT_EQ(blocks.size(), 5u);
    // Takes the details from the text at the time of the call, so it must be the very text that
    // was parsed.
    auto item = [&](std::size_t i) {
        return detailed_kind(text, blocks[i]).as<DetailedKind::ListItem>();
    };
    using Item = DetailedKind::ListItem;
    // The fields are ordered or not, the marker, the indent and the task state. An ordered marker
    // keeps its closing sign, as in "12)". The last item is indented by 2, less than the 4 columns
    // at which the words of "12) twelve" begin, so it is an item of its own and not a nested one.
    EXPECT_EQ(item(0), (Item{false, "-", 0, TaskState::None}));
    EXPECT_EQ(item(1), (Item{false, "-", 0, TaskState::Checked}));
    EXPECT_EQ(item(2), (Item{false, "-", 0, TaskState::Unchecked}));
    EXPECT_EQ(item(3), (Item{true, "12)", 0, TaskState::None}));
    EXPECT_EQ(item(4), (Item{false, "*", 2, TaskState::None}));
}

TEST(WalkTest, CodeFencesTablesAndLongLines) {
    using Fence = DetailedKind::CodeFence;
    auto fence = [](std::string_view text, std::size_t i) {
        return detailed_kind(text, parse(text)[i]).as<Fence>();
    };
    const std::string fences = "~~~\nx\n~~~\n\n```rust extra words\nfn\n```\n";
    ASSERT_EQ(parse(fences).size(), 2u);
    // The language is the first word after the fence, "rust" out of three, and nullopt when there
    // is none. Indented code is reported with a backtick and no language, even if its own text
    // looks like a fence. Escapes are resolved in the language, and the carriage return stays out
    // of it.
    EXPECT_EQ(fence(fences, 0), (Fence{'~', std::nullopt}));
    EXPECT_EQ(fence(fences, 1), (Fence{'`', "rust"}));
    EXPECT_EQ(fence("    indented\n", 0), (Fence{'`', std::nullopt}));
    EXPECT_EQ(fence("    ```looks like a fence\n", 0), (Fence{'`', std::nullopt}));
    EXPECT_EQ(fence("  ~~~ c\\+\\+ &amp;x\r\n", 0), (Fence{'~', "c++"}));

    // A table of 70 columns is still one table, but its alignments stop at 64 entries. Code that
    // goes through the cells by column must not expect an entry for each.
    std::string header = "|", rule = "|";
    for (int i = 0; i < 70; ++i) {
        header += " c |";
        rule += ":-:|";
    }
    const std::string wide = header + "\n" + rule + "\n";
    auto table = parse(wide);
    ASSERT_EQ(table.size(), 1u);
    const auto alignments = detailed_kind(wide, table[0]).as<DetailedKind::Table>().alignments;
    EXPECT_EQ(alignments.size(), 64u);
    EXPECT_EQ(alignments[0], Alignment::Center);

    // A line of 70000 bytes is past the length limit and becomes a paragraph by itself. The text
    // on either side is parsed as usual, and its ranges count from the start of the whole text: 9
    // + 70000 + 1 gives 70010 for the heading after it.
    std::string long_line(70000, 'x');
    EXPECT_EQ(describe(parse(long_line)), "Paragraph[0,70000)");
    EXPECT_EQ(describe(parse("# Before\n" + long_line + "\n# After\n")),
              "Heading1[0,9) Paragraph[9,70010) Heading1[70010,70018)");
    // A fence cut by a long line: the piece after it is parsed on its own.
    EXPECT_EQ(describe(parse("```\n" + long_line + "\nafter\n")),
              "CodeFence[0,4) Paragraph[4,70005) Paragraph[70005,70011)");
    // The piece goes on from the long line's text, not from a blank line:
    // "---" right after it opens no front matter; after a blank line it
    // does, as anywhere in a note.
    EXPECT_EQ(describe(parse(long_line + "\n---\nk: v\n---\n")),
              "Paragraph[0,70001) ThematicBreak[70001,70005) Heading2[70005,70014)");
    // The long line ends at 70001 and the blank line takes one byte, so front matter starts at
    // 70002. Its three lines are 4 + 5 + 4 bytes, which gives the end 70015.
    EXPECT_EQ(describe(parse(long_line + "\n\n---\nk: v\n---\n")),
              "Paragraph[0,70001) Frontmatter[70002,70015)");
}

TEST(WalkTest, LongLinesEndAtEveryMarkdownLineBreak) {
    // A heading line of `length` bytes: a heading when it reaches the
    // parser, a plain paragraph when it is a long line.
    auto line = [](std::size_t length) { return "# " + std::string(length - 2, 'x'); };
    struct Case {
        std::size_t length;
        std::string_view after;
        std::string blocks;
    };
    // 65536 bytes is the longest line that still reaches the parser. The line break does not count
    // towards it but does belong to the block, so the same heading ends at 65537 with one break
    // byte and at 65538 with CR LF.
    const Case cases[] = {
        {65536, "\n# A", "Heading1[0,65537) Heading1[65537,65540)"},
        {65536, "\r# A", "Heading1[0,65537) Heading1[65537,65540)"},
        {65536, "\r\n# A", "Heading1[0,65538) Heading1[65538,65541)"},
        {65536, "", "Heading1[0,65536)"},
        {65537, "\n# A", "Paragraph[0,65538) Heading1[65538,65541)"},
        {65537, "\r# A", "Paragraph[0,65538) Heading1[65538,65541)"},
        {65537, "\r\n# A", "Paragraph[0,65539) Heading1[65539,65542)"},
        {65537, "", "Paragraph[0,65537)"},
        // A CR ends the line even before a CR LF: the empty line after it
        // is ordinary text.
        {65537, "\r\r\n# A", "Paragraph[0,65538) Heading1[65540,65543)"},
    };
    // The text after the line is printed with its control characters escaped, as a bare CR or LF
    // in the message could not be told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse(line(c.length) + std::string(c.after))), c.blocks)
            << c.length << " " << testing::PrintToString(std::string(c.after));
    }
}

TEST(WalkTest, CrOnlyTextGivesTheBlocksOfItsLfTwin) {
    std::string lf;
    for (int i = 0; lf.size() < 150000; ++i) {
        const std::string n = std::to_string(i);
        lf += "# Section " + n + "\n\nSome text\nmore of it\n\n- one\n- [x] two\n  - nested\n\n" +
              "```py\ncode " + n + "\n```\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n> quote\n\n";
    }
    // The same text with a long line half way, cutting a fence open before it.
    const std::size_t half = lf.find("```py\n", lf.size() / 2) + 6;
    const std::string with_long =
        lf.substr(0, half) + "# " + std::string(70000, 'x') + "\n" + lf.substr(half);
    for (const std::string& text : {lf, with_long}) {
        std::string cr = text;
        // One byte replaces one byte, so the ranges of both texts must be equal and not merely
        // similar.
        std::ranges::replace(cr, '\n', '\r');
        const auto blocks = parse(text);
        const auto cr_blocks = parse(cr);
        // The search also stops where the shorter list ends, so both iterators have to be at their
        // ends before the lists count as equal.
        auto [a, b] = std::ranges::mismatch(cr_blocks, blocks);
        EXPECT_TRUE(a == cr_blocks.end() && b == blocks.end())
            << (a == cr_blocks.end() ? "end" : describe(*a)) << " where LF gives "
            << (b == blocks.end() ? "end" : describe(*b));
        // Two empty lists would match as well. Counting the headings shows that there was
        // something to compare.
        EXPECT_GT(
            std::ranges::count_if(blocks, [](const Block& x) { return x.kind().is<K::Heading>(); }),
            20);
    }
    const auto cut = parse(with_long);
    auto long_line =
        std::ranges::find_if(cut, [&](const Block& x) { return x.byte_start() == half; });
    ASSERT_NE(long_line, cut.end());
    EXPECT_TRUE(long_line->kind().is<K::Paragraph>());
    // Two bytes of "# ", 70000 of x and the line break make 70003. The line is a paragraph in
    // spite of its "# ", and the block before it is the fence it cut short.
    EXPECT_EQ(long_line->byte_end(), half + 70003);
    EXPECT_TRUE(std::prev(long_line)->kind().is<K::CodeFence>());
}

TEST(WalkTest, LineRanges) {
    auto blocks = parse("a\n\n# Heading\r\nline\nmore\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].line_start(), 2u);
    EXPECT_EQ(blocks[1].line_end(), 3u);
    EXPECT_EQ(blocks[2].line_start(), 3u);
    EXPECT_EQ(blocks[2].line_end(), 5u);
}

TEST(WalkTest, LineRangesOfAnyBlocksMatchTheRope) {
    // Ranges in order, out of order, overlapping and far apart, over every
    // kind of line break (CR LF counted once, NEL, LS).
    std::string text =
        "a\r\nb\rc\n\x0b\x0c\xC2\x85\xE2\x80\xA8\r\n" + std::string(200000, 'x') + "\nz";
    text::Rope rope(text);
    auto range = [](std::uint64_t start, std::uint64_t end) {
        return Block(BlockKind::Paragraph{}, start, end);
    };
    // Bytes 11 to 13 are the single character LS, so the range from 12 to 17 starts in the middle
    // of it. One range is empty (4 to 4), and the last ends five bytes past the text.
    const std::vector<std::vector<Block>> cases = {
        {range(0, 3), range(3, 5), range(5, 7), range(7, 12), range(12, 17)},
        {range(12, 17), range(0, 4), range(4, 4), range(2, 9)},
        {range(0, 9), range(2, 5), range(4, 20)},
        {range(1, 2), range(text.size() - 1, text.size() + 5)},
    };
    // Taken by value, because the line ranges are written into the blocks.
    for (std::vector<Block> blocks : cases) {
        fill_line_ranges(rope, blocks);
        for (const Block& b : blocks) {
            // The rope is asked only about bytes that exist, so a position past the text counts as
            // the last byte.
            std::uint64_t last = text.size() - 1;
            EXPECT_EQ(b.line_start(), rope.byte_to_line(std::min(b.byte_start(), last)))
                << b.byte_start();
            std::uint64_t end = b.byte_start() < b.byte_end()
                                    ? rope.byte_to_line(std::min(b.byte_end() - 1, last)) + 1
                                    : b.line_start();
            EXPECT_EQ(b.line_end(), end) << b.byte_start();
        }
    }
}

TEST(WalkTest, DeepNestingStaysBalanced) {
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += std::string(static_cast<std::size_t>(i), ' ') + "- x\n";
    }
    deep += "\nafter\n";
    // 300 quote marks, then 200 items each a space further in than the one before. If the count of
    // open containers went wrong on the way, the paragraph at the end would be swallowed by one of
    // them or the quote would not come out as one block.
    auto blocks = parse(std::string(300, '>') + " q\n\n" + deep);
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_TRUE(blocks.front().kind().is<K::BlockQuote>());
    EXPECT_TRUE(blocks.back().kind().is<K::Paragraph>());
}

TEST(WalkTest, ListAndTaskMarkers) {
    using walk::ListMarker;
    struct Case {
        std::string_view in;
        std::optional<ListMarker> out;
    };
    // The result is the marker, whether it is ordered, and the rest of the line with its leading
    // blank. A marker needs a space, a tab or the end of the line behind it, so "-x" and "1.x" are
    // text. Nine digits are allowed, ten are not.
    const Case cases[] = {
        {"-", ListMarker{"-", false, ""}},
        {"* x", ListMarker{"*", false, " x"}},
        {"+\tx", ListMarker{"+", false, "\tx"}},
        {"-x", std::nullopt},
        {"12) x", ListMarker{"12)", true, " x"}},
        {"123456789.", ListMarker{"123456789.", true, ""}},
        {"1234567890. x", std::nullopt},
        {"1.x", std::nullopt},
        {"a. x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walk::parse_list_marker(c.in), c.out) << c.in;
    }
    // The input is what follows the list marker, starting with its blank. The box needs a blank on
    // both sides, holds a space or an x of either case, and anything else leaves the item without
    // a task state.
    EXPECT_EQ(walk::parse_task_marker(" [ ] a"), TaskState::Unchecked);
    EXPECT_EQ(walk::parse_task_marker("\t[X]\tb"), TaskState::Checked);
    EXPECT_EQ(walk::parse_task_marker("\t[X]"), TaskState::None); // no blank after the box
    EXPECT_EQ(walk::parse_task_marker(" [x]done"), TaskState::None);
    EXPECT_EQ(walk::parse_task_marker("     [x] code"), TaskState::None); // indented code
    EXPECT_EQ(walk::parse_task_marker(" [x"), TaskState::None);
    EXPECT_EQ(walk::parse_task_marker(" [-] a"), TaskState::None);
    EXPECT_EQ(walk::parse_task_marker(" (x) a"), TaskState::None);
}

// A long note's block list is reserved generously and asks for huge pages;
// the huge page its last block ends in must not keep the unused reserve
// behind it resident.
TEST(WalkTest, TheReserveAfterTheLastBlockIsNotResident) {
    // Paragraphs of 42 bytes each, repeated until the text passes 12 MiB. That makes 299594
    // blocks, so the list spans many pages.
    std::string text;
    while (text.size() < (12u << 20)) {
        text += std::string(40, 'x') + "\n\n";
    }
    const std::vector<Block> blocks = walk::parse_events(text, {});
    // The text is a whole number of such pieces, so the division is exact and each piece has to be
    // one block.
    ASSERT_EQ(blocks.size(), text.size() / 42);
    constexpr std::uintptr_t kPage = 4096;
    const auto used = reinterpret_cast<std::uintptr_t>(blocks.data() + blocks.size());
    const auto reserved = reinterpret_cast<std::uintptr_t>(blocks.data() + blocks.capacity());
    // Only whole pages behind the last block count. The start is rounded up, since the page of the
    // last block is in use, and the end down, since the reserve may stop inside a page. With used
    // at 0x5010 and reserved at 0x9ff0 the pages from 0x6000 to 0x9000 are checked. mincore needs
    // the aligned start in any case.
    const std::uintptr_t begin = (used + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = reserved & ~(kPage - 1);
    // With less than one whole page in reserve there would be nothing to look at, and the check
    // below would pass without meaning anything.
    ASSERT_GT(end, begin);
    std::vector<unsigned char> resident((end - begin) / kPage);
    // mincore writes one byte for each page, and its lowest bit says whether that page is in
    // memory.
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    EXPECT_EQ(std::ranges::count_if(resident, [](unsigned char page) { return page & 1; }), 0);
}

} // namespace
} // namespace quillet::blocks
