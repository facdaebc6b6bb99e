/*
 * Checks how the bytes of a file become UTF-8 text, and which line ending that text is taken to
 * use. Most tests run a table of inputs through one function and compare the result or the error
 * message. The cases fix the order of the guess: a byte order mark decides, then valid UTF-8, then
 * UTF-16 if zero bytes speak for it. Reading in a form already known never guesses. The UTF-8
 * validator is also compared with a sequence-by-sequence reading of random input.
 */
#include "document/encoding.h"
#include "document/line_ending.h"
#include "util/utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

namespace quillet::document {
namespace {

using encoding::decode;
using encoding::decode_utf16;

// Taking unsigned values lets a table list bytes above 0x7F as they are, and the list's length
// keeps zero bytes, at which a plain literal would end.
std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

TEST(DecodeTest, DecodesEveryForm) {
    struct Case {
        const char* name;
        std::string input;
        std::string text;
        DocumentEncoding encoding;
        bool bom;
    };
    // Characters of three UTF-8 bytes fill the output faster than the units
    // are read; the ASCII after them must still find room.
    std::string cjk_le = "\xFF\xFE", cjk_be = "\xFE\xFF", cjk_text;
    // These 32 units give 96 bytes, and the 48 letters below bring the output to 144 bytes from 80
    // units. Room for one byte per unit would be used up before the letters begin.
    for (int i = 0; i < 32; ++i) {
        cjk_le += bytes({0x00, 0x4E});
        cjk_be += bytes({0x4E, 0x00});
        cjk_text += "\xE4\xB8\x80";
    }
    for (int i = 0; i < 48; ++i) {
        const char letter = static_cast<char>('a' + i % 26);
        cjk_le += {letter, '\0'};
        cjk_be += {'\0', letter};
        cjk_text += letter;
    }
    // Unmarked E9 00 is not valid UTF-8 and has its zero at an odd offset, so it reads as
    // little-endian; 00 E9 is the reverse. In the tie, little-endian gives U+00E9 and U+E900.
    // Literals are split where a letter such as "f" follows a hex escape, which would otherwise
    // take it in as another digit.
    const Case cases[] = {
        {"empty", "", "", DocumentEncoding::utf8, false},
        {"LE ideographs then ASCII", cjk_le, cjk_text, DocumentEncoding::utf16Le, true},
        {"BE ideographs then ASCII", cjk_be, cjk_text, DocumentEncoding::utf16Be, true},
        {"plain UTF-8", "caf\xC3\xA9\n", "caf\xC3\xA9\n", DocumentEncoding::utf8, false},
        {"UTF-8 mark", "\xEF\xBB\xBFhi", "hi", DocumentEncoding::utf8Bom, true},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", DocumentEncoding::utf8Bom, true},
        {"LE mark alone", bytes({0xFF, 0xFE}), "", DocumentEncoding::utf16Le, true},
        {"LE mark", bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}),
         "h\xC3\xA9\xF0\x9F\x98\x80", DocumentEncoding::utf16Le, true},
        {"BE mark", bytes({0xFE, 0xFF, 0, 'h', 0x20, 0xAC}), "h\xE2\x82\xAC",
         DocumentEncoding::utf16Be, true},
        // ASCII UTF-16 without a mark is valid UTF-8 with NUL characters.
        {"AB as UTF-16 LE without mark", bytes({'A', 0, 'B', 0}), std::string("A\0B\0", 4),
         DocumentEncoding::utf8, false},
        {"e acute LE without mark", bytes({0xE9, 0x00}), "\xC3\xA9", DocumentEncoding::utf16Le,
         false},
        {"e acute BE without mark", bytes({0x00, 0xE9}), "\xC3\xA9", DocumentEncoding::utf16Be,
         false},
        // As many zeros at even as at odd offsets: little-endian.
        {"tie reads LE", bytes({0xE9, 0x00, 0x00, 0xE9}), "\xC3\xA9\xEE\xA4\x80",
         DocumentEncoding::utf16Le, false},
        {"long ASCII run through the fast path",
         bytes({0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0xE9, 0, 'f', 0}),
         "abcde\xC3\xA9"
         "f",
         DocumentEncoding::utf16Le, true},
    };
    for (const Case& c : cases) {
        auto got = decode(c.input);
        // The message is evaluated only when the assertion fails, so error() is not called on a
        // result that holds text.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(got->text, c.text) << c.name;
        EXPECT_EQ(got->encoding, c.encoding) << c.name;
        EXPECT_EQ(got->had_bom, c.bom) << c.name;
    }
}

