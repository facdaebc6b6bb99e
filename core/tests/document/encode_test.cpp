/*
 * Pins the exact bytes that text encoding produces from UTF-8 input. A table runs one sample text
 * through each encoding with the mark flag on and off, then single cases cover empty text and the
 * edges of the surrogate range. Line endings must come through unchanged.
 */
#include "document/encode.h"

#include <gtest/gtest.h>
#include <string>

namespace quillet::document::encoding {
namespace {

using namespace std::string_literals;

// Mixed line endings, a two-byte, a three-byte and a four-byte character.
const std::string kText = "a\r\n\xC3\xA9\r\xE2\x82\xAC\n\xF0\x9F\x98\x80"s;

TEST(EncodeTest, EveryFormByteForByte) {
    struct Case {
        DocumentEncoding encoding;
        // Matters only for the UTF-16 rows; utf8Bom output starts with the mark either way.
        bool bom;
        std::string bytes;
    };
    // The s suffix keeps the embedded NULs, which would otherwise end the string. U+1F600 less
    // 0x10000 is 0xF600, giving units D83D and DE00, low byte first here.
    const std::string le = "a\0\r\0\n\0\xE9\0\r\0\xAC\x20\n\0\x3D\xD8\x00\xDE"s;
    const std::string be = "\0a\0\r\0\n\0\xE9\0\r\x20\xAC\0\n\xD8\x3D\xDE\x00"s;
    const Case cases[] = {
        {DocumentEncoding::utf8, false, kText},
        {DocumentEncoding::utf8, true, kText}, // plain UTF-8 never gains a mark
        {DocumentEncoding::utf8Bom, true, "\xEF\xBB\xBF"s + kText},
        {DocumentEncoding::utf8Bom, false, "\xEF\xBB\xBF"s + kText},
        {DocumentEncoding::utf16Le, false, le},
        {DocumentEncoding::utf16Le, true, "\xFF\xFE"s + le},
        {DocumentEncoding::utf16Be, false, be},
        {DocumentEncoding::utf16Be, true, "\xFE\xFF"s + be},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(kText, c.encoding, c.bom), c.bytes)
            << static_cast<int>(c.encoding) << " bom " << c.bom;
    }
}

TEST(EncodeTest, EmptyTextAndSurrogateBoundaries) {
    EXPECT_EQ(encode("", DocumentEncoding::utf8, false), "");
    // Empty text still gets its mark.
    EXPECT_EQ(encode("", DocumentEncoding::utf16Le, true), "\xFF\xFE");
    EXPECT_EQ(encode("", DocumentEncoding::utf16Be, false), "");
    // U+FFFF stays one unit; U+10000 and U+10FFFF are the first and last pairs.
    EXPECT_EQ(encode_utf16("\xEF\xBF\xBF", false, false), "\xFF\xFF");
    EXPECT_EQ(encode_utf16("\xF0\x90\x80\x80", false, false), "\xD8\x00\xDC\x00"s);
    // 0x10FFFF less 0x10000 is 0xFFFFF, so both ten-bit halves are 0x3FF: DBFF, DFFF.
    EXPECT_EQ(encode_utf16("\xF4\x8F\xBF\xBF", false, false), "\xDB\xFF\xDF\xFF");
    // A NUL is encoded as an ordinary character and does not end the input.
    EXPECT_EQ(encode_utf16("\0"s, true, false), "\0\0"s);
}

} // namespace
} // namespace quillet::document::encoding
