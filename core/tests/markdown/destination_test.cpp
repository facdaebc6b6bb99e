// Destinations read back as the files they name.
#include "markdown/destination.h"

#include <gtest/gtest.h>

namespace quillet::markdown {
namespace {

// A result without a value means the destination names no local file. The flag in FilePath is true
// for the "file:" forms, whose host may be absent or "localhost". A colon alone does not make a
// scheme ("my_pic:1.png"), and a malformed escape such as "%zz" stays as written.
TEST(DestinationTest, FilePaths) {
    struct Case {
        std::string destination;
        std::optional<FilePath> want;
    } cases[] = {
        {"pic.png", FilePath{"pic.png", false}},
        {"my%20pic.png", FilePath{"my pic.png", false}},
        {"img/../a%2Fb.png", FilePath{"img/../a/b.png", false}},
        {"/abs/p.png", FilePath{"/abs/p.png", false}},
        {"my_pic:1.png", FilePath{"my_pic:1.png", false}},
        {"broken%zz.png", FilePath{"broken%zz.png", false}},
        {"file:///tmp/a%20b.png", FilePath{"/tmp/a b.png", true}},
        {"FILE://localhost/tmp/p.png", FilePath{"/tmp/p.png", true}},
        {"file:/tmp/p.png", FilePath{"/tmp/p.png", true}},
        {"file://host/p.png", std::nullopt},
        {"file:relative.png", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"data:image/png;base64,AA", std::nullopt},
        {"//example.com/a.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_path(c.destination), c.want) << c.destination;
    }
}

// `hash` counts bytes in the written text, not in the reading. In "a&#46;md&#35;top" the second
// reference starts at byte 8, although its "#" is at 4 once read. For an escaped "#" the position
// is that of the backslash.
TEST(DestinationTest, WrittenReadAsTheParserReads) {
    struct Case {
        std::string written;
        std::string read;
        std::optional<std::size_t> hash; // where the reading's first "#" is written
    } cases[] = {
        {"a.md#top", "a.md#top", 4},
        {"a&#46;md&#35;top", "a.md#top", 8},
        {"a\\#b#c", "a#b#c", 1},
        {"a&#x23;b", "a#b", 1},
        {"a&num;b", "a#b", 1},
        {"&#46;md", ".md", std::nullopt},
        {"a&#bogus;#b", "a&#bogus;#b", 2},
        {"a%23b", "a%23b", std::nullopt},
        {"a\\\\#b", "a\\#b", 3},
    };
    // Both functions get the same text, so a difference in how they treat escapes or references
    // shows up. Percent escapes stay undecoded: "a%23b" has no "#".
    for (const Case& c : cases) {
        EXPECT_EQ(read_written(c.written), c.read) << c.written;
        EXPECT_EQ(find_read_character(c.written, '#'), c.hash) << c.written;
    }
}

} // namespace
} // namespace quillet::markdown
