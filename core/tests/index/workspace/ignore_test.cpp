#include "index/workspace/ignore.h"

#include <gtest/gtest.h>
#include <string>

namespace quillet::index::workspace {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(Glob, MatchesLikeGit) {
    const GlobCase cases[] = {
        {"a.md", "a.md", true},
        {"a.md", "b.md", false},
        {"*.md", "notes.md", true},
        {"*.md", "dir/notes.md", false}, // "*" never crosses "/"
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"a?c",
         "a\xC3\xA9"
         "c",
         true}, // "?" takes one whole character
        {"[abc].md", "b.md", true},
        {"[!abc].md", "b.md", false},
        {"[^abc].md", "d.md", true},
        {"[a-c]x", "cx", true},
        {"[a-c]x", "dx", false},
        {"[]]x", "]x", true},
        {"[[:digit:]]x", "7x", true},
        {"[[:digit:]]x", "ax", false},
        {"[a", "[a", true}, // unclosed class is literal
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"**/b.md", "b.md", true},
        {"**/b.md", "a/c/b.md", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"a/**", "a/x", true},
        {"a/**", "a/x/y", true},
        {"a/**", "a", false},
        {"a**b", "axxb", true},
        {"a**b", "a/b", false}, // other "**" act like "*"
        {"**", "any/thing", true},
        {"*", "", true},
        {"x*y*z", "x1y2z", true},
        {"x*y*z", "x1y2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
    }
}

struct FileCase {
    const char* file;
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
};

TEST(IgnoreFile, ParsesAndMatchesLines) {
    const FileCase cases[] = {
        {"# comment\n", "# comment", false, IgnoreMatch::None},
        {"\\#hash\n", "#hash", false, IgnoreMatch::Ignore},
        {"\\!bang\n", "!bang", false, IgnoreMatch::Ignore},
        {"*.log\n!keep.log\n", "a.log", false, IgnoreMatch::Ignore},
        {"*.log\n!keep.log\n", "keep.log", false, IgnoreMatch::Whitelist},
        {"!keep.log\n*.log\n", "keep.log", false, IgnoreMatch::Ignore}, // last match wins
        {"build/\n", "build", true, IgnoreMatch::Ignore},
        {"build/\n", "build", false, IgnoreMatch::None},     // folders only
        {"build\n", "src/build", true, IgnoreMatch::Ignore}, // unanchored: any depth
        {"/build\n", "src/build", true, IgnoreMatch::None},  // leading "/" anchors
        {"/build\n", "build", true, IgnoreMatch::Ignore},
        {"doc/a.md\n", "doc/a.md", false, IgnoreMatch::Ignore},
        {"doc/a.md\n", "x/doc/a.md", false, IgnoreMatch::None}, // middle "/" anchors
        {"trailing   \n", "trailing", false, IgnoreMatch::Ignore},
        {"space\\ \n", "space ", false, IgnoreMatch::Ignore},
        {"crlf.md\r\n", "crlf.md", false, IgnoreMatch::Ignore},
        {"\n\n   \n", "x", false, IgnoreMatch::None},
        {"/\n", "x", false, IgnoreMatch::None},
        {"Secret.md\n", "secret.md", false, IgnoreMatch::None}, // case-sensitive
        {"**/tmp/*.md\n", "a/b/tmp/x.md", false, IgnoreMatch::Ignore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IgnoreFile::parse(c.file).match(c.path, c.is_dir), c.expected)
            << "file " << c.file << " path " << c.path;
    }
}

} // namespace
} // namespace quillet::index::workspace