TEST(DecodeTest, RejectsUndecodableBytes) {
    struct Case {
        const char* name;
        std::string input;
        std::string message; // exact, or a prefix when it ends with ": "
    };
    // After a mark the error names what is wrong with that form; without one, each failure is
    // "unrecognized encoding". The bytes 00 DC 41 00 have one zero at an even and one at an odd
    // offset, so they are read as little-endian and begin with the lone surrogate DC00, although
    // big-endian would decode. E9 E8 would also decode as a UTF-16 unit, but holds no zero byte.
    // The PNG header has 18 units with seven zeros at even and four at odd offsets, so neither
    // half is mostly zero.
    const Case cases[] = {
        {"single byte FF", bytes({0xFF}), "unrecognized encoding"},
        {"odd and not UTF-8", bytes({0xC3, 0x28, 0x41}), "unrecognized encoding"},
        {"LE mark and three bytes", bytes({0xFF, 0xFE, 'a', 0, 'b'}), "UTF-16 byte length is odd"},
        {"BE mark and one byte", bytes({0xFE, 0xFF, 'a'}), "UTF-16 byte length is odd"},
        {"UTF-8 mark then FF", bytes({0xEF, 0xBB, 0xBF, 0xFF}), "invalid UTF-8: "},
        {"lone low surrogate", bytes({0xFF, 0xFE, 0x00, 0xDC}), "invalid UTF-16 sequence"},
        {"trailing high surrogate", bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8}),
         "invalid UTF-16 sequence"},
        {"high surrogate then a letter", bytes({0xFE, 0xFF, 0xD8, 0x00, 0x00, 'a'}),
         "invalid UTF-16 sequence"},
        {"high surrogate then a unit above the low ones",
         bytes({0xFF, 0xFE, 0x00, 0xD8, 0x00, 0xE0}), "invalid UTF-16 sequence"},
        // Without a mark, bytes are UTF-16 only when they hold zero bytes and
        // decode cleanly.
        {"unmarked UTF-16 with a lone surrogate", bytes({0x00, 0xDC, 0x41, 0x00}),
         "unrecognized encoding"},
        {"Latin-1 of even length", bytes({'c', 'a', 'f', 0xE9, ' ', 'n', 0xB0, '1'}),
         "unrecognized encoding"},
        {"two Latin-1 letters", bytes({0xE9, 0xE8}), "unrecognized encoding"},
        // One stray zero is no evidence of UTF-16: zeros must fill one half
        // of most units, as Latin-script UTF-16 gives.
        {"Latin-1 note with one zero byte", std::string("# Caf\xE9 notes\nline one\x00\nx", 24),
         "unrecognized encoding"},
        {"PNG header of even length",
         bytes({0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                'I',  'H',  'D',  'R',  0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0xC8,
                0x08, 0x06, 0x00, 0x00, 0x00, 0x9A, 0x86, 0x5E, 0xAC, 0xF1, 0xFE, 0xE9}),
         "unrecognized encoding"},
    };
    for (const Case& c : cases) {
        auto got = decode(c.input);
        ASSERT_FALSE(got.has_value()) << c.name;
        // The kind is checked before the message is taken out, since as() relies on it.
        ASSERT_TRUE(got.error().is<DocumentError::Encoding>()) << c.name;
        const std::string& message = got.error().as<DocumentError::Encoding>().message;
        // A trailing ": " marks a message whose detail is left open here; InvalidUtf8SaysWhere
        // checks that detail in full.
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << c.name << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
}

TEST(DecodeTest, InvalidUtf8SaysWhere) {
    // Offsets count from the start of the file, mark included: three mark bytes and "abc" put FF
    // at 6. In the second input, the cut sequence begins after three mark bytes and "ab", at 5,
    // and that start is reported rather than the end of the file.
    auto bad = decode(std::string("\xEF\xBB\xBF"
                                  "abc\xFF",
                                  7));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().as<DocumentError::Encoding>().message,
              "invalid UTF-8: byte 0xFF at offset 6 does not begin a valid sequence");
    auto cut = decode(std::string("\xEF\xBB\xBF"
                                  "ab\xE2\x82",
                                  7));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().as<DocumentError::Encoding>().message,
              "invalid UTF-8: sequence at offset 5 is cut off by the end of the file");
}

