/*
 * Checks how a parsed document is turned into headings, searchable sections and front matter.
 * lay_out builds a text and the block ranges that go with it, and analyze_blocks gets both, so
 * expected offsets follow from the lengths of the pieces. Headings carry byte offsets while
 * sections carry UTF-16 offsets, and several tests tell the two apart. The last two tests cover
 * the helpers that read a heading's text and a file's lower-cased name.
 */
#include "index/workspace/analysis.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::index::workspace {
namespace {

using Role = BlockSpan::Role;

// Blocks are given as (role, level, text): the test lays them out in one
// text, separated by blank lines, the way a parse would report them.
struct Piece {
    Role role;
    std::uint8_t level;
    std::string text;
};

// The ranges in blocks are byte offsets into text, so the two have to be passed on together.
struct Laid {
    std::string text;
    std::vector<BlockSpan> blocks;
};

// A prefix is placed before the first piece without a separator and without a block of its own,
// which shifts every offset by its length.
Laid lay_out(const std::vector<Piece>& pieces, std::string prefix = {}) {
    Laid out{std::move(prefix), {}};
    for (const auto& piece : pieces) {
        // The previous piece already ended its line, so this newline makes the blank line between
        // blocks.
        if (!out.blocks.empty()) {
            out.text += "\n";
        }
        std::uint64_t start = out.text.size();
        out.text += piece.text;
        // The end is taken before the closing newline is added, so a range covers its piece and
        // nothing more.
        out.blocks.push_back({piece.role, piece.level, start, out.text.size()});
        out.text += "\n";
    }
    return out;
}

TEST(AnalysisTest, SectionsFollowHeadingsWithUtf16Offsets) {
    auto laid = lay_out({{Role::Other, 0, "Intro"},
                         {Role::Heading, 1, "# A"},
                         {Role::Other, 0, "Text A"},
                         {Role::Heading, 2, "## B"}});
    auto result = analyze_blocks(laid.text, laid.blocks);
    // "Intro\n\n# A\n\nText A\n\n## B\n"
    EXPECT_EQ(result.headings, (std::vector<ParsedHeading>{{"A", 7, 1}, {"B", 20, 2}}));
    // Text before the first heading forms a section with an empty heading at offset 0. "B" has no
    // text below it and still gives a section, because its heading has text.
    EXPECT_EQ(result.sections,
              (std::vector<ParsedSection>{{0, "", "Intro"}, {7, "A", "Text A"}, {20, "B", ""}}));
    EXPECT_EQ(result.front_matter, std::nullopt);
}

TEST(AnalysisTest, AstralCharacterCountsTwoUnitsAndFourBytes) {
    auto plain = lay_out({{Role::Other, 0, "x"}, {Role::Heading, 1, "# H"}});
    auto astral = lay_out({{Role::Other, 0, "x\U0001F600"}, {Role::Heading, 1, "# H"}});
    auto a = analyze_blocks(plain.text, plain.blocks);
    auto b = analyze_blocks(astral.text, astral.blocks);
    // The emoji adds four bytes and two UTF-16 units. The heading moves from byte 3 to byte 7, and
    // its section from unit 3 to unit 5.
    EXPECT_EQ(b.headings[0].byte_offset, a.headings[0].byte_offset + 4);
    EXPECT_EQ(*b.sections[1].offset, *a.sections[1].offset + 2);
    // Two-byte and three-byte characters count one unit each.
    auto bmp = lay_out({{Role::Other, 0, "\u00e9\u20ac"}, {Role::Heading, 1, "# H"}});
    // One unit for each of the two characters and two for the newlines make 4, although the
    // heading starts at byte 7.
    EXPECT_EQ(*analyze_blocks(bmp.text, bmp.blocks).sections[1].offset, 4u);
}

TEST(AnalysisTest, FrontMatterAndCodeStayOutOfSections) {
    auto laid = lay_out({{Role::Frontmatter, 0, "---\ntitle: x\n---"},
                         {Role::Other, 0, "  First  "},
                         {Role::CodeFence, 0, "```\ncode\n```"},
                         {Role::Other, 0, "Second"},
                         {Role::Frontmatter, 0, "---\nlater: y\n---"}});
    auto result = analyze_blocks(laid.text, laid.blocks);
    // The first front matter block is kept, and the later one neither replaces it nor enters a
    // section.
    EXPECT_EQ(result.front_matter, "---\ntitle: x\n---");
    ASSERT_EQ(result.sections.size(), 1u);
    // Each block is trimmed and the blocks are joined by one newline, with the code between them
    // left out.
    EXPECT_EQ(result.sections[0].body, "First\nSecond");
    EXPECT_EQ(result.sections[0].offset, laid.blocks[1].byte_start); // ASCII: bytes = units
    EXPECT_NE(result.sections[0].offset, 0u);
}

TEST(AnalysisTest, EmptyHeadingsAndBlankFilesGiveNoSection) {
    auto laid = lay_out({{Role::Heading, 1, "#"}, {Role::Heading, 1, "# Next"}});
    auto result = analyze_blocks(laid.text, laid.blocks);
    EXPECT_EQ(result.headings[0].text, "");
    // The bare "#" is listed as a heading but gives no section. "Next" starts at 3, after "#" and
    // two newlines.
    EXPECT_EQ(result.sections, (std::vector<ParsedSection>{{3, "Next", ""}}));

    auto code_only = lay_out({{Role::CodeFence, 0, "```\nx\n```"}, {Role::Other, 0, "   "}});
    EXPECT_TRUE(analyze_blocks(code_only.text, code_only.blocks).sections.empty());
    EXPECT_TRUE(analyze_blocks("", {}).sections.empty());
}

// The first range starts and ends in the middle of an "é". The second starts on a character but
// ends at 400 in a text of 10 bytes. Neither is cut to fit: both count as empty.
TEST(AnalysisTest, BadBlockRangesReadAsEmpty) {
    std::string text = "\u00e9t\u00e9 text";
    std::vector<BlockSpan> blocks = {{Role::Other, 0, 1, 4},    // inside a character
                                     {Role::Other, 0, 2, 400}}; // past the end
    EXPECT_TRUE(analyze_blocks(text, blocks).sections.empty());
}

// Closing "#" signs are dropped when white space and text stand before them, so "## Title ##"
// loses them while "# C#" and "# #" keep theirs. An underlined heading gives its first line,
// without the underline.
TEST(AnalysisTest, HeadingTextRules) {
    struct Case {
        const char* block;
        const char* text;
    };
    for (auto [block, text] :
         {Case{"## Title ##", "Title"}, Case{"# C#", "C#"}, Case{"Title\n=====", "Title"},
          Case{"First line\nsecond\n---", "First line"}, Case{"### Spaced   ###   ", "Spaced"},
          Case{"# A # B", "A # B"}, Case{"#\r\n", ""}, Case{"# #", "#"},
          Case{"#\u3000Wide\u3000", "Wide"}}) {
        EXPECT_EQ(heading_text(block), text) << block;
    }
}

// Just the last extension is removed, so "a.tar.md" gives "a.tar", and a name that is all
// extension stays whole. A path that is not valid UTF-8 or ends in a slash gives an empty name.
TEST(AnalysisTest, NameLowerIsTheLowerCasedStem) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (auto [path, name] : {Case{"notes/Project Plan.md", "project plan"}, Case{".md", ".md"},
                              Case{"a.tar.md", "a.tar"}, Case{"dir/ÉTÉ.markdown", "été"},
                              Case{"noext", "noext"}, Case{"bad\xff.md", ""}, Case{"dir/", ""}}) {
        EXPECT_EQ(name_lower(path), name) << path;
    }
}

} // namespace
} // namespace quillet::index::workspace
