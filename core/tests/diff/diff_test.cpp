/*
 * Checks line diffing from end to end: splitting text into lines, grouping changes into hunks with
 * context, turning hunks into replacements that restore a base text, and the edit script search
 * underneath. Hunks come from comparing the current text, as the old side, with the base, as the
 * new side, so putting a hunk's new lines in place of its old ones brings the base back. The
 * replacements count in characters, and a small helper here applies them so that results can be
 * compared as whole texts. Fixed examples pin down ranges and edge cases. Seeded random rounds
 * then compare the results with a plain longest common subsequence table.
 */
#include "diff/diff.h"
#include "diff/myers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quillet::diff {
namespace {

using ::testing::ElementsAre;
using Kind = DiffHunkLineKind;

std::string numbered_lines(int count, int changed = -1, const std::string& change = "changed") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += (i == changed ? change : "line " + std::to_string(i)) + "\n";
    }
    return text;
}

// Applies a plan the way an editor would, turning character positions into byte positions. The
// offsets are taken once from the original text, so the plan must run from the last replacement to
// the first.
std::string apply_plan(std::string_view text, const std::vector<CharReplacement>& plan) {
    // Works on characters; the texts in these tests are ASCII apart from
    // where multi-byte characters are placed on purpose.
    std::u32string chars;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of a UTF-8 sequence. The text has to be valid UTF-8,
        // since a stray continuation byte would be taken for a two-byte lead.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        chars.push_back(static_cast<char32_t>(i));
        i += len;
    }
    std::string out(text);
    // A position at or past the last character maps to the end of the text, which is what a
    // replacement reaching the end needs.
    auto byte_of = [&](std::uint64_t ch) {
        return ch < chars.size() ? static_cast<std::size_t>(chars[ch]) : text.size();
    };
    for (const CharReplacement& r : plan) { // back to front, so earlier offsets stay valid
        std::size_t start = byte_of(r.start);
        std::size_t end = byte_of(r.end);
        out.replace(start, end - start, r.text);
    }
    return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller goes on with an empty list.
std::vector<DiffHunk> diff_ok(std::string_view a, std::string_view b) {
    auto hunks = diff_texts(a, b);
    EXPECT_TRUE(hunks.has_value());
    return hunks.value_or(std::vector<DiffHunk>{});
}

TEST(SplitLinesTest, KeepsEveryKindOfTerminator) {
    EXPECT_TRUE(split_lines_keep_endings("").empty());
    EXPECT_THAT(split_lines_keep_endings("a\nb\r\nc\rd"), ElementsAre("a\n", "b\r\n", "c\r", "d"));
    // A carriage return joins only a newline right after it, so the first one here is a line of
    // its own and the second forms a pair.
    EXPECT_THAT(split_lines_keep_endings("\r\r\n\n"), ElementsAre("\r", "\r\n", "\n"));
    EXPECT_THAT(split_lines_keep_endings("x\r"), ElementsAre("x\r"));
}

// The table has one entry more than there are lines, the last being the total length. Both lines
// here are three characters long, giving 0, 3, 6, where byte offsets would give 0, 4, 10.
TEST(SplitLinesTest, OffsetTableCountsCharacters) {
    auto lines = split_lines_keep_endings("h\xC3\xA9\n\xF0\x9F\x98\x80x\n");
    EXPECT_THAT(line_offset_table(lines), ElementsAre(0, 3, 6));
    EXPECT_THAT(line_offset_table({}), ElementsAre(0));
}

TEST(DiffTextsTest, EqualTextsGiveNoHunks) {
    EXPECT_TRUE(diff_ok("", "").empty());
    EXPECT_TRUE(diff_ok("a\nb\n", "a\nb\n").empty());
}

TEST(DiffTextsTest, EmptyOldTextGivesOneInsertHunk) {
    auto hunks = diff_ok("", "a\nb\nc\n");
    ASSERT_EQ(hunks.size(), 1u);
    // The fields run id, old start, old count, new start, new count, lines. The terminators are
    // left out of the line texts.
    EXPECT_EQ(
        hunks[0],
        (DiffHunk{0, 0, 0, 0, 3, {{Kind::Insert, "a"}, {Kind::Insert, "b"}, {Kind::Insert, "c"}}}));
}

