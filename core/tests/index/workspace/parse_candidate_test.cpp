/*
 * Checks that Markdown text becomes a ParsedFile with the right headings, sections, links, tags
 * and offsets, first from strings in memory, then through real files in a temporary workspace,
 * where missing and oversized files must be refused.
 */
#include "index/workspace/parse_candidate.h"
#include "index/workspace/workspace_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::index::workspace {
namespace {

ParsedFile analyze(const std::string& text) {
    return analyze_document(document::DocumentText::from_text(text), "x.md", 1, 2);
}

TEST(ParseCandidateTest, HeadingsAndSectionsOfAParsedDocument) {
    auto file = analyze("Intro\n\n# A\nText A\n\n## B\n");
    EXPECT_EQ(file.headings, (std::vector<ParsedHeading>{{"A", 7, 1}, {"B", 19, 2}}));
    EXPECT_EQ(file.sections,
              (std::vector<ParsedSection>{{0, "", "Intro"}, {7, "A", "Text A"}, {19, "B", ""}}));

    auto setext = analyze("\U0001F600\n\nTitle\nsecond line\n===\n\nBody\n");
    ASSERT_EQ(setext.headings.size(), 1u);
    // Heading offsets count UTF-8 bytes: the emoji takes 4 and the two newlines 2, which gives 6.
    // Section offsets count UTF-16 units.
    EXPECT_EQ(setext.headings[0], (ParsedHeading{"Title", 6, 1}));
    EXPECT_EQ(setext.sections[1], (ParsedSection{4, "Title", "Body"})); // 2 units + "\n\n"

    // A closing run of hashes must follow a space to be dropped, so C# keeps its own.
    auto closed = analyze("## Title ##\n# C#\n");
    EXPECT_EQ(closed.headings[0].text, "Title");
    EXPECT_EQ(closed.headings[1].text, "C#");
}

TEST(ParseCandidateTest, FrontMatterCodeLinksAndTags) {
    auto file =
        analyze("---\ntags: [Alpha]\n---\n\nPara one #beta [[target]]\n\n```\ncode #not\n```\n\n"
                "Para two [x](other.md)\n");
    EXPECT_EQ(file.front_matter, "---\ntags: [Alpha]\n---");
    ASSERT_EQ(file.sections.size(), 1u);
    // Front matter lines of 4, 14 and 4 characters plus one blank line make 23.
    EXPECT_EQ(file.sections[0].offset, 23u);
    EXPECT_EQ(file.sections[0].body, "Para one #beta [[target]]\nPara two [x](other.md)");
    // Tags of the body come before those of the front matter, in lower case; #not stays out
    // because it is code.
    EXPECT_EQ(file.tags, (std::vector<std::string>{"beta", "alpha"}));
    ASSERT_EQ(file.links.size(), 2u);
    EXPECT_EQ(file.links[0].target, "target");
    EXPECT_EQ(file.links[1].target, "other.md");
    EXPECT_EQ(file.mtime, 1);
    EXPECT_EQ(file.size, 2u);
}

class ParseCandidateFileTest : public testing::TempWorkspace {};

TEST_F(ParseCandidateFileTest, OpensTheFileAndKeepsTheCandidateStamp) {
    auto path = file("n.md", "# Hi\n\ntext\n");
    auto parsed = parse_candidate({path, "n.md", 77, 11});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->path, "n.md");
    EXPECT_EQ(parsed->mtime, 77);
    EXPECT_EQ(parsed->headings.size(), 1u);

    EXPECT_FALSE(parse_candidate({root_ / "missing.md", "missing.md", 0, 0}).has_value());

    auto huge = file("huge.md");
    std::filesystem::resize_file(huge, kMaxIndexedFileSize + 1);
    // The candidate claims 1 byte, yet the error names the real length: the limit is checked
    // against the file itself.
    auto refused = parse_candidate({huge, "huge.md", 0, 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "io error: file too large to index: " +
                                               std::to_string(kMaxIndexedFileSize + 1) + " bytes");
}

} // namespace
} // namespace quillet::index::workspace
