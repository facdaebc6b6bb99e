/*
 * Checks UTF-8 decoding at byte offsets in both directions, and trimming by Unicode white space,
 * not just ASCII.
 */
#include "util/unicode.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace quillet::util {
namespace {

TEST(UnicodeTest, DecodesForwardAndBackward) {
    // Lengths 1, 2, 3, 4 and 1 start the items at offsets 0, 1, 3, 6 and 10; 0xFF never occurs in
    // valid UTF-8.
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    const std::pair<char32_t, std::size_t> forward[] = {
        {U'a', 1}, {U'\u00E9', 2}, {U'\u20AC', 3}, {U'\U0001F600', 4}, {kReplacementChar, 1}};
    std::size_t i = 0;
    for (auto expected : forward) {
        EXPECT_EQ(decode_at(s, i), expected) << i;
        i += expected.second;
    }
    // The offset is where the wanted character ends: 10 is just past the four bytes that start at
    // 6.
    EXPECT_EQ(decode_before(s, 10), (std::pair<char32_t, std::size_t>{U'\U0001F600', 4}));
    EXPECT_EQ(decode_before(s, 3), (std::pair<char32_t, std::size_t>{U'\u00E9', 2}));
    EXPECT_EQ(decode_before(s, 11), (std::pair<char32_t, std::size_t>{kReplacementChar, 1}));
}

TEST(UnicodeTest, WhiteSpaceTrimAndBlank) {
    EXPECT_EQ(trim(" \t\xE2\x80\x83word\xC2\xA0\xE3\x80\x80\n"), "word");
    EXPECT_EQ(trim("\xE2\x80\x8B"
                   "x"),
              "\xE2\x80\x8B"
              "x"); // zero-width space is not White_Space
    EXPECT_TRUE(is_blank(""));
    // U+0085 and U+2028 are line breaks outside ASCII.
    EXPECT_TRUE(is_blank(" \r\n\xC2\x85\xE2\x80\xA8"));
    EXPECT_FALSE(is_blank(" x "));
}

} // namespace
} // namespace quillet::util
