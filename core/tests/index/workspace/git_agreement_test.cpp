// The walker's ignore rules against Git's own answer on the same tree.
#include "index/workspace/walker.h"
#include "index/workspace/workspace_fixture.h"

#include <algorithm>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace quillet::index::workspace {
namespace {

using testing::TempWorkspace;
namespace fs = std::filesystem;

// Returns the command's output split at line feeds; a last piece without one is dropped. The exit
// status is not reported, and a pipe that cannot be opened gives an empty list, so callers have to
// treat an empty result as a possible failure.
std::vector<std::string> run_lines(const std::string& cmd) {
    std::vector<std::string> lines;
    // pclose is the deleter, so the pipe is closed on return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), &::pclose);
    if (!pipe) {
        return lines;
    }
    std::string line;
    // An int, since EOF has to stay distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(pipe.get())) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    return lines;
}

using GitAgreement = TempWorkspace;

TEST_F(GitAgreement, WalkKeepsWhatGitDoesNotIgnore) {
    git_init(root_);
    file(".gitignore", "*.log.md\n!important.log.md\n/rooted.md\nbuild/\ndocs/**/draft.md\n"
                       "**/tmp/\na?c.md\n[xy]z.md\n\\#hash.md\ntrailing.md   \nsub/*.md\n"
                       "!sub/keep.md\nspace\\ .md\nsecret\n");
    file("sub2/.gitignore", "*.md\n!ok.md\n");
    file("deep/.gitignore", "/only-here.md\n");
    file(".git/info/exclude", "excluded-*.md\n");
    global_excludes("global.md\n");
    for (const char* name : {"a.log.md",
                             "important.log.md",
                             "rooted.md",
                             "x/rooted.md",
                             "build/b.md",
                             "x/build/b.md",
                             "docs/draft.md",
                             "docs/a/b/draft.md",
                             "docs/drafts.md",
                             "tmp/t.md",
                             "x/tmp/t.md",
                             "abc.md",
                             "ac.md",
                             "a/c.md",
                             "xz.md",
                             "zz.md",
                             "#hash.md",
                             "trailing.md",
                             "sub/s.md",
                             "sub/keep.md",
                             "sub/deeper/s.md",
                             "sub2/no.md",
                             "sub2/ok.md",
                             "sub2/in/ok.md",
                             "deep/only-here.md",
                             "deep/x/only-here.md",
                             "only-here.md",
                             "excluded-1.md",
                             "x/excluded-2.md",
                             "global.md",
                             "x/global.md",
                             "space .md",
                             "secret/s.md",
                             "plain.md",
                             "x/y/z/plain.md"}) {
        file(name);
    }

    std::vector<std::string> ours;
    walk_tree(root_.string(), WalkOptions{}, [&](const WalkEntry& e) {
        if (e.kind == EntryKind::File) {
            // Entries carry the root in front; the extra 1 drops the slash after it, which leaves
            // the form that Git prints.
            ours.push_back(e.path.substr(root_.string().size() + 1));
        }
    });
    // Nothing is added to the repository, so the files are untracked and "--others" lists them.
    // "--exclude-standard" makes Git use the ".gitignore" files, "info/exclude" and the global
    // excludes, the same sources the walker has to honour.
    auto git = run_lines("cd '" + root_.string() + "' && git ls-files --others --exclude-standard");
    // Hidden entries are never walked; Git lists them.
    std::erase_if(git, [](const std::string& p) {
        // The first test catches names such as ".gitignore" at the top, the second those further
        // down, such as "sub2/.gitignore".
        return p.starts_with('.') || p.find("/.") != std::string::npos;
    });
    // An empty list means that the command failed or printed nothing, which says nothing about the
    // rules.
    ASSERT_FALSE(git.empty());
    // The walker and Git may list in different orders, and only the set of files matters.
    std::sort(ours.begin(), ours.end());
    std::sort(git.begin(), git.end());
    EXPECT_EQ(ours, git);
}

} // namespace
} // namespace quillet::index::workspace
