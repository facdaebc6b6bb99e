/*
 * Listing one folder of the workspace is tested here, starting with two helpers on plain strings:
 * the order of names and the form of the folder argument. The list_children() tests then show the
 * same rules on a real temporary folder, together with the filters for documents, hidden names and
 * ignore files. A listing goes one level deep and puts folders first. A folder that is missing or
 * outside the workspace gives an IndexError instead of an empty list.
 */
#include "index/index.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/workspace_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::index::refactor {
namespace {

using ::testing::ElementsAre;
using workspace::testing::TempWorkspace;
namespace fs = std::filesystem;

TEST(NaturalCmp, Table) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    };
    // Letters compare without case first, so "apple" comes before "Banana"; case only breaks a
    // tie, with "A" before "a". Runs of digits compare as numbers, which puts "x9" before "x10".
    // Equal does not mean identical: "x010" equals "x10", and so do two 25-digit runs that differ
    // in their last digit.
    const Case cases[] = {
        {"a", "B", std::strong_ordering::less},
        {"A", "a", std::strong_ordering::less},
        {"Apple", "apple", std::strong_ordering::less},
        {"apple", "Banana", std::strong_ordering::less},
        {"x9", "x10", std::strong_ordering::less},
        {"x010", "x10", std::strong_ordering::equal},
        {"abc", "abcd", std::strong_ordering::less},
        {"", "", std::strong_ordering::equal},
        {"b", "", std::strong_ordering::greater},
        {"1234567890123456789012345", "1234567890123456789012346", std::strong_ordering::equal},
        {"file2.md", "file10.md", std::strong_ordering::less},
        {"\xC3\xA9", "f", std::strong_ordering::greater}, // by code point beyond ASCII
        {"a1b", "a1a", std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(natural_cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(NormalizeRelPath, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // White space at the ends is trimmed, including the Unicode space E2 80 83, backslashes become
    // slashes, and leading "./" parts and outer slashes go. "/." yields ".", as a dot left behind
    // by the slash is not removed again. ".." is kept, so the result may still point out of the
    // workspace and the caller has to check that.
    const Case cases[] = {
        {"", ""},
        {".", ""},
        {"./", ""},
        {"/", ""},
        {"  \t ", ""},
        {"././a", "a"},
        {"./notes/", "notes"},
        {"\\notes\\", "notes"},
        {"/.", "."},
        {"a\\b", "a/b"},
        {"\xE2\x80\x83x\n", "x"},
        {"//a//", "a"},
        {"../x", "../x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_rel_path(c.in), c.out) << '"' << c.in << '"';
    }
}

using ListChildren = TempWorkspace;

// Folders get a "/" so that one list of strings checks both the order and the kind of the entries.
std::vector<std::string> names(const std::vector<TreeEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.name + (e.is_dir ? "/" : ""));
    }
    return out;
}

TEST_F(ListChildren, FoldersFirstInNaturalOrder) {
    file("file10.md");
    file("file2.md");
    file("File1.md");
    file("zeta/inner.md");
    file("Alpha/x.md");
    file("image.png");
    file(".hidden.md");
    auto result = list_children(root_, "", false);
    ASSERT_TRUE(result);
    EXPECT_THAT(names(*result),
                ElementsAre("Alpha/", "zeta/", "File1.md", "file2.md", "file10.md"));
    // The fields are the name, the path from the root and the folder flag. At the top level the
    // first two are the same.
    EXPECT_EQ((*result)[1], (TreeEntry{"zeta", "zeta", true}));
}

TEST_F(ListChildren, FolderArgumentForms) {
    file("notes/a.md");
    file("notes/sub/b.md");
    file("top.md");
    for (const char* root_form : {"", ".", "./", "/", "  "}) {
        auto r = list_children(root_, root_form, false);
        ASSERT_TRUE(r) << root_form;
        EXPECT_THAT(names(*r), ElementsAre("notes/", "top.md")) << root_form;
    }
    for (const char* notes_form : {"notes", "./notes/", "\\notes\\"}) {
        auto r = list_children(root_, notes_form, false);
        ASSERT_TRUE(r) << notes_form;
        // Paths are given from the workspace root and not from the listed folder, hence
        // "notes/sub" beside the name "sub".
        EXPECT_THAT(*r, ElementsAre(TreeEntry{"sub", "notes/sub", true},
                                    TreeEntry{"a.md", "notes/a.md", false}));
    }
}

TEST_F(ListChildren, Refusals) {
    file("a.md");
    auto missing = list_children(root_, "missing", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              IndexError(IndexError::Message{"not a directory: " + (root_ / "missing").string()}));
    EXPECT_FALSE(list_children(root_, "a.md", false));

    // Never outside the workspace: neither by ".." nor through a linked folder.
    file("../elsewhere/secret.md");
    fs::create_directory_symlink(base_ / "elsewhere", root_ / "portal");
    // "a/../../elsewhere" is refused as outside although there is no folder "a", so this error
    // takes precedence over the one for a missing folder. "portal" is inside by its name, and only
    // following the link shows where it leads.
    for (const char* outside : {"..", "../elsewhere", "a/../../elsewhere", "portal"}) {
        auto r = list_children(root_, outside, false);
        ASSERT_FALSE(r) << outside;
        ASSERT_TRUE(r.error().is<IndexError::Message>());
        EXPECT_THAT(r.error().as<IndexError::Message>().message,
                    ::testing::StartsWith("folder is outside the workspace: "));
    }
}

TEST_F(ListChildren, LinksAreListedByTheirOwnName) {
    auto target = file("real.md");
    dir("folder");
    fs::create_symlink(target, root_ / "link.md");
    fs::create_directory_symlink(root_ / "folder", root_ / "dirlink");
    // The target of a link is not considered: "dirlink.md" is listed as a file because of its
    // name, although it leads to a folder, and "dirlink" is left out.
    fs::create_directory_symlink(root_ / "folder", root_ / "dirlink.md");
    auto result = list_children(root_, "", false);
    ASSERT_TRUE(result);
    EXPECT_THAT(names(*result), ElementsAre("folder/", "dirlink.md", "link.md", "real.md"));
}

// Unlike walk(), which needs git_init() before ".gitignore" counts, a listing applies it in a
// plain folder.
TEST_F(ListChildren, GitRulesApplyEvenWithoutARepository) {
    file(".gitignore", "private.md\n");
    file("private.md");
    file("open.md");
    EXPECT_THAT(names(*list_children(root_, "", false)), ElementsAre("open.md"));
}

TEST_F(ListChildren, ParentIgnoreFilesApplyToSubfolders) {
    // The slash in the middle ties this pattern to root_. Listing "notes" must therefore read the
    // ignore files above it and match the path from there.
    file(".gitignore", "notes/hidden.md\n");
    file("notes/hidden.md");
    file("notes/shown.md");
    EXPECT_THAT(names(*list_children(root_, "notes", false)), ElementsAre("shown.md"));
}

TEST_F(ListChildren, ExperimentalFormats) {
    file("page.mdx");
    file("a.md");
    EXPECT_THAT(names(*list_children(root_, "", false)), ElementsAre("a.md"));
    EXPECT_THAT(names(*list_children(root_, "", true)), ElementsAre("a.md", "page.mdx"));
}

TEST_F(ListChildren, ThroughAnOpenIndex) {
    file("page.mdx");
    file("a.md");
    auto index = Index::open(root_, true);
    ASSERT_TRUE(index);
    // This overload takes no flag. "page.mdx" appears because the index was opened with
    // experimental formats on.
    auto result = list_children(**index, "");
    ASSERT_TRUE(result);
    // The index's own ".Quillet" folder is hidden like every name beginning with ".".
    EXPECT_THAT(names(*result), ElementsAre("a.md", "page.mdx"));
}

} // namespace
} // namespace quillet::index::refactor
