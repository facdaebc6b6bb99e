// The line statistics a document keeps between edits must always equal a
// count of its whole text, whatever the edits join or split: CR and LF
// typed next to each other, the rope's other breaks, batches, the last line.
#include "document/document.h"
#include "highlight/highlight.h"
#include "highlight/line_stats.h"
#include "text/replacement.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillet::highlight {
namespace {

using document::Document;

void expect_matches_whole_count(const Document& doc, const std::string& what) {
    EXPECT_EQ(line_stats(doc), line_stats(doc.rope())) << what;
    const auto* index = dynamic_cast<const LineStatsIndex*>(doc.stats_cache());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->line_count(), doc.rope().len_lines()) << what;
}

TEST(LineStatsIndex, FollowsEditsThatJoinAndSplitLines) {
    struct Case {
        const char* text;
        std::uint64_t start;
        std::uint64_t end;
        const char* inserted;
    };
    const Case cases[] = {
        {"ab\rcd", 3, 3, "\n"},       // CR then LF: one break
        {"ab\r\ncd", 3, 3, "x"},      // CR LF parted
        {"ab\r\ncd", 2, 3, ""},       // CR taken from CR LF
        {"ab\ncd", 2, 2, "\r"},       // CR before an LF
        {"one two\nthree", 3, 4, ""}, // words joined
        {"one\n\ntwo\n", 4, 5, ""},   // lines joined
        {"one\ntwo\n", 8, 8, "x y"},  // the empty last line
        {"a\xe2\x80\xa8"
         "b",
         1, 1, "\n"}, // beside LS
        {"x", 0, 1,
         "a\nb\r\nc\rd\x0b"
         "e"},
        {"long line of words\nshort", 0, 18, ""},
    };
    for (const Case& c : cases) {
        Document doc = Document::from_text("n.md", c.text);
        line_stats(doc);
        ASSERT_TRUE(doc.apply_edit(c.start, c.end, c.inserted).has_value()) << c.text;
        expect_matches_whole_count(doc, c.text);
    }
}

// Lines of more characters or words than 16 bits count are kept aside:
// edits before, inside and around them keep every count.
TEST(LineStatsIndex, KeepsCountsPastSixteenBits) {
    const std::string chars(70'000, 'x');
    std::string words;
    for (int i = 0; i < 66'000; ++i) {
        words += "a ";
    }
    Document doc = Document::from_text("n.md", "short\n" + chars + "\n" + words + "\nend");
    line_stats(doc);
    expect_matches_whole_count(doc, "opened");
    const std::uint64_t words_start = 6 + chars.size() + 1;
    struct Edit {
        std::uint64_t start;
        std::uint64_t end;
        const char* inserted;
        const char* what;
    };
    const Edit edits[] = {
        {0, 0, "\n\n", "lines before them"},
        {0, 2, "", "lines before them gone"},
        {10, 10, "y", "typed in the long line"},
        {6 + chars.size() + 1, 6 + chars.size() + 2, "", "the two long lines joined"},
        {words_start + 100, words_start + 100, "\n", "the long words split"},
        {0, 6, "", "the first line gone"},
        {0, 70'001, "", "the long line gone"},
    };
    for (const Edit& edit : edits) {
        ASSERT_TRUE(doc.apply_edit(edit.start, edit.end, edit.inserted).has_value()) << edit.what;
        expect_matches_whole_count(doc, edit.what);
    }
}

TEST(LineStatsIndex, FollowsRandomEditsAndBatches) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a",  "word ", " ",    "\n",  "\r",          "\r\n",
                                             "\t", "été ",  "\n\n", "xyz", "\xe2\x80\xa9"};
    const auto piece = [&] { return pieces[random() % pieces.size()]; };
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += piece();
    }
    Document doc = Document::from_text("n.md", text);
    line_stats(doc);
    for (int step = 0; step < 400; ++step) {
        const std::uint64_t length = doc.utf16_len();
        const std::uint64_t start = random() % (length + 1);
        const std::uint64_t end = std::min<std::uint64_t>(length, start + random() % 4);
        std::string inserted;
        for (int n = int(random() % 3); n > 0; --n) {
            inserted += piece();
        }
        if (step % 5 == 0 && start > 2) {
            const std::vector<text::Replacement> batch = {
                {.text = piece(), .start = 0, .end = 1},
                {.text = inserted, .start = start, .end = end}};
            ASSERT_TRUE(doc.apply_batch(batch).has_value());
        } else {
            ASSERT_TRUE(doc.apply_edit(start, end, inserted).has_value());
        }
        expect_matches_whole_count(doc, "step " + std::to_string(step));
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace quillet::highlight
