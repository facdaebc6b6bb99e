#include "document/offset.h"

#include <gtest/gtest.h>

namespace quillet::document::offset {
namespace {

using text::Rope;

DocumentError oob(std::uint64_t offset, std::uint64_t length) {
    return DocumentError::OutOfBounds{offset, length};
}

// "a😀b\r\nc": UTF-16 units a=0, 😀=1..2, b=3, CR=4, LF=5, c=6; length 7.
const char* const kText = "a\xF0\x9F\x98\x80"
                          "b\r\nc";

TEST(OffsetTest, StrictConversionRejectsSplitPairsAndThePastEnd) {
    Rope rope(kText);
    ASSERT_EQ(utf16_len(rope), 7u);
    struct Case {
        std::uint64_t u;
        std::expected<std::uint64_t, DocumentError> result;
    };
    const Case cases[] = {
        {0, 0u}, {1, 1u}, {2, std::unexpected(oob(2, 7))}, // between the halves of the pair
        {3, 2u}, {7, 6u}, {8, std::unexpected(oob(8, 7))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_char(rope, c.u), c.result) << c.u;
    }
    EXPECT_EQ(char_holding_utf16(rope, 2), 1u);
    EXPECT_EQ(char_holding_utf16(rope, 99), 6u);
}

TEST(OffsetTest, SliceChecksInOrder) {
    Rope rope(kText);
    EXPECT_EQ(slice(rope, 0, 7), std::string(kText));
    EXPECT_EQ(slice(rope, 1, 3), "\xF0\x9F\x98\x80");
    EXPECT_EQ(slice(rope, 4, 4), "");
    EXPECT_EQ(slice(rope, 5, 3), std::unexpected(oob(5, 7)));
    EXPECT_EQ(slice(rope, 0, 8), std::unexpected(oob(8, 7)));
    EXPECT_EQ(slice(rope, 2, 9), std::unexpected(oob(9, 7))); // end checked before the pair
    EXPECT_EQ(slice(rope, 2, 4), std::unexpected(oob(2, 7)));
    EXPECT_EQ(slice(rope, 0, 2), std::unexpected(oob(2, 7)));
}

TEST(OffsetTest, PositionAt) {
    Rope rope(kText);
    struct Case {
        std::uint64_t u;
        Position expected;
    };
    const Case cases[] = {
        {0, {0, 0}},   {2, {0, 1}}, // inside the pair: the pair's character
        {3, {0, 2}},   {5, {0, 4}}, // the LF of CR LF is still on line 0
        {6, {1, 0}},   {7, {1, 1}}, // the end: after the last character
        {100, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(position_at(rope, c.u), c.expected) << c.u;
    }
    // a, LINE SEPARATOR, b: offset 2 starts line 1.
    EXPECT_EQ(position_at(Rope("a\xE2\x80\xA8"
                               "b"),
                          2),
              (Position{1, 0}));
    for (const char* sep : {"\v", "\f", "\xC2\x85", "\xE2\x80\xA9", "\r", "\n"}) {
        EXPECT_EQ(position_at(Rope(std::string("xy") + sep + "z"), 3), (Position{1, 0})) << sep;
    }
    EXPECT_EQ(position_at(Rope(""), 0), (Position{0, 0}));
}

TEST(OffsetTest, BytesAndUtf16) {
    Rope rope(kText); // bytes: a=0, 😀=1..4, b=5, CR=6, LF=7, c=8; length 9
    EXPECT_EQ(byte_at_utf16(rope, 0), 0u);
    EXPECT_EQ(byte_at_utf16(rope, 2), 1u); // inside the pair
    EXPECT_EQ(byte_at_utf16(rope, 3), 5u);
    EXPECT_EQ(byte_at_utf16(rope, 7), 9u); // L gives the byte length
    EXPECT_EQ(byte_at_utf16(rope, 8), std::nullopt);
    EXPECT_EQ(utf16_at_byte(rope, 0), 0u);
    EXPECT_EQ(utf16_at_byte(rope, 3), 1u); // inside the four-byte character
    EXPECT_EQ(utf16_at_byte(rope, 5), 3u);
    EXPECT_EQ(utf16_at_byte(rope, 9), 7u);
    EXPECT_EQ(utf16_at_byte(rope, 50), 7u); // clamped
    Rope accent("\xC3\xA9z");
    EXPECT_EQ(utf16_at_byte(accent, 1), 0u);
    EXPECT_EQ(utf16_at_byte(accent, 2), 1u);
}

} // namespace
} // namespace quillet::document::offset
