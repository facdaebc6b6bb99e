/*
 * Ignore rules are tested on strings alone, without a file system. glob_matches() decides whether
 * one pattern covers a path. IgnoreFile builds on such patterns: it parses the text of an ignore
 * file and answers for a path with Ignore, Whitelist or None.
 */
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

// Lines that used to be rescanned from every "[" to their end: each is read
// as the literal text it spells, and classes closed far away still close.
TEST(Glob, LongLinesOfUnclosedBracketsAreLiteral) {
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += piece;
        }
        return out;
    };
    struct LongCase {
        std::string pattern;
        std::string text;
        bool matches;
    };
    // In "[\]" the backslash escapes the bracket, so no class closes and the text spelled is "[]".
    // In "[[:alpha:]" the outer bracket stays open and is literal; the rest is then a plain set
    // that contains ":", so a piece matches "[:". The last two rows do close: the whole pattern is
    // one class and matches a single character.
    const LongCase cases[] = {
        {repeat("[", 64000), repeat("[", 64000), true},
        {repeat("[\\]", 20000), repeat("[]", 20000), true},
        {repeat("[:", 30000), repeat("[:", 30000), true},
        {repeat("[[:alpha:]", 5000), repeat("[:", 5000), true},
        {"[" + repeat("ab", 20000) + "]", "b", true},
        {repeat("[", 20000) + "]", "[", true},
    };
    for (const auto& c : cases) {
        // Only the start of the pattern is printed, as a failure would otherwise put up to 64000
        // characters in the log.
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern.substr(0, 12);
    }
    // The same lines also have to survive parsing as an ignore file. The first does not match the
    // text, so the answer comes from the second.
    auto file = IgnoreFile::parse(repeat("[", 64000) + "\n" + repeat("[\\]", 20000) + "\n");
    EXPECT_EQ(file.match(repeat("[]", 20000), false), IgnoreMatch::Ignore);
}

// The path is only a string, so is_dir has to say whether it names a folder; patterns ending in
// "/" depend on it.
struct FileCase {
    const char* file;
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
};

TEST(IgnoreFile, ParsesAndMatchesLines) {
    // None means that no line matched, which differs from Whitelist, where a "!" line did. With
    // "*.log" and then "!keep.log", "a.log" is ignored and "keep.log" is whitelisted. Blank lines
    // and a lone "/" match nothing, and a carriage return before the line feed is not part of the
    // pattern.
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