TEST(DecodeTest, Utf8ValidatorFollowsTheUnicodeTable) {
    struct Case {
        std::string input;
        std::size_t first_bad;
    };
    // For valid text the expected value is the length, as in the first case with its 45 bytes.
    // Otherwise it is the offset where the bad sequence begins, not the byte that breaks it: 61
    // letters and three bytes of a four-byte sequence give 61, though the text ends at 64.
    const Case cases[] = {
        {"plain ascii that is longer than sixteen bytes", 45},
        {"\xC0\xAF", 0},         // overlong
        {"ab\xE0\x80\x80", 2},   // overlong three-byte form
        {"\xED\xA0\x80", 0},     // surrogate
        {"\xF4\x90\x80\x80", 0}, // above U+10FFFF
        {"\xF0\x9F\x98\x80"
         "a\x80",
         5}, // stray continuation
        {"0123456789abcdef\xE2\x82", 16},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 7},
        // Sequences begun in the last three bytes of a 32-byte block and cut
        // off there: by the end of the text, or by a block of ASCII.
        {std::string(61, 'a') + "\xF0\x9F\x98", 61},
        {std::string(62, 'a') + "\xE2\x82", 62},
        {std::string(63, 'a') + "\xC3", 63},
        {std::string(29, 'a') + "\xF0\x9F\x98" + std::string(32, 'b'), 29},
        {std::string(30, 'a') + "\xE2\x82" + std::string(32, 'b'), 30},
        {std::string(31, 'a') + "\xC3" + std::string(32, 'b'), 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoding::first_invalid_utf8(c.input), c.first_bad) << c.input;
    }
}

// The fast whole-buffer check must agree with a plain reading of the Unicode
// table on long random mixes of valid sequences and stray bytes.
TEST(DecodeTest, Utf8ValidatorAgreesWithReferenceOnRandomInput) {
    // The order matters: the first eight pieces are complete sequences, and the loop below draws
    // from them by index. Among them are the last character before the surrogates and the first
    // after them, and the highest code point. Of the later pieces, some become valid by what
    // follows, as C2 does before 80.
    const std::vector<std::string> pieces = {"a",
                                             "plain text run ",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xED\x9F\xBF",
                                             "\xEE\x80\x80",
                                             "\xF4\x8F\xBF\xBF",
                                             "\x80",
                                             "\xBF",
                                             "\xC0",
                                             "\xC1\xBF",
                                             "\xC2",
                                             "\xE0\x9F\xBF",
                                             "\xE0\xA0",
                                             "\xED\xA0\x80",
                                             "\xF0\x8F\xBF\xBF",
                                             "\xF4\x90\x80\x80",
                                             "\xF5\x80\x80\x80",
                                             "\xFF",
                                             "\xF0\x9F\x98",
                                             std::string(1, '\0')};
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> dice(0, 99);
    std::size_t invalid = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        // Inputs aim at 40 to 337 bytes, and the last piece may run past that.
        std::size_t target = 40 + static_cast<std::size_t>(dice(rng)) * 3;
        // Mostly valid pieces, so that errors fall anywhere in a long buffer.
        while (input.size() < target) {
            std::size_t k = pick(rng);
            // In 97 of 100 draws k is folded onto the eight complete pieces. The other draws use
            // the whole list, which also holds valid ones, so they do not always bring an error.
            input += dice(rng) < 97 ? pieces[k % 8] : pieces[k];
        }
        // The expected offset is read from the finished text, not worked out from the pieces
        // drawn, because neighbouring pieces can join into a valid sequence. A length of 0 means
        // none begins here; without an error the loop ends at input.size(), which is also the
        // validator's answer for valid text.
        std::size_t expected = 0;
        while (expected < input.size()) {
            std::size_t len = util::valid_sequence_length(std::string_view(input).substr(expected));
            if (len == 0) {
                break;
            }
            expected += len;
        }
        invalid += expected < input.size();
        ASSERT_EQ(encoding::first_invalid_utf8(input), expected) << testing::PrintToString(input);
    }
    // Both outcomes must be common among the 4000 inputs: more than 500 with an error and more
    // than 500 without. The exact count can differ between standard libraries, as they may draw
    // differently from the same seed.
    EXPECT_GT(invalid, 500u);
    EXPECT_LT(invalid, 3500u);
}