TEST(DiffTextsTest, OneChangedLineHasThreeLinesOfContextEachSide) {
    auto hunks = diff_ok(numbered_lines(30), numbered_lines(30, 10));
    ASSERT_EQ(hunks.size(), 1u);
    const DiffHunk& h = hunks[0];
    EXPECT_EQ(h.id, 0u);
    EXPECT_EQ(h.old_start, 6u);
    EXPECT_EQ(h.old_count, 7u);
    EXPECT_EQ(h.new_start, 6u);
    EXPECT_EQ(h.new_count, 7u);
    EXPECT_THAT(
        h.lines,
        ElementsAre(DiffHunkLine{Kind::Context, "line 7"}, DiffHunkLine{Kind::Context, "line 8"},
                    DiffHunkLine{Kind::Context, "line 9"}, DiffHunkLine{Kind::Delete, "line 10"},
                    DiffHunkLine{Kind::Insert, "changed"}, DiffHunkLine{Kind::Context, "line 11"},
                    DiffHunkLine{Kind::Context, "line 12"},
                    DiffHunkLine{Kind::Context, "line 13"}));
}

// Six unchanged lines are just used up by three lines of context after one change and three before
// the next, so the hunks merge. With seven, one line belongs to neither.
TEST(DiffTextsTest, UnchangedRunLongerThanSixSplitsHunks) {
    struct Case {
        int gap;
        std::size_t hunks;
    };
    for (Case c : {Case{7, 2}, Case{6, 1}, Case{0, 1}}) {
        std::string old_text = numbered_lines(40);
        std::string new_text = numbered_lines(40);
        auto change = [](std::string& text, int line) {
            std::string needle = "line " + std::to_string(line) + "\n";
            text.replace(text.find(needle), needle.size(), "new " + std::to_string(line) + "\n");
        };
        change(new_text, 10);
        change(new_text, 11 + c.gap);
        auto hunks = diff_ok(old_text, new_text);
        ASSERT_EQ(hunks.size(), c.hunks) << "gap " << c.gap;
        for (std::size_t i = 0; i < hunks.size(); ++i) {
            EXPECT_EQ(hunks[i].id, i);
        }
        if (c.hunks == 2) {
            EXPECT_EQ(hunks[0].old_start, 6u);
            EXPECT_EQ(hunks[0].old_count, 7u);
            EXPECT_EQ(hunks[1].old_start, 14u);
            EXPECT_EQ(hunks[1].old_count, 7u);
        }
    }
}

TEST(DiffTextsTest, ReplacedBlockListsDeletesBeforeInserts) {
    auto hunks = diff_ok("keep\na\nb\nkeep2\n", "keep\nx\ny\nkeep2\n");
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_THAT(hunks[0].lines,
                ElementsAre(DiffHunkLine{Kind::Context, "keep"}, DiffHunkLine{Kind::Delete, "a"},
                            DiffHunkLine{Kind::Delete, "b"}, DiffHunkLine{Kind::Insert, "x"},
                            DiffHunkLine{Kind::Insert, "y"}, DiffHunkLine{Kind::Context, "keep2"}));
}

// Lines are compared with their terminators, so the two sides can show the same text and still
// count as changed.
TEST(DiffTextsTest, LineEndingsCountButAreNotShown) {
    auto hunks = diff_ok("a\r\nb\r\n", "a\nb\n");
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(
        hunks[0],
        (DiffHunk{
            0,
            0,
            2,
            0,
            2,
            {{Kind::Delete, "a"}, {Kind::Delete, "b"}, {Kind::Insert, "a"}, {Kind::Insert, "b"}}}));
    // A missing final newline is a change of the last line.
    hunks = diff_ok("a\nb", "a\nb\n");
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0].old_start, 0u);
    EXPECT_EQ(hunks[0].old_count, 2u);
}

TEST(DiffTextsTest, PureDeletionAndInsertionRanges) {
    auto hunks = diff_ok(numbered_lines(10), "line 1\nline 2\nline 3\nline 4\nline 6\nline 7\n"
                                             "line 8\nline 9\nline 10\n");
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0].old_start, 1u);
    EXPECT_EQ(hunks[0].old_count, 7u);
    EXPECT_EQ(hunks[0].new_start, 1u);
    EXPECT_EQ(hunks[0].new_count, 6u);
    hunks = diff_ok("a\n", "a\nb\n");
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0], (DiffHunk{0, 0, 1, 0, 2, {{Kind::Context, "a"}, {Kind::Insert, "b"}}}));
}

