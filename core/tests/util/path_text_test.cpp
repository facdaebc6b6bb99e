/*
 * Checks that paths are compared as lists of components, by their text alone. Two tables of path
 * pairs go through the equality and the containment checks, and the last test pins the component
 * lists themselves.
 */
#include "util/path_text.h"

#include <gtest/gtest.h>

namespace quillet::util {
namespace {

struct PathCase {
    std::string_view path;
    std::string_view other;
    bool expected;
};

TEST(PathComponentsTest, EqualityIgnoresSeparatorsAndInnerDots) {
    const PathCase cases[] = {
        {"/tmp/x/", "/tmp/x", true},
        {"/tmp/x/.", "/tmp/x", true},
        {"/tmp//x", "/tmp/x", true},
        {"/tmp/./x", "/tmp/x", true},
        {"a/./b/", "a/b", true},
        {"/", "//", true},
        {"", "", true},
        {"/tmp/x/..", "/tmp", false}, // ".." is a plain name
        {"./a", "a", false},
        {"././a", "./a", true}, // only a leading "." counts
        {"/a", "a", false},
        {"/a/b", "/a/bc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths_equal(c.path, c.other), c.expected) << c.path << " vs " << c.other;
    }
}

TEST(PathComponentsTest, UnderComparesWholeComponents) {
    // "/a/../b" counts as under "/a" because ".." is not resolved: its components "/", "a", "..",
    // "b" begin with "/", "a". A path is also under itself.
    const PathCase cases[] = {
        {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", true},  {"/a/b", "/a/b/", true},
        {"/a/bc", "/a/b", false}, {"/a/../b", "/a", true}, {"/a", "/", true},
        {"a/b", "/a", false},     {"/a", "/a/b", false},   {"/a/b/./c", "/a/b/.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_is_under(c.path, c.other), c.expected) << c.path << " under " << c.other;
    }
}

TEST(PathComponentsTest, ComponentsMarkTheRoot) {
    using V = std::vector<std::string_view>;
    // The run of leading slashes gives a single "/" entry, which is what tells "/a" from "a".
    EXPECT_EQ(path_components("//a//b/./"), (V{"/", "a", "b"}));
    EXPECT_EQ(path_components("./a/../b"), (V{".", "a", "..", "b"}));
    EXPECT_EQ(path_components(""), V{});
}

} // namespace
} // namespace quillet::util