TEST(DecodeTest, Utf16InBothByteOrders) {
    // The flag is true for little-endian. The same three units, 0041 D83D DE00, come in both
    // orders, and the surrogate pair becomes one character of four bytes.
    EXPECT_EQ(*decode_utf16(bytes({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), true),
              "A\xF0\x9F\x98\x80");
    EXPECT_EQ(*decode_utf16(bytes({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}), false),
              "A\xF0\x9F\x98\x80");
    // Empty input succeeds with empty text; it is not an error.
    EXPECT_EQ(*decode_utf16("", true), "");
}

TEST(DecodeTest, DecodeAsReadsTheGivenFormOnly) {
    using encoding::decode_as;
    using E = DocumentEncoding;
    struct Case {
        const char* name;
        std::string input;
        E encoding;
        std::optional<std::string> text; // none: fails
    };
    // A mark that fits the given form is dropped, and a missing one is no error. "ab" read as
    // little-endian is the single unit 6261, whose UTF-8 form is E6 89 A1, while decode() would
    // take the same two bytes as UTF-8.
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBFhi", E::utf8Bom, "hi"},
        {"UTF-8 that lost its mark", "hi", E::utf8Bom, "hi"},
        {"UTF-8 that gained a mark", "\xEF\xBB\xBFhi", E::utf8, "hi"},
        {"LE with its mark", bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0}), E::utf16Le, "h\xC3\xA9"},
        {"LE without a mark", bytes({'h', 0}), E::utf16Le, "h"},
        {"BE with its mark", bytes({0xFE, 0xFF, 0, 'h'}), E::utf16Be, "h"},
        // Never guessed: ASCII read as UTF-16 is what the document's form says.
        {"ASCII pair as LE", "ab", E::utf16Le, "\xE6\x89\xA1"},
        {"LE bytes as UTF-8", bytes({0xFF, 0xFE, 'h', 0}), E::utf8, std::nullopt},
        {"odd UTF-16", bytes({'h', 0, 'i'}), E::utf16Le, std::nullopt},
        {"bad UTF-8 after a mark", bytes({0xEF, 0xBB, 0xBF, 0xFF}), E::utf8Bom, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = decode_as(c.input, c.encoding);
        // A case without text must fail with an encoding error; its message is left unchecked, and
        // the loop moves on before the result is dereferenced.
        if (!c.text) {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_TRUE(got.error().is<DocumentError::Encoding>()) << c.name;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
        EXPECT_EQ(*got, *c.text) << c.name;
    }
    // Here too the mark counts towards the offset: three bytes and the "a" put FF at 4, although
    // the mark is not part of the text.
    EXPECT_EQ(decode_as(bytes({0xEF, 0xBB, 0xBF, 'a', 0xFF}), E::utf8Bom)
                  .error()
                  .as<DocumentError::Encoding>()
                  .message,
              "invalid UTF-8: byte 0xFF at offset 4 does not begin a valid sequence");
}

TEST(LineEndingTest, DominantEnding) {
    struct Case {
        std::string text;
        LineEnding expected;
    };
    // Lines of 16 bytes put every break in the same place of each block: 256
    // or more of them count past what one byte of a block's tally holds.
    std::string mostly_crlf;
    // Each line is 14 letters and a pair, 16 bytes in all. A count of the 300 pairs that wrapped
    // at 256 would come to 44, fewer than the 100 lone LFs added below, and the answer would
    // change.
    for (int i = 0; i < 300; ++i) {
        mostly_crlf += "fourteen bytes\r\n";
    }
    for (int i = 0; i < 100; ++i) {
        mostly_crlf += "fifteen bytes..\n";
    }
    // A pair counts once, as CRLF, and not also as a CR and an LF. In a tie CRLF goes before LF
    // and LF before CR, so CR must outnumber both, and text without breaks gives LF. U+2028 and
    // the vertical tab are not counted. In the first longer text the CRs at offsets 15 and 31 have
    // their LFs at 16 and 32, in the next block: two pairs against one LF.
    const Case cases[] = {
        {"", LineEnding::lf},
        {"no breaks", LineEnding::lf},
        {"a\r\nb\n", LineEnding::crlf},    // tie of CRLF and LF
        {"a\rb\n", LineEnding::lf},        // tie of CR and LF
        {"a\rb\rc\n", LineEnding::cr},     // two CRs, one LF
        {"a\r\nb\rc\n", LineEnding::crlf}, // one of each
        {"a\r\nb\r\rc", LineEnding::cr},   // CRs outnumber the pair
        {"\r", LineEnding::cr},
        {"\n\r", LineEnding::lf},
        {"a\r\r\nb", LineEnding::crlf}, // CR then CR LF: one CR, one pair
        {"a\u2028b\x0b", LineEnding::lf},
        // Longer texts, with pairs split across 16-byte blocks.
        {"fifteen bytes..\r\nfifteen bytes.\r\n\n", LineEnding::crlf},
        {"fifteen bytes..\r\rfifteen bytes.\r\n\n\n", LineEnding::lf},
        {"0123456789abcdef\r0123456789abcde\r\n\r\r", LineEnding::cr},
        {mostly_crlf, LineEnding::crlf},
    };
    for (const Case& c : cases) {
        // The message shows only the first 40 bytes, since the longest text has 6400.
        EXPECT_EQ(detect_line_ending(c.text), c.expected) << c.text.substr(0, 40);
    }
}

} // namespace
} // namespace quillet::document