TEST(DiffTextsTest, ReportsTooLargeWhenTheBudgetRunsOut) {
    // The same lines in a scrambled order: every line is shared, so the search
    // has to work through many alignments.
    std::string a, b;
    for (int i = 0; i < 2000; ++i) {
        a += "line " + std::to_string(i % 100) + "\n";
        // The remainder by 101 can be 100, which the second remainder folds to 0, so each line
        // here also occurs in the other text.
        b += "line " + std::to_string((i * 37) % 101 % 100) + "\n";
    }
    auto limited = diff_texts(a, b, 10'000);
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error().to_string(), "texts are too large to compare");
    EXPECT_TRUE(diff_texts(a, b).has_value());
    // A small change fits a tiny budget, and so do texts without common lines.
    std::string c = a;
    c.insert(c.find("line 50\n"), "new\n");
    EXPECT_TRUE(diff_texts(a, c, 1'000).has_value());
    std::string d;
    for (int i = 0; i < 2000; ++i) {
        d += "other " + std::to_string(i) + "\n";
    }
    auto unrelated = diff_texts(a, d, 1'000);
    ASSERT_TRUE(unrelated.has_value());
    ASSERT_EQ(unrelated->size(), 1u);
    EXPECT_EQ((*unrelated)[0].old_count, 2000u);
    EXPECT_EQ((*unrelated)[0].new_count, 2000u);
}

TEST(PlanRestoreTest, RestoresOnlyTheChosenHunk) {
    std::string current = numbered_lines(40);
    std::string base = current;
    base.replace(base.find("line 5\n"), 7, "base 5\n");
    base.replace(base.find("line 30\n"), 8, "base 30\nextra\n");
    auto hunks = diff_ok(current, base);
    ASSERT_EQ(hunks.size(), 2u);

    auto one = plan_restore(current, base, hunks, std::set<std::uint32_t>{1});
    ASSERT_EQ(one.size(), 1u);
    std::string expected = current;
    expected.replace(expected.find("line 30\n"), 8, "base 30\nextra\n");
    EXPECT_EQ(apply_plan(current, one), expected);

    auto all = plan_restore(current, base, hunks);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_GT(all[0].start, all[1].start);
    EXPECT_EQ(apply_plan(current, all), base);

    // An id that no hunk has selects nothing and is not an error.
    EXPECT_TRUE(plan_restore(current, base, hunks, std::set<std::uint32_t>{7}).empty());
}

TEST(PlanRestoreTest, DeletionAndInsertionTriples) {
    // The current text has a line the base lacks: restoring deletes it.
    std::string current = "a\nb\nc\n";
    auto plan = plan_restore(current, "a\nc\n", diff_ok(current, "a\nc\n"));
    // The replacement spans the whole hunk, context included: three lines of two characters make 0
    // to 6, though just one line goes away.
    EXPECT_THAT(plan, ElementsAre(CharReplacement{0, 6, "a\nc\n"}));
    // Works from a current text with multi-byte characters in character units.
    current = "\xC3\xA9\n\xC3\xA9\n";
    std::string base = "\xC3\xA9\nnew\n\xC3\xA9\n";
    plan = plan_restore(current, base, diff_ok(current, base));
    // The current text is four characters but six bytes, so an end of 6 here would mean that bytes
    // were counted.
    EXPECT_THAT(plan, ElementsAre(CharReplacement{0, 4, base}));
    EXPECT_EQ(apply_plan(current, plan), base);
}

TEST(PlanRestoreTest, HunkReplacementOfPureChanges) {
    // Three lines of two characters, with the end as a fourth entry. A hunk's range runs from
    // offsets[start] to offsets[start + count], so start 1 and count 2 give 2 to 6.
    std::vector<std::uint64_t> offsets = {0, 2, 4, 6};
    std::vector<std::string_view> base = {"x\n", "y\n"};
    // Only deletes current lines 1..2: empty text.
    EXPECT_EQ(hunk_replacement({0, 1, 2, 1, 0, {}}, offsets, base), (CharReplacement{2, 6, ""}));
    // Only adds base line 1 before current line 2: an empty range there.
    EXPECT_EQ(hunk_replacement({0, 2, 0, 1, 1, {}}, offsets, base), (CharReplacement{4, 4, "y\n"}));
    EXPECT_EQ(hunk_replacement({0, 9, 0, 9, 0, {}}, offsets, base), std::nullopt);
}

// Each cell holds the longest common subsequence of the two tails starting there. Filling from the
// end means the cells it reads are ready, and the extra row and column of zeros stand for empty
// tails. For {1, 2} and {2} the result is 1.
std::size_t lcs_length(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
        }
    }
    return t[0][0];
}

// Lines drawn from a small alphabet, so that texts share many lines and the
// search has to choose between many equally long alignments.
std::string random_text(std::mt19937& rng, int max_lines) {
    // Some pieces join with the next: "d" has no terminator, so "d" and "a\n" make one line, and
    // "e\r" followed by "\n" ends in a pair. A text can thus have fewer lines than pieces.
    static const char* pool[] = {"a\n", "b\n",        "c\n", "a\r\n", "d",
                                 "\n",  "\xC3\xA9\n", "e\r", "f\n"};
    std::uniform_int_distribution<int> count(0, max_lines);
    // The upper bound is the last index of the pool and has to change with it.
    std::uniform_int_distribution<int> pick(0, 8);
    std::string text;
    int n = count(rng);
    for (int i = 0; i < n; ++i) {
        text += pool[pick(rng)];
    }
    return text;
}

// Numbers lines by first appearance, so "a\nb\na\n" gives 0, 1, 0. Both texts must go through the
// same map for equal lines to get equal numbers. The map keeps views, so the texts must outlive
// it.
std::vector<std::uint32_t> line_ids(std::string_view text,
                                    std::map<std::string_view, std::uint32_t>& ids) {
    std::vector<std::uint32_t> out;
    for (std::string_view line : split_lines_keep_endings(text)) {
        out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    }
    return out;
}

TEST(PlanRestoreTest, RestoringEveryHunkGivesTheBase) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; ++round) {
        std::string current = random_text(rng, 30);
        std::string base = random_text(rng, 30);
        auto hunks = diff_ok(current, base);
        ASSERT_EQ(apply_plan(current, plan_restore(current, base, hunks)), base)
            << "round " << round;
        // The hunks show a shortest edit script.
        std::size_t changed = 0;
        for (const DiffHunk& h : hunks) {
            for (const DiffHunkLine& line : h.lines) {
                changed += line.kind == Kind::Context ? 0 : 1;
            }
        }
        // Made anew each round, since its keys point into this round's texts.
        std::map<std::string_view, std::uint32_t> ids;
        auto a = line_ids(current, ids);
        auto b = line_ids(base, ids);
        // A shortest script deletes and inserts just what is outside the longest common
        // subsequence. Going from three lines to two with two shared costs 3 + 2 - 4 = 1.
        ASSERT_EQ(changed, a.size() + b.size() - 2 * lcs_length(a, b)) << "round " << round;
    }
}

