/*
 * Checks how links in a Markdown text are rewritten when files move. A move map of old to new
 * paths goes into replacements_for_file, which returns byte ranges with their new text, and
 * apply_replacements puts those into the same text. The table test runs both steps together and
 * compares whole texts, while the later tests look at single steps: choosing the target of a wiki
 * link, the exact ranges, dropping an extension and applying ranges that are unordered,
 * overlapping or invalid.
 */
#include "index/refactor/rewrite.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::index::refactor {
namespace {

// path is where the file holding the text was before the move and new_path where it is afterwards.
// They are equal unless that file moves itself, in which case its own relative links need a new
// base.
struct Case {
    const char* name;
    const char* path;
    const char* new_path;
    const char* text;
    MoveMap moves;
    const char* expected; // the text after the rewrite
};

// The ranges are offsets into c.text, so they have to be applied to that same unchanged text.
std::string rewritten(const Case& c) {
    return apply_replacements(c.text, replacements_for_file(c.path, c.new_path, c.text, c.moves));
}

TEST(Rewrite, TableOfLinks) {
    // Changes the folder and keeps the stem, so links that spell out the path must change, and so
    // must the relative links inside the moved file.
    const MoveMap note_to_archive{{"notes/a.md", "archive/a.md"}};
    // Changes the stem within one folder. Relative links inside the moved file therefore stay as
    // they are, while links to it take the new name in their own style, with or without the
    // extension or "./".
    const MoveMap a_to_c{{"notes/a.md", "notes/c.md"}};
    // The capital in Plan.md shows that wiki names match regardless of ASCII case. The new name
    // follows the first letter of the link: [[plan]] becomes [[done]] and [[Plan]] becomes
    // [[Done]].
    const MoveMap plan_to_done{{"notes/Plan.md", "notes/done.md"}};
    // Each row keeps the style of the link and changes just its target. For a file moved from
    // notes/a.md to archive/a.md, "b.md" means notes/b.md, which from archive/ is "../notes/b.md".
    // Characters that would end or split a plain destination are encoded: a space becomes %20, "#"
    // becomes %23 and a lone "(" becomes %28, while angle brackets let the space stand. Wiki links
    // have no such encoding, so a new name holding "]" or "#" leaves the link untouched.
    const std::vector<Case> cases = {
        {"anchor kept", "index.md", "index.md", "[A](notes/a.md#top)\n", note_to_archive,
         "[A](archive/a.md#top)\n"},
        {"inside the moved file", "notes/a.md", "archive/a.md", "[B](b.md)\n", note_to_archive,
         "[B](../notes/b.md)\n"},
        {"without extension", "index.md", "index.md", "[A](notes/a)\n", a_to_c, "[A](notes/c)\n"},
        {"dot slash kept", "notes/x.md", "notes/x.md", "[A](./a.md)\n", a_to_c, "[A](./c.md)\n"},
        {"no dot slash before ..", "notes/x.md", "notes/x.md", "[A](./a.md)\n",
         MoveMap{{"notes/a.md", "z/a.md"}}, "[A](../z/a.md)\n"},
        {"unaffected link", "index.md", "index.md", "[B](notes/b.md)\n", note_to_archive,
         "[B](notes/b.md)\n"},
        {"same folder stays", "notes/a.md", "notes/c.md", "[B](b.md)\n", a_to_c, "[B](b.md)\n"},
        {"title kept", "index.md", "index.md", "[A](notes/a.md \"The (a)\")\n", note_to_archive,
         "[A](archive/a.md \"The (a)\")\n"},
        {"single-quoted title kept", "index.md", "index.md", "[A](notes/a.md 'T')\n",
         note_to_archive, "[A](archive/a.md 'T')\n"},
        {"angle brackets kept", "index.md", "index.md", "[A](<notes/a.md> \"T\")\n",
         note_to_archive, "[A](<archive/a.md> \"T\")\n"},
        {"space in angle brackets", "index.md", "index.md", "[A](<notes/a.md>)\n",
         MoveMap{{"notes/a.md", "My Notes/a b.md"}}, "[A](<My Notes/a b.md>)\n"},
        {"space percent-encoded", "index.md", "index.md", "[A](notes/a.md)\n",
         MoveMap{{"notes/a.md", "My Notes/a b.md"}}, "[A](My%20Notes/a%20b.md)\n"},
        {"encoded destination unchanged", "notes/x.md", "archive/x.md", "[A](../My%20Notes/a.md)\n",
         MoveMap{{"notes/x.md", "archive/x.md"}}, "[A](../My%20Notes/a.md)\n"},
        {"encoded anchor kept", "index.md", "index.md", "[A](notes/a.md#My%20Part)\n",
         note_to_archive, "[A](archive/a.md#My%20Part)\n"},
        {"hash in a name encoded", "index.md", "index.md", "[A](notes/a.md)\n",
         MoveMap{{"notes/a.md", "c#/a.md"}}, "[A](c%23/a.md)\n"},
        {"unbalanced paren encoded", "index.md", "index.md", "[A](notes/a.md)\n",
         MoveMap{{"notes/a.md", "x(/a.md"}}, "[A](x%28/a.md)\n"},
        {"reference link: definition rewritten, label kept", "index.md", "index.md",
         "See [the note][ref] and [ref].\n\n[ref]: notes/a.md \"T\"\n", note_to_archive,
         "See [the note][ref] and [ref].\n\n[ref]: archive/a.md \"T\"\n"},
        {"collapsed reference whose label is the path", "index.md", "index.md",
         "[notes/a.md][]\n\n[notes/a.md]: <notes/a.md>\n", note_to_archive,
         "[notes/a.md][]\n\n[notes/a.md]: <archive/a.md>\n"},
        // A destination reads as the parser reads it: escapes and character
        // references resolved, the anchor from the "#" the parser reads.
        {"escaped destination", "index.md", "index.md", "[A](notes/a\\.md#top)\n", note_to_archive,
         "[A](archive/a.md#top)\n"},
        {"character reference in a destination", "index.md", "index.md",
         "[A](notes&#47;a&#46;md) [B](<notes/a&period;md> \"T\")\n", note_to_archive,
         "[A](archive/a.md) [B](<archive/a.md> \"T\")\n"},
        {"anchor from a reference or an escape", "index.md", "index.md",
         "[A](notes/a.md&#35;top) [B](notes/a.md\\#top)\n", note_to_archive,
         "[A](archive/a.md&#35;top) [B](archive/a.md\\#top)\n"},
        {"title holding ](", "index.md", "index.md", "[A](notes/a.md \"x](y\")\n", note_to_archive,
         "[A](archive/a.md \"x](y\")\n"},
        {"code is no link", "index.md", "index.md", "`[A](notes/a.md)`\n", note_to_archive,
         "`[A](notes/a.md)`\n"},
        {"wiki bare name", "index.md", "index.md", "[[plan]] [[Plan]] [[plan#Next]]\n",
         plan_to_done, "[[done]] [[Done]] [[done#Next]]\n"},
        {"wiki path styles", "index.md", "index.md", "[[notes/plan]] [[notes/plan.md|x]]\n",
         plan_to_done, "[[notes/done]] [[notes/done.md|x]]\n"},
        {"wiki same stem stays", "index.md", "index.md", "[[note]] [[a/note]]\n",
         MoveMap{{"a/note.md", "b/note.md"}}, "[[note]] [[b/note]]\n"},
        {"wiki unknown target", "index.md", "index.md", "[[other]] [[x/other.md]]\n", plan_to_done,
         "[[other]] [[x/other.md]]\n"},
        {"wiki capital from non-ASCII", "index.md", "index.md", "[[Émile]]\n",
         MoveMap{{"émile.md", "ßig.md"}}, "[[SSig]]\n"},
        {"wiki name not writable", "index.md", "index.md", "[[plan]]\n",
         MoveMap{{"notes/plan.md", "notes/a]b.md"}}, "[[plan]]\n"},
        {"wiki name with a hash", "index.md", "index.md", "[[plan]]\n",
         MoveMap{{"notes/plan.md", "notes/c#.md"}}, "[[plan]]\n"},
        {"encoded hash read back as part of the name", "index.md", "index.md",
         "[A](c%23/a.md#part)\n", MoveMap{{"c#/a.md", "d/a.md"}}, "[A](d/a.md#part)\n"},
        {"root-absolute link stays root-absolute", "x/index.md", "x/index.md",
         "[A](/notes/a.md#top) [A](/notes/a)\n", note_to_archive,
         "[A](/archive/a.md#top) [A](/archive/a)\n"},
        {"root-absolute link of a moved file stays", "notes/a.md", "archive/a.md",
         "[B](/notes/b.md) [C](c.md)\n", note_to_archive, "[B](/notes/b.md) [C](../notes/c.md)\n"},
        {"images of the moved file follow it", "notes/a.md", "archive/deep/a.md",
         "![d](img/x.svg) ![r][logo] ![web](https://a.b/x.png)\n\n[logo]: ../logo.png\n",
         MoveMap{{"notes/a.md", "archive/deep/a.md"}},
         "![d](../../notes/img/x.svg) ![r][logo] ![web](https://a.b/x.png)\n\n"
         "[logo]: ../../logo.png\n"},
        {"images naming a moved file follow it", "index.md", "index.md",
         "![d](notes/a.md) ![p](<notes/a.md> \"T\")\n", note_to_archive,
         "![d](archive/a.md) ![p](<archive/a.md> \"T\")\n"},
        {"moved image", "index.md", "index.md", "![d](img/x.svg)\n",
         MoveMap{{"img/x.svg", "media/x y.svg"}}, "![d](media/x%20y.svg)\n"},
    };
    // A mismatch is reported with the row's name and the remaining rows still run.
    for (const auto& c : cases) {
        EXPECT_EQ(rewritten(c), c.expected) << c.name;
    }
}

// Candidates are the old paths, the keys of the map, so a result never shows the new location.
TEST(Rewrite, WikiCandidatesPreferFolderThenShorter) {
    const MoveMap docs{{"docs/note.md", "archive/docs/note.md"},
                       {"docs/x/note.md", "archive/docs/x/note.md"},
                       {"docs/a/note.md", "archive/docs/a/note.md"}};
    // All three files have the stem "note", and the one in the linking file's own folder, docs/,
    // wins.
    EXPECT_EQ(resolve_wiki_path("docs/index.md", "note", docs), "docs/note.md");
    const MoveMap deeper{{"docs/ab/note.md", "z/ab/note.md"}, {"docs/a/note.md", "z/a/note.md"}};
    // Neither candidate lies in the folder of index.md, so length decides: docs/a/note.md is one
    // character shorter than docs/ab/note.md.
    EXPECT_EQ(resolve_wiki_path("index.md", "note", deeper), "docs/a/note.md");
    // Outer spaces and the leading slash are dropped, and a name with folders picks the file at
    // that path although a shorter candidate exists.
    EXPECT_EQ(resolve_wiki_path("index.md", "  /docs/ab/note ", deeper), "docs/ab/note.md");
    EXPECT_EQ(resolve_wiki_path("index.md", "nothing", deeper), std::nullopt);
    EXPECT_TRUE(stem_matches("plan", "notes/PLAN.md"));
    EXPECT_FALSE(stem_matches("élan", "notes/Élan.md")); // non-ASCII case is not folded
}

TEST(Rewrite, ReplacementsAscendingAndSharedDefinitionsOnce) {
    const MoveMap moves{{"a.md", "b/a.md"}};
    auto list = replacements_for_file("x.md", "x.md", "[1](a.md) [[a]] [2](a.md#h)\n", moves);
    ASSERT_EQ(list.size(), 2u); // "[[a]]" keeps naming the file by its stem
    // Ranges are half-open byte offsets. "[1](" takes bytes 0 to 3, so "a.md" is 4 to 8. The
    // second destination starts at 20 and its range runs to 26, covering "#h", which is why the
    // anchor is repeated in the new text.
    EXPECT_EQ(list[0], (TextReplacement{4, 8, "b/a.md"}));
    EXPECT_EQ(list[1], (TextReplacement{20, 26, "b/a.md#h"}));
    // Three references share one definition, and the path stands in the text once, so a single
    // replacement changes them all.
    auto shared = replacements_for_file("x.md", "x.md", "[r] [s][r] [r][]\n\n[r]: a.md\n", moves);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].text, "b/a.md");
}

