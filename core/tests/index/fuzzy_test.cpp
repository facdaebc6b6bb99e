#include "index/fuzzy.h"

#include <algorithm>
#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillet::index {
namespace {

using quick_open::FuzzyHit;
using quick_open::FuzzyItem;
using quick_open::MatchRange;
using ::testing::ElementsAre;

struct ScoreCase {
    std::string pattern;
    std::string text;
    std::int64_t score;
    std::vector<std::size_t> indices;
};

TEST(FuzzyMatchTest, ScoresAndPositions) {
    const std::vector<ScoreCase> cases = {
        // Word starts, separators and runs.
        {"plan", "plan.md", 91, {0, 1, 2, 3}},
        {"plan", "notes/plan.md", 83, {6, 7, 8, 9}},
        {"plan", "p/l/a/n.md", 91, {0, 2, 4, 6}},
        {"ab", "ab", 51, {0, 1}},
        {"ab", "aoo_boo", 48, {0, 4}},
        {"ab", "acb", 43, {0, 2}},
        {"np", "notes/plan.md", 47, {0, 6}},
        // Camel-case humps, after a lower-case letter or a digit.
        {"fB", "fooBar", 48, {0, 3}},
        {"fB", "foo9Bar", 47, {0, 4}},
        {"fB", "foobar", 40, {0, 3}},
        // Case never stops a match; a differing case costs 2 per character.
        {"PL", "notes/plan.md", 39, {6, 7}},
        {"Plan", "plan.md", 89, {0, 1, 2, 3}},
        {"plan", "PLAN.md", 83, {0, 1, 2, 3}},
        // Of equally good places, the rightmost wins.
        {"b", "a/b/b", 23, {4}},
        // A gap costs 4 for its first character and 1 for each further one.
        {"ab", "axxb", 42, {0, 3}},
        {"ab", "axxxxb", 40, {0, 5}},
        // Letters outside ASCII fold too; astral characters are one character.
        {"été", "Été.md", 69, {0, 1, 2}},
        {"😀b", "x😀b", 35, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        auto found = fuzzy::match(c.pattern, c.text);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->score, c.score);
        EXPECT_EQ(found->indices, c.indices);
    }
}

TEST(FuzzyMatchTest, NoMatchAndEmptyPattern) {
    EXPECT_FALSE(fuzzy::match("xyz", "plan.md"));
    EXPECT_FALSE(fuzzy::match("pp", "p"));
    EXPECT_FALSE(fuzzy::match("nalp", "plan"));
    EXPECT_FALSE(fuzzy::match("a", ""));
    EXPECT_FALSE(fuzzy::match(" a", "a.md")); // a blank is a character like any other
    EXPECT_EQ(fuzzy::match("", "anything"), fuzzy::Match{});
    EXPECT_EQ(fuzzy::match("", ""), fuzzy::Match{});
}

TEST(FuzzyMatchTest, ReusedMatcherGivesTheSameAnswers) {
    // Scratch space kept between texts must never leak into a later score.
    const std::vector<std::string> texts = {"a-very/long/path/to/some/plan-notes.md",
                                            "plan.md",
                                            "p",
                                            "xplan",
                                            "notes/plan.md",
                                            "PLAN",
                                            ""};
    fuzzy::Matcher reused("pln");
    for (int round = 0; round < 2; ++round) {
        for (const auto& t : texts) {
            auto expected = fuzzy::match("pln", t);
            EXPECT_EQ(reused.match(t), expected) << t;
            EXPECT_EQ(reused.score(t), expected ? std::optional(expected->score) : std::nullopt);
        }
    }
}

// The score of a one-character pattern is worked out without the score
// rows; it must be the score the full match finds, wherever the character
// sits (start, word heads, camel humps, after soft separators, repeated) and
// whatever the case and the script.
TEST(FuzzyMatchTest, OneCharacterScoresEqualTheFullMatch) {
    const std::vector<std::string> texts = {"a",
                                            "A",
                                            "ba",
                                            "b-a",
                                            "b/a",
                                            "bA",
                                            "1A",
                                            "b.a",
                                            "aaa",
                                            "xAyaz/a",
                                            "caf\xC3\xA9 a",
                                            "\xE2\x84\xAA"
                                            "elvin",
                                            "\xC3\x89t\xC3\xA9",
                                            "\xC4\xB0i",
                                            "no match here",
                                            ""};
    for (const char* pattern : {"a", "A", "k", "K", "\xC3\xA9", "\xC3\x89", "i", "/", " "}) {
        fuzzy::Matcher matcher(pattern);
        for (const auto& t : texts) {
            auto expected = fuzzy::match(pattern, t);
            EXPECT_EQ(matcher.score(t), expected ? std::optional(expected->score) : std::nullopt)
                << pattern << " in " << t;
        }
    }
}

// The score worked out in one pass is the full match's, and never above
// the limits quick open stops at for ASCII texts (the smaller one for a text
// not starting with the pattern's first character): on texts where matches
// sit at heads, humps, breaks, in runs and after gaps of any length, and on
// random texts and patterns in mixed case, with non-ASCII letters (the
// Kelvin sign folds to "k") and patterns longer than one pass takes.
TEST(FuzzyMatchTest, ScoreIsTheFullMatchsAndWithinTheLimits) {
    std::vector<std::string> texts = {"a",
                                      "plan.md",
                                      "notes/plan.md",
                                      "PlanNotes/mePlan-x.md",
                                      "a-b_c/d e.md",
                                      "xmexme/me.md",
                                      "memo/Meeting 12.md",
                                      "aaaa/bbbb",
                                      "Ab/aB/AB/ab"};
    std::vector<std::string> patterns = {
        "a", "me", "pln", "KE", "a/b", "mee 1", "ab", "bb", std::string(65, 'a')};
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        "a",       "b", "e", "k", "A", "B", "E", "K", "1", "/", "-", ".", " ", "_", "\xE2\x84\xAA",
        "\xC3\xA9"};
    auto random_text = [&](std::size_t most) {
        std::string text;
        for (std::size_t n = 1 + rng() % most; n-- > 0;) {
            text += pieces[rng() % (rng() % 4 == 0 ? pieces.size() : pieces.size() - 2)];
        }
        return text;
    };
    for (int n = 0; n < 300; ++n) {
        texts.push_back(random_text(n < 290 ? 30 : 150));
    }
    for (int n = 0; n < 40; ++n) {
        patterns.push_back(random_text(5));
    }
    texts.push_back(std::string(70, 'a'));
    for (const std::string& pattern : patterns) {
        fuzzy::Matcher matcher(pattern);
        for (const auto& t : texts) {
            const auto found = fuzzy::match(pattern, t);
            const auto score = matcher.score(t);
            ASSERT_EQ(score, found ? std::optional(found->score) : std::nullopt)
                << pattern << " in " << t;
            const bool ascii = std::all_of(
                t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (score && ascii) {
                EXPECT_LE(*score, matcher.ascii_limit()) << pattern << " in " << t;
                // A pattern starting beyond ASCII may fold onto the text's
                // first letter (the Kelvin sign onto "k"): only plain ASCII
                // first letters are compared here.
                const auto first = static_cast<unsigned char>(pattern[0]);
                if (first < 0x80 &&
                    std::tolower(static_cast<unsigned char>(t[0])) != std::tolower(first)) {
                    EXPECT_LE(*score, matcher.ascii_limit_past_start()) << pattern << " in " << t;
                }
            }
        }
    }
}

TEST(FuzzyMatchTest, LongGapsStillScoreTheRealMatch) {
    // The texts have no length limit: a gap longer than any fixed stand-in
    // for minus infinity must still give the real path through the matrix.
    std::string text = "a" + std::string(40000, 'x') + "b";
    auto found = fuzzy::match("ab", text);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->indices, (std::vector<std::size_t>{0, 40001}));
    EXPECT_EQ(found->score, 31 - 4 - 39999 + 16);
}