TEST(MyersTest, ScriptIsValidAndShortest) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::uniform_int_distribution<int> len(0, 25);
        // Three symbols in even rounds give many repeats and competing matches; seven in odd
        // rounds give fewer.
        std::uniform_int_distribution<std::uint32_t> sym(0, round % 2 == 0 ? 2 : 6);
        std::vector<std::uint32_t> a(static_cast<std::size_t>(len(rng)));
        std::vector<std::uint32_t> b(static_cast<std::size_t>(len(rng)));
        for (auto& x : a)
            x = sym(rng);
        for (auto& x : b)
            x = sym(rng);
        auto ops = myers_ops(a, b, kDefaultDiffBudget);
        ASSERT_TRUE(ops.has_value());
        std::vector<std::uint32_t> rebuilt;
        std::size_t kept = 0, old_at = 0, new_at = 0;
        for (std::size_t i = 0; i < ops->size(); ++i) {
            const DiffOp& op = (*ops)[i];
            // Each operation must begin where the last one ended on both sides, so nothing is
            // skipped or covered twice.
            ASSERT_EQ(op.old_start, old_at);
            ASSERT_EQ(op.new_start, new_at);
            if (i > 0) { // changes never sit next to each other, nor do equal runs
                ASSERT_TRUE(op.tag == OpTag::Equal || (*ops)[i - 1].tag == OpTag::Equal);
                ASSERT_FALSE(op.tag == OpTag::Equal && (*ops)[i - 1].tag == OpTag::Equal);
            }
            if (op.tag == OpTag::Equal) {
                ASSERT_EQ(op.old_end - op.old_start, op.new_end - op.new_start);
                for (std::size_t k = 0; k < op.old_end - op.old_start; ++k) {
                    ASSERT_EQ(a[op.old_start + k], b[op.new_start + k]);
                }
                kept += op.old_end - op.old_start;
            }
            rebuilt.insert(rebuilt.end(), b.begin() + static_cast<std::ptrdiff_t>(op.new_start),
                           b.begin() + static_cast<std::ptrdiff_t>(op.new_end));
            old_at = op.old_end;
            new_at = op.new_end;
        }
        ASSERT_EQ(old_at, a.size());
        // The pieces are contiguous slices of b, so equality shows that the script reaches its
        // end.
        ASSERT_EQ(rebuilt, b);
        // No valid script can keep more than the longest common subsequence, so keeping exactly
        // that many proves this one shortest.
        ASSERT_EQ(kept, lcs_length(a, b)) << "round " << round;
    }
}

} // namespace
} // namespace quillet::diff
