/*
 * Checks how a rename is planned, from cleaning and refusing paths, through mapping paths and
 * building previews, to the complete plan for a file or a folder. The plan tests write a small
 * workspace, index it and ask plan_rename for the moves, the text edits, and the files that could
 * not be read or whose wiki links cannot take the new name. Nothing is applied here, so the files
 * on disk stay as written and one test can make several plans in a row. Edits come in path order,
 * which the checks by position rely on.
 */
#include "index/refactor/plan.h"
#include "index/refactor/rename_fixture.h"
#include "index/workspace/file_tree.h"

#include <gtest/gtest.h>

namespace quillet::index::refactor {
namespace {

using namespace std::string_view_literals;

using testing::RenameWorkspace;

// Refusals of a path carry their text alone; database failures keep their case.
std::string message_of(const IndexError& e) {
    // Taking the bare text drops the "io error: " prefix that to_string() puts in front, as the
    // check of the NUL path below shows.
    return e.is<IndexError::Io>() ? e.as<IndexError::Io>().error.text() : e.to_string();
}

TEST(RenamePaths, Normalisation) {
    EXPECT_EQ(normalize_rel_path("  ./notes/a.md "), "notes/a.md");
    EXPECT_EQ(normalize_rel_path("notes\\a.md"), "notes/a.md");
    EXPECT_EQ(normalize_rel_path("./"), "");
    // The leading slash is dropped but the dot stays. The result is not empty, yet it is still
    // refused as a plan path by the next test.
    EXPECT_EQ(normalize_rel_path("/."), ".");
}

TEST(RenamePaths, PlanPathsStayInsideTheWorkspace) {
    EXPECT_TRUE(check_plan_path("notes/a.md").has_value());
    // The sv suffix keeps the length of each literal, so the NUL path arrives whole instead of
    // ending at "nul". "a/./b.md" and "a//b.md" do not leave the workspace but are refused too, so
    // that a plan path has one spelling.
    for (std::string_view bad : {"../x.md"sv, "notes/../../x.md"sv, "/etc/passwd"sv, "a/./b.md"sv,
                                 "a//b.md"sv, "."sv, ""sv, "nul\0x.md"sv}) {
        EXPECT_FALSE(check_plan_path(bad).has_value()) << bad;
    }
    EXPECT_EQ(message_of(check_plan_path("../x.md").error()),
              "path outside the workspace: ../x.md");
    EXPECT_EQ(check_plan_path("nul\0x.md"sv).error().to_string(),
              "io error: path holds a NUL byte: nul\\0x.md");
}

TEST(RenamePaths, MapThroughMoves) {
    // Both moves fit notes/sub/x.md, and the first in the list wins, so the second is never
    // reached. The mapping replaces the folder and keeps the rest: "notes/sub/x.md" becomes
    // "archive" plus "/sub/x.md".
    const std::vector<PathMove> moves{{"notes", "archive"}, {"notes/sub/x.md", "never.md"}};
    EXPECT_EQ(map_path_through_moves("notes/sub/x.md", moves), "archive/sub/x.md");
    // The name starts with the same letters, but a folder matches only when a slash follows or the
    // path ends there.
    EXPECT_EQ(map_path_through_moves("notesx.md", moves), "notesx.md");
    EXPECT_EQ(map_path_through_moves("notes", moves), "archive");
}

TEST(RenamePreview, LinesAndTies) {
    using K = DiffLineKind;
    // Lines are compared without their endings, so "a\r\n" and "a\n" count as equal and a change
    // of line ending does not show.
    EXPECT_EQ(*preview_lines("a\r\nb\n", "a\nc\n"),
              (std::vector<DiffLine>{{K::Equal, "a"}, {K::Delete, "b"}, {K::Insert, "c"}}));
    EXPECT_EQ(*preview_lines("", ""), std::vector<DiffLine>{});
    // A newline added at the end of the text is not shown as a change either.
    EXPECT_EQ(*preview_lines("x", "x\n"), (std::vector<DiffLine>{{K::Equal, "x"}}));
    // Deletion first on a tie; equal lines after the change stay in place.
    EXPECT_EQ(*preview_lines("p\nq\nz\n", "q\np\nz\n"),
              (std::vector<DiffLine>{
                  {K::Delete, "p"}, {K::Equal, "q"}, {K::Insert, "p"}, {K::Equal, "z"}}));
}

TEST(RenamePreview, LargeFilesAreBounded) {
    // 5,000 lines with one change near the top: the table after the equal
    // first line would be too large, the equal last lines are set aside.
    std::string old_text = "head\nold\n";
    std::string new_text = "head\nnew\n";
    for (int i = 0; i < 5000; ++i) {
        old_text += "line " + std::to_string(i) + "\n";
        new_text += "line " + std::to_string(i) + "\n";
    }
    auto lines = preview_lines(old_text, new_text);
    ASSERT_TRUE(lines.has_value());
    // One equal head, one deleted line, one inserted line and 5,000 equal lines make 5,003. Had
    // the texts been treated as wholly different, there would be about twice as many.
    ASSERT_EQ(lines->size(), 5003u);
    EXPECT_EQ((*lines)[1], (DiffLine{DiffLineKind::Delete, "old"}));
    EXPECT_EQ((*lines)[2], (DiffLine{DiffLineKind::Insert, "new"}));
    EXPECT_EQ(lines->back(), (DiffLine{DiffLineKind::Equal, "line 4999"}));
    // Two texts with nothing in common at either end get no preview.
    std::string a;
    std::string b;
    for (int i = 0; i < 3000; ++i) {
        a += "a" + std::to_string(i) + "\n";
        b += "b" + std::to_string(i) + "\n";
    }
    // No line is shared, so nothing can be set aside and 3,000 by 3,000 lines, nine million pairs,
    // would have to be compared. The caller gets no preview instead of a slow one.
    EXPECT_FALSE(preview_lines(a, b).has_value());
}

using Plan = RenameWorkspace;

TEST_F(Plan, RefusesBadPaths) {
    file("a.md");
    index_all();
    // "./" is not empty as typed but becomes so once normalised, and the check is made on the
    // normalised path.
    auto empty = plan_rename(*index_, "./", "b.md");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(message_of(empty.error()), "rename paths must not be empty");
    auto missing = plan_rename(*index_, "notes/a.md", "b.md");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(message_of(missing.error()), "path does not exist: notes/a.md");
    auto outside = plan_rename(*index_, "a.md", "../a.md");
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(message_of(outside.error()), "path outside the workspace: ../a.md");
    dir("docs");
    // The destination lies below the source, so the folder would have to contain itself after the
    // move.
    auto into_itself = plan_rename(*index_, "docs", "docs/sub/docs");
    ASSERT_FALSE(into_itself.has_value());
    EXPECT_EQ(message_of(into_itself.error()), "cannot move a folder into itself: docs/sub/docs");
    // A NUL would cut the name short for the system: "nul" instead of "nul\0x.md".
    auto nul = plan_rename(*index_, "a.md", "nul\0x.md"sv);
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(message_of(nul.error()), "path holds a NUL byte: nul\\0x.md");
}

TEST_F(Plan, SamePathIsANoOp) {
    file("a.md", "[x](b.md)\n");
    index_all();
    auto plan = plan_rename(*index_, "a.md", " ./a.md");
    ASSERT_TRUE(plan.has_value());
    // The typed name normalises to the old one, so the plan holds no move at all, not a move from
    // a path to itself. Applying it would then do nothing.
    EXPECT_EQ(*plan, RenamePlan{});
}

TEST_F(Plan, FileWithoutLinksGivesTheMoveAlone) {
    file("a.md", "plain\n");
    file("b.md", "[other](c.md)\n");
    index_all();
    auto plan = plan_rename(*index_, "a.md", "z/a.md");
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->moves, (std::vector<PathMove>{{"a.md", "z/a.md"}}));
    EXPECT_TRUE(plan->file_edits.empty());
}

TEST_F(Plan, FileMoveRewritesLinkingFilesAndItsOwnLinks) {
    file("index.md", "# Index\n\n[A](notes/a.md#top)\n[[a]]\n");
    file("notes/a.md", "[B](b.md)\n");
    file("notes/b.md", "b\n");
    file("notes/bad.md", "\xff [A](a.md)\n"); // not UTF-8: no edit, named
    index_all();
    auto plan = plan_rename(*index_, "notes/a.md", "archive/a.md");
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    ASSERT_EQ(plan->file_edits.size(), 2u);
    const FileEdit& index_md = plan->file_edits[0];
    EXPECT_EQ(index_md.path, "index.md");
    // Offsets count bytes from the start of the file, with the end exclusive. "# Index" and the
    // empty line take 9 bytes and "[A](" takes 4 more, so the target starts at 13, and its 14
    // bytes end at 27. "[[a]]" gets no replacement because the note keeps its name.
    EXPECT_EQ(index_md.replacements, (std::vector<TextReplacement>{{13, 27, "archive/a.md#top"}}));
    EXPECT_EQ(index_md.stamp.size, static_cast<std::int64_t>(read("index.md").size()));
    using K = DiffLineKind;
    EXPECT_EQ(index_md.preview, (std::vector<DiffLine>{{K::Equal, "# Index"},
                                                       {K::Equal, ""},
                                                       {K::Delete, "[A](notes/a.md#top)"},
                                                       {K::Insert, "[A](archive/a.md#top)"},
                                                       {K::Equal, "[[a]]"}}));
    EXPECT_EQ(plan->unreadable, std::vector<std::string>{"notes/bad.md"});
    // A document the index skipped for its encoding is named when its bytes
    // name a moved file.
    file("notes/latin.md", "caf\xE9, see a.md\n");
    // This file is not valid UTF-8 either, but it mentions only b.md, which does not move, so it
    // must not be named.
    file("notes/other.md", "\xE9t\xE9 b.md\n");
    auto unindexed = plan_rename(*index_, "notes/a.md", "archive/a.md");
    ASSERT_TRUE(unindexed.has_value()) << unindexed.error().to_string();
    EXPECT_EQ(unindexed->unreadable, (std::vector<std::string>{"notes/bad.md", "notes/latin.md"}));
    // A moved file's edit keeps its path before the move.
    EXPECT_EQ(plan->file_edits[1].path, "notes/a.md");
    // The link had no folder because both notes were neighbours. From archive it has to go up and
    // back into notes, although b.md itself stays where it is.
    EXPECT_EQ(plan->file_edits[1].replacements,
              (std::vector<TextReplacement>{{4, 8, "../notes/b.md"}}));
}

// An open document's text is what its user will save: links typed into it
// alone follow the move, and links its file holds but the text no longer
// does are left.
TEST_F(Plan, OpenTextsArePlannedInPlaceOfTheirFiles) {
    file("notes/a.md", "a\n");
    file("notes/b.md", "b\n");
    file("typed.md", "plain\n");
    file("removed.md", "[A](notes/a.md)\n");
    file("moved.md", "[A](notes/a.md)\n");
    index_all();
    // In turn: a link found only in the editor, a link that the editor's text has dropped, the
    // moved note itself with a new link, and a path outside the workspace, which is to be ignored.
    const std::vector<OpenText> open{
        {"typed.md", "plain\n\nNow [A](notes/a.md) and [[a]].\n"},
        {"removed.md", "no link now\n"},
        {"notes/a.md", "a, see [b](b.md)\n"},
        {"../outside.md", "[A](notes/a.md)\n"},
    };
    auto plan = plan_rename(*index_, "notes/a.md", "archive/a.md", open);
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    std::vector<std::string> paths;
    for (const auto& edit : plan->file_edits) {
        paths.push_back(edit.path);
    }
    // moved.md is not open, so it is planned from its file. removed.md and ../outside.md give no
    // edit.
    EXPECT_EQ(paths, (std::vector<std::string>{"moved.md", "notes/a.md", "typed.md"}));
    const FileEdit& typed = plan->file_edits[2];
    // The offsets belong to the open text. The file on disk holds just "plain" and has no such
    // positions.
    EXPECT_EQ(apply_replacements(open[0].text, typed.replacements),
              "plain\n\nNow [A](archive/a.md) and [[a]].\n");
    EXPECT_EQ(apply_replacements(open[2].text, plan->file_edits[1].replacements),
              "a, see [b](../notes/b.md)\n");
    using K = DiffLineKind;
    EXPECT_EQ(typed.preview,
              (std::vector<DiffLine>{{K::Equal, "plain"},
                                     {K::Equal, ""},
                                     {K::Delete, "Now [A](notes/a.md) and [[a]]."},
                                     {K::Insert, "Now [A](archive/a.md) and [[a]]."}}));
    // Made for the text in the editor, never for the file: no file has its stamp.
    const auto stamp = [this](const char* rel) {
        struct stat st {};
        EXPECT_EQ(::stat((root_ / rel).c_str(), &st), 0);
        return stamp_of(st);
    };
    EXPECT_NE(typed.stamp, stamp("typed.md"));
    // This edit was made from the file itself, so it carries the file's real stamp.
    EXPECT_EQ(plan->file_edits[0].stamp, stamp("moved.md"));
}

TEST_F(Plan, WikiLinksAreRewrittenOnlyWhenTheyLedToTheMovedFile) {
    // "[[ch04]]" in 2018/src/mixed.md leads to the copy in its own folder;
    // the relative link beside it leads to the moved file.
    file("2018/src/mixed.md", "[[ch04]] [r](../../src/ch04.md)\n");
    file("2018/src/ch04.md", "old copy\n");
    file("src/ch04.md", "ch04\n");
    file("src/index.md", "[[ch04]]\n");
    index_all();
    auto plan = plan_rename(*index_, "src/ch04.md", "src/ch04-basics.md");
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    ASSERT_EQ(plan->file_edits.size(), 2u);
    EXPECT_EQ(plan->file_edits[0].path, "2018/src/mixed.md");
    // "[[ch04]] " takes 9 bytes and "[r](" 4, so the range starts at 13 and covers the 17 bytes of
    // the old target. The wiki link before it has no replacement of its own.
    EXPECT_EQ(plan->file_edits[0].replacements,
              (std::vector<TextReplacement>{{13, 30, "../../src/ch04-basics.md"}}));
    EXPECT_EQ(plan->file_edits[1].path, "src/index.md");
    // The range 2 to 6 is the name between the brackets. It was written without ".md", and the new
    // one is too.
    EXPECT_EQ(plan->file_edits[1].replacements,
              (std::vector<TextReplacement>{{2, 6, "ch04-basics"}}));
}

// A new name holding "|", "]" or "#" cannot stand inside "[[" ... "]]": the
// plan names the files whose wiki links stay behind, and still rewrites
// their other links.
TEST_F(Plan, WikiLinksThatCannotHoldTheNewNameAreNamed) {
    file("notes/a.md", "a\n");
    file("index.md", "[[a]] [A](notes/a.md)\n");
    file("embeds.md", "![[a]]\n");
    file("plain.md", "[A](notes/a.md)\n");
    index_all();
    for (const char* name : {"notes/a|b.md", "notes/a]b.md", "notes/a#b.md"}) {
        auto plan = plan_rename(*index_, "notes/a.md", name);
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        EXPECT_EQ(plan->unwritable, (std::vector<std::string>{"embeds.md", "index.md"})) << name;
        // index.md and plain.md are edited for their ordinary links. embeds.md holds nothing but a
        // wiki link, so it is named as unwritable and has no edit.
        ASSERT_EQ(plan->file_edits.size(), 2u) << name;
        EXPECT_EQ(plan->file_edits[0].path, "index.md");
        EXPECT_EQ(plan->file_edits[0].replacements.size(), 1u) << name;
    }
    // A space is allowed between the brackets, so the same rename with one leaves no file behind.
    auto fine = plan_rename(*index_, "notes/a.md", "notes/a b.md");
    ASSERT_TRUE(fine.has_value());
    EXPECT_TRUE(fine->unwritable.empty());
}

TEST_F(Plan, NotesWhoseImagesAloneNameAMovedFileFollowIt) {
    file("book/ch1.md", "# One\n");
    file("book/img/x.svg", "<svg/>\n");
    file("notes/pic.md", "![x](../book/img/x.svg) ![[ch1]]\n");
    file("notes/plain.md", "![web](https://a.b/c.png)\n");
    index_all();
    auto folder = plan_rename(*index_, "book", "volume");
    ASSERT_TRUE(folder.has_value()) << folder.error().to_string();
    ASSERT_EQ(folder->file_edits.size(), 1u);
    EXPECT_EQ(folder->file_edits[0].path, "notes/pic.md");
    // The image's path goes through the renamed folder and changes. The embed names the note
    // alone, and ch1 keeps its name.
    EXPECT_EQ(apply_replacements(read("notes/pic.md"), folder->file_edits[0].replacements),
              "![x](../volume/img/x.svg) ![[ch1]]\n");
    auto note = plan_rename(*index_, "book/ch1.md", "book/first.md");
    ASSERT_TRUE(note.has_value()) << note.error().to_string();
    ASSERT_EQ(note->file_edits.size(), 1u);
    // Now it is the other way round: the embed follows the note's new name and the image path
    // stays. The first plan was not applied, so pic.md still has its original text.
    EXPECT_EQ(apply_replacements(read("notes/pic.md"), note->file_edits[0].replacements),
              "![x](../book/img/x.svg) ![[first]]\n");
}

TEST_F(Plan, FolderMoveTakesEveryFileOfTheFolder) {
    file("x.md", "x\n");
    file("docs/a.md", "[X](../x.md)\n");
    file("docs/img.png", "\x89PNG\r\n\x1A\n\xFF");
    file("docs/.hidden.md", "[X](../x.md)\n");
    file("home.md", "[A](docs/a.md) [[docs/a]]\n");
    index_all();
    // The map lists the files of the folder one by one. The hidden note is left out of it and gets
    // no edit below, although it holds a link that leads out of the folder.
    EXPECT_EQ(
        expand_move_map(root_, "docs", "archive/docs"),
        (MoveMap{{"docs/a.md", "archive/docs/a.md"}, {"docs/img.png", "archive/docs/img.png"}}));
    auto plan = plan_rename(*index_, "docs", "archive/docs");
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->moves, (std::vector<PathMove>{{"docs", "archive/docs"}}));
    ASSERT_EQ(plan->file_edits.size(), 2u);
    EXPECT_TRUE(plan->unreadable.empty()); // the image holds no links
    EXPECT_EQ(plan->file_edits[0].path, "docs/a.md");
    // The folder goes one level deeper, so "../x.md" needs another "..".
    EXPECT_EQ(plan->file_edits[0].replacements[0].text, "../../x.md");
    EXPECT_EQ(plan->file_edits[1].path, "home.md");
    // The wiki link was written with its folder, so it has to follow the move, unlike one that
    // gives the bare name.
    EXPECT_EQ(apply_replacements(read("home.md"), plan->file_edits[1].replacements),
              "[A](archive/docs/a.md) [[archive/docs/a]]\n");

    auto sibling = plan_rename(*index_, "docs", "docs2");
    ASSERT_TRUE(sibling.has_value());
    // docs2 is at the same depth as docs, so "../x.md" still leads to the same file.
    ASSERT_EQ(sibling->file_edits.size(), 1u); // docs/a.md's own link is unchanged
    EXPECT_EQ(sibling->file_edits[0].path, "home.md");
}

} // namespace
} // namespace quillet::index::refactor
