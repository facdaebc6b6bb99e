/*
 * Document discovery is tested from plain values up to real folders: first the name check and the
 * timestamp conversion, then walk() over a temporary tree, then classify() on a given list of
 * paths. The tests lay out files, links and ignore rules on disk before the call, since both
 * functions judge what they find there. Both report documents as Candidate values with a path
 * relative to the root. classify() also returns removals, and a path may land in neither list.
 */
#include "index/workspace/discovery.h"
#include "index/workspace/workspace_fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillet::index::workspace {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempWorkspace;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// The last extension decides, in any letter case, so "notes.md.bak" fails on "bak". A name that is
// nothing but an extension, such as ".md", does not count, while a trailing slash is ignored:
// "a.md/" passes. Turning the experimental flag on only adds "mdx" and "qmd"; the other rows give
// the same answer under both flags.
TEST(IsMarkdown, ExtensionTable) {
    struct Case {
        const char* path;
        bool plain;
        bool experimental;
    };
    const Case cases[] = {
        {"Notes.MD", true, true},
        {"a.Markdown", true, true},
        {"dir/b.TXT", true, true},
        {"x.mdown", true, true},
        {"x.mkd", true, true},
        {"x.mkdn", true, true},
        {"README", false, false},
        {"notes.md.bak", false, false},
        {"notes.", false, false},
        {".md", false, false},
        {"dir/.md", false, false},
        {"a.b/README", false, false},
        {"page.mdx", false, true},
        {"doc.QMD", false, true},
        {"x.m\xC3\xA9", false, false},
        {"x.\xFF"
         "md",
         false, false},
        {"..", false, false},
        {"a.md/", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_markdown(std::string_view(c.path), false), c.plain) << c.path;
        EXPECT_EQ(is_markdown(std::string_view(c.path), true), c.experimental) << c.path;
    }
}

TEST(ToMillis, TruncatesAndClampsBefore1970) {
    // 1 s gives 1000 and 999'999'999 ns gives 999 whole milliseconds. The rest is dropped, as
    // rounding would give 2000.
    EXPECT_EQ(to_millis(1, 999'999'999), 1999);
    EXPECT_EQ(to_millis(0, 1'500'000), 1);
    // Nanoseconds count forward from the second even before 1970, so this is -1000 + 999 = -1 ms,
    // which is clamped to 0.
    EXPECT_EQ(to_millis(-1, 999'000'000), 0);
}

using Walk = TempWorkspace;

// Keeps the order of its input. Tests on walk() that expect several files therefore compare
// without order, while those on classify() can rely on it.
std::vector<std::string> rel_paths(const std::vector<Candidate>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) {
        out.push_back(c.relative_path);
    }
    return out;
}