// The extension matches in any case and the rest keeps its spelling. A name that is nothing but
// the extension becomes empty, and other file types are left whole.
TEST(Rewrite, StripMarkdownExtension) {
    EXPECT_EQ(strip_markdown_extension("notes/A.MD"), "notes/A");
    EXPECT_EQ(strip_markdown_extension("a.qmd"), "a");
    EXPECT_EQ(strip_markdown_extension(".md"), "");
    EXPECT_EQ(strip_markdown_extension("a.png"), "a.png");
}

TEST(Rewrite, ApplyReplacements) {
    EXPECT_EQ(apply_replacements("abc", {}), "abc");
    // The second range ends at 9 in a text of 3 bytes, so it is skipped while the first still
    // applies.
    EXPECT_EQ(apply_replacements("abc", {{1, 2, "X"}, {2, 9, "Y"}}), "aXc");
    EXPECT_EQ(apply_replacements("aé", {{2, 3, "X"}}), "aé"); // inside a character
    // The list need not be sorted: the later range comes first here and both land in the right
    // place.
    EXPECT_EQ(apply_replacements("abcd", {{3, 4, "D"}, {0, 1, "A"}}), "AbcD");
    // Lengths that change, ranges that touch, an insertion at the end and
    // an empty text are made in one pass; ranges that meet or share a start
    // are made one by one from the last, as before.
    struct Case {
        std::string text;
        std::vector<TextReplacement> replacements;
        std::string expected;
    };
    // Where ranges meet, the highest start goes first and equal starts keep their list order. In
    // "abcd", replacing 2 to 4 gives "abZ", then 1 to 3 gives "aXY". In "abc", inserting "+" at 1
    // gives "a+bc", and replacing 1 to 2 then overwrites the "+" to give "aBbc"; listed the other
    // way round, the result is "a+Bc". The last row's expected text is split in two because "c" is
    // a hex digit and would otherwise join the \x80 escape.
    const std::vector<Case> cases{
        {"a.md b.md c.md",
         {{0, 4, "xx.md"}, {5, 9, "y.md"}, {10, 14, "zzz.md"}},
         "xx.md y.md zzz.md"},
        {"abcd", {{2, 4, "CD"}, {0, 2, "long"}}, "longCD"},
        {"abc", {{3, 3, "!"}, {1, 3, ""}}, "a!"},
        {"abcd", {{1, 3, "XY"}, {2, 4, "Z"}}, "aXY"},
        {"abc", {{1, 1, "+"}, {1, 2, "B"}}, "aBbc"},
        {"abc", {{1, 2, "B"}, {1, 1, "+"}}, "a+Bc"},
        {"aé", {{0, 1, "b"}, {2, 3, "X"}}, "bé"},
        {"ab",
         {{0, 1, "\x80"}, {1, 2, "c"}},
         "\x80"
         "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_replacements(c.text, c.replacements), c.expected) << c.text;
    }
}

} // namespace
} // namespace quillet::index::refactor