TEST(FuzzyMatchTest, InvalidUtf8CountsAsReplacementCharacters) {
    auto found = fuzzy::match("b", std::string("a\xff", 2) + "b");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->indices, (std::vector<std::size_t>{2}));
}

TEST(Utf16MatchRangesTest, MergesRunsAndCountsUtf16Units) {
    const std::vector<std::size_t> plan = {0, 1, 11};
    EXPECT_THAT(quick_open::utf16_match_ranges("notes/plan.md", plan),
                ElementsAre(MatchRange{0, 2}, MatchRange{11, 12}));
    EXPECT_TRUE(quick_open::utf16_match_ranges("notes/plan.md", {}).empty());

    const std::vector<std::size_t> astral = {1};
    EXPECT_THAT(quick_open::utf16_match_ranges("a😀b", astral), ElementsAre(MatchRange{1, 3}));
    const std::vector<std::size_t> run = {1, 2};
    EXPECT_THAT(quick_open::utf16_match_ranges("a😀b", run), ElementsAre(MatchRange{1, 4}));
    // Two-byte UTF-8 characters are one UTF-16 unit each.
    const std::vector<std::size_t> accents = {2, 4};
    EXPECT_THAT(quick_open::utf16_match_ranges("ééééé", accents),
                ElementsAre(MatchRange{2, 3}, MatchRange{4, 5}));
    // An index past the end stands for the end of the text.
    const std::vector<std::size_t> past = {1, 2};
    EXPECT_THAT(quick_open::utf16_match_ranges("ab", past), ElementsAre(MatchRange{1, 2}));
}

std::vector<std::string> ids(const std::vector<FuzzyHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) {
        out.push_back(h.id);
    }
    return out;
}

TEST(FuzzyRankTest, EmptyQueryListsEveryItemById) {
    const std::vector<FuzzyItem> items = {{"b", "Beta"}, {"a", "Alpha"}, {"c", "Gamma"}};
    for (std::string query : {"", "   ", "\t\u3000"}) {
        auto hits = quick_open::fuzzy_rank(items, query);
        EXPECT_THAT(ids(hits), ElementsAre("a", "b", "c"));
        for (const auto& h : hits) {
            EXPECT_EQ(h.score, 0);
            EXPECT_TRUE(h.match_ranges.empty());
        }
    }
}

TEST(FuzzyRankTest, BestFirstTiesByIdNonMatchesLeftOut) {
    const std::vector<FuzzyItem> items = {
        {"z.save", "Save"},      {"a.save", "Save"},  {"close", "Close Tab"},
        {"saveall", "Save All"}, {"new", "New File"}, {"sidebar", "Toggle Sidebar"},
    };
    auto hits = quick_open::fuzzy_rank(items, "sa");
    EXPECT_THAT(ids(hits), ElementsAre("a.save", "saveall", "z.save", "sidebar", "close"));
    EXPECT_EQ(hits[0].score, hits[1].score);
    EXPECT_GT(hits[2].score, hits[3].score);
    EXPECT_THAT(hits[0].match_ranges, ElementsAre(MatchRange{0, 2}));
    // The query is not trimmed: a leading blank must match a blank.
    EXPECT_THAT(ids(quick_open::fuzzy_rank(items, " t")), ElementsAre("close"));
}

} // namespace
} // namespace quillet::index