TEST_F(Walk, FindsDocumentsWithStamps) {
    auto a = file("a.md", "hello");
    file("sub/deeper/b.markdown");
    file("sub/c.txt");
    file("image.png");
    file("README");
    file(".hidden.md");
    file(".cache/inside.md");
    // walk() neither enters a linked folder nor reports a linked file. If it did,
    // "linked-dir/c.txt" and "link.md" would show up as second copies of documents already found.
    fs::create_directory_symlink(root_ / "sub", root_ / "linked-dir");
    fs::create_symlink(a, root_ / "link.md");
    dir("empty.md"); // a folder with a document's name

    auto result = walk(root_, false);
    ASSERT_TRUE(result);
    EXPECT_THAT(rel_paths(*result),
                UnorderedElementsAre("a.md", "sub/deeper/b.markdown", "sub/c.txt"));
    auto it = std::find_if(result->begin(), result->end(),
                           [](const Candidate& c) { return c.relative_path == "a.md"; });
    ASSERT_NE(it, result->end());
    EXPECT_EQ(it->absolute_path, a);
    EXPECT_EQ(it->size, 5u);
    // The expected time is read back from the file itself, then cut to milliseconds in the same
    // way as to_millis() does.
    struct stat st {};
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_EQ(it->mtime, st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

TEST_F(Walk, ExperimentalFormatsFollowTheFlag) {
    file("page.mdx");
    file("doc.qmd");
    file("a.md");
    EXPECT_THAT(rel_paths(*walk(root_, false)), ElementsAre("a.md"));
    EXPECT_THAT(rel_paths(*walk(root_, true)), UnorderedElementsAre("a.md", "page.mdx", "doc.qmd"));
}

TEST_F(Walk, ModificationTimeBefore1970IsZero) {
    auto p = file("old.md");
    // The two entries are the access and the modification time, both set to one day (86400 s)
    // before 1970. Unclamped, the result would be -86400000.
    struct timespec times[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    auto result = walk(root_, false);
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].mtime, 0);
}

TEST_F(Walk, GitRulesApplyOnlyInsideAGitWorkingTree) {
    file(".gitignore", "private.md\n");
    file(".ignore", "scratch/\n");
    file("private.md");
    file("scratch/s.md");
    file("keep.md");
    // "scratch/s.md" is missing from both results because ".ignore" counts with or without a
    // repository. Only "private.md" changes between the two walks, which ties ".gitignore" to
    // git_init().
    EXPECT_THAT(rel_paths(*walk(root_, false)), UnorderedElementsAre("keep.md", "private.md"));

    git_init(root_);
    EXPECT_THAT(rel_paths(*walk(root_, false)), ElementsAre("keep.md"));
}

TEST_F(Walk, GitIgnorePrecedence) {
    git_init(root_);
    // Order matters within a file: "!important.txt" has to follow "*.txt" to win over it.
    file(".gitignore", "*.txt\nlogs/\n!important.txt\n");
    file("notes/.gitignore", "!*.txt\ndraft-*.md\n");
    file(".git/info/exclude", "excluded.md\n");
    global_excludes("global.md\n");
    file(".ignore", "!over.md\n");
    file("a.txt");
    file("important.txt");
    file("notes/b.txt"); // re-included by the deeper file
    file("notes/draft-1.md");
    file("logs/l.md"); // folder excluded: never entered
    file("excluded.md");
    file("global.md");
    file("over.md"); // .ignore beats the global rule below
    global_excludes("global.md\nover.md\n");
    file("keep.md");
    // One file survives for each reason: "important.txt" by a later line, "notes/b.txt" by a
    // deeper file, "over.md" by ".ignore", and "keep.md" because no rule names it.
    EXPECT_THAT(rel_paths(*walk(root_, false)),
                UnorderedElementsAre("important.txt", "notes/b.txt", "over.md", "keep.md"));
}

TEST_F(Walk, GlobalExcludesFromGitConfig) {
    git_init(root_);
    fs::create_directories(home_);
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before walk() reads it. The "~" in the setting has to resolve to home_ for the
    // "*.txt" rule to be found.
    std::ofstream(home_ / ".gitconfig")
        << "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-ignore\n";
    std::ofstream(home_ / "my-ignore") << "*.txt\n";
    file("a.txt");
    file("a.md");
    EXPECT_THAT(rel_paths(*walk(root_, false)), ElementsAre("a.md"));
}

TEST_F(Walk, IgnoreFilesAboveTheRootApply) {
    // The workspace is a folder inside a repository.
    git_init(base_);
    // Patterns are relative to the folder that holds the ignore file, not to the workspace.
    // "ws/drafts/" is therefore written from base_ and matches the "drafts" folder of root_.
    std::ofstream(base_ / ".gitignore") << "ws/drafts/\n*.tmp.md\n";
    file("drafts/d.md");
    file("x.tmp.md");
    file("kept.md");
    EXPECT_THAT(rel_paths(*walk(root_, false)), ElementsAre("kept.md"));
}

TEST_F(Walk, UnreadableFolderIsSkipped) {
    file("a.md");
    file("locked/b.md");
    ::chmod((root_ / "locked").c_str(), 0);
    // Keep the result and restore the permissions before asserting. A failed ASSERT leaves the
    // test at once, and the folder would stay locked when the temporary tree is cleaned up.
    auto result = walk(root_, false);
    ::chmod((root_ / "locked").c_str(), 0755);
    ASSERT_TRUE(result);
    // Root can read a folder whatever its mode bits say, so "locked/b.md" may be listed then and
    // only the success of the walk is checked.
    if (::geteuid() != 0) {
        EXPECT_THAT(rel_paths(*result), ElementsAre("a.md"));
    }
}

using Classify = TempWorkspace;

TEST_F(Classify, SortsPathsIntoCandidatesAndRemovals) {
    auto a = file("a.md", "abc");
    file("sub/b.md");
    dir("folder.md");
    fs::create_symlink(a, root_ / "link.md");
    auto outside = file("../outside.md");
    fs::create_symlink(outside, root_ / "escape.md");
    // "up" points to the parent of the root, so "up/outside.md" looks like a path inside the
    // workspace but leads to the file outside it.
    fs::create_directory_symlink(base_, root_ / "up");
    file(".cache/c.md");
    file("plain.png");

    std::vector<fs::path> input = {
        root_ / "gone.md",       // missing: removal
        root_ / "folder.md",     // not a regular file: removal
        a,                       // candidate
        base_ / "outside.md",    // outside the root: nothing
        root_ / "sub/../a.md",   // ".." component: nothing
        root_ / ".cache/c.md",   // hidden folder: nothing
        root_ / "plain.png",     // no document: nothing
        root_ / "link.md",       // link to a file in the workspace: candidate
        root_ / "escape.md",     // link leaving the workspace: removal
        root_ / "up/outside.md", // through a linked folder outside: removal
        root_ / "sub/b.md",      // candidate
    };
    // A removal needs a path that lies under the root as written and has a document's name, but no
    // longer leads to a usable file in the workspace. Paths that could never have been documents
    // here, such as "plain.png" or the one in ".cache", give nothing. Both lists keep the order of
    // the input.
    Classified result = classify(root_, input, false);
    ASSERT_EQ(result.candidates.size(), 3u);
    EXPECT_EQ(result.candidates[0].relative_path, "a.md");
    EXPECT_EQ(result.candidates[0].absolute_path, a);
    EXPECT_EQ(result.candidates[0].size, 3u);
    EXPECT_EQ(result.candidates[1].relative_path, "link.md");
    // The link keeps its own path and is not replaced by its target, so "a.md" and "link.md" are
    // two candidates. This differs from walk(), which leaves links out.
    EXPECT_EQ(result.candidates[1].absolute_path, root_ / "link.md");
    EXPECT_EQ(result.candidates[2].relative_path, "sub/b.md");
    EXPECT_THAT(result.removals, ElementsAre("gone.md", "folder.md", "escape.md", "up/outside.md"));
}

TEST_F(Classify, ExperimentalFormatsFollowTheFlag) {
    auto mdx = file("page.mdx");
    EXPECT_TRUE(classify(root_, {mdx}, false).candidates.empty());
    EXPECT_EQ(classify(root_, {mdx}, true).candidates.size(), 1u);
}

TEST_F(Classify, ComparesWithTheRootAsGiven) {
    file("a.md");
    fs::create_directory_symlink(root_, base_ / "alias");
    // The alias leads to the very file in root_, yet the path does not begin with root_ as
    // written, and the relative path does not either. Neither is resolved first, and neither may
    // cause a removal.
    Classified result = classify(root_, {base_ / "alias/a.md", fs::path("ws/a.md")}, false);
    EXPECT_THAT(result.candidates, IsEmpty());
    EXPECT_THAT(result.removals, IsEmpty());
}

TEST_F(Classify, HonoursIgnoreRulesInsideAGitWorkingTree) {
    git_init(root_);
    file(".gitignore", "private.md\nsecret/\n");
    auto priv = file("private.md");
    auto deep = file("secret/notes/deep.md");
    auto open = file("open.md");
    Classified result = classify(root_, {priv, deep, open}, false);
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].relative_path, "open.md");
    // An ignored file is reported as a removal even though it exists on disk. "deep.md" is caught
    // by the rule for "secret/", two folders up, so the parents of a single given path have to be
    // checked too.
    EXPECT_THAT(result.removals, ElementsAre("private.md", "secret/notes/deep.md"));
}

TEST_F(Classify, NonUtf8NamesBecomeReplacementCharacters) {
    // The byte E9 would have to be followed by continuation bytes in UTF-8, but "." follows, so
    // this one byte becomes U+FFFD (EF BF BD). walk() and classify() must produce the same string,
    // or one file would be known under two names.
    auto p = file("caf\xE9.md");
    Classified result = classify(root_, {p}, false);
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_EQ(result.candidates[0].relative_path, "caf\xEF\xBF\xBD.md");
    auto walked = walk(root_, false);
    ASSERT_EQ(walked->size(), 1u);
    EXPECT_EQ((*walked)[0].relative_path, "caf\xEF\xBF\xBD.md");
}

} // namespace
} // namespace quillet::index::workspace
