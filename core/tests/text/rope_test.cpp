#include "text/rope.h"
#include "text/utf16_offsets.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quillet::text {
namespace {

// ---------------------------------------------------------------------------
// A naive model: the text as code points, every position worked out by a scan.
// ---------------------------------------------------------------------------

std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

struct Model {
    std::u32string chars;

    std::string utf8() const {
        std::string out;
        for (char32_t c : chars) {
            out += utf8_of(c);
        }
        return out;
    }

    // Positions of every character boundary in each unit, and line starts.
    struct Index {
        std::vector<std::size_t> byte_of_char, utf16_of_char, line_of_char;
        std::vector<std::size_t> char_of_byte, char_of_utf16; // the character holding it
        std::vector<std::size_t> line_start;                  // first char of each line
    };

    Index index() const {
        Index ix;
        std::size_t bytes = 0, units = 0, line = 0;
        ix.line_start.push_back(0);
        for (std::size_t c = 0; c <= chars.size(); ++c) {
            ix.byte_of_char.push_back(bytes);
            ix.utf16_of_char.push_back(units);
            ix.line_of_char.push_back(line);
            if (c == chars.size()) {
                break;
            }
            char32_t ch = chars[c];
            std::size_t width = utf8_of(ch).size();
            for (std::size_t k = 0; k < width; ++k) {
                ix.char_of_byte.push_back(c);
            }
            for (std::size_t k = 0; k < (ch >= 0x10000 ? 2u : 1u); ++k) {
                ix.char_of_utf16.push_back(c);
            }
            bytes += width;
            units += ch >= 0x10000 ? 2 : 1;
            bool ends = ch == U'\n' || ch == 0x0B || ch == 0x0C || ch == 0x85 || ch == 0x2028 ||
                        ch == 0x2029 ||
                        (ch == U'\r' && (c + 1 == chars.size() || chars[c + 1] != U'\n'));
            if (ends) {
                ++line;
                ix.line_start.push_back(c + 1);
            }
        }
        ix.char_of_byte.push_back(chars.size());
        ix.char_of_utf16.push_back(chars.size());
        return ix;
    }
};

// Pieces chosen to meet at every awkward seam: CR and LF apart and together,
// every UTF-8 width, every break kind.
const std::vector<std::u32string> kPieces = {
    U"a",          U"b",      U"xyz",    U"\r",
    U"\n",         U"\r\n",   U"\u00e9", U"\u20ac",
    U"\U0001F600", U"\u0085", U"\u2028", U"\u2029",
    U"\v",         U"\f",     U" ",      U"line of plain ascii text",
    U"\r\r\n\n"};

std::u32string random_text(std::mt19937_64& rng, std::size_t max_pieces) {
    std::uniform_int_distribution<std::size_t> count(1, max_pieces);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::u32string out;
    for (std::size_t n = count(rng); n > 0; --n) {
        out += kPieces[pick(rng)];
    }
    return out;
}

void expect_matches(const Rope& rope, const Model& model, std::mt19937_64& rng) {
    std::string text = model.utf8();
    Model::Index ix = model.index();
    ASSERT_EQ(rope.check_invariants(), "");
    ASSERT_EQ(rope.to_string(), text);
    ASSERT_TRUE(rope == text);
    ASSERT_EQ(rope.len_bytes(), text.size());
    ASSERT_EQ(rope.len_chars(), model.chars.size());
    ASSERT_EQ(rope.len_utf16(), ix.utf16_of_char.back());
    ASSERT_EQ(rope.len_lines(), ix.line_start.size());

    for (std::size_t c = 0; c <= model.chars.size(); ++c) {
        ASSERT_EQ(rope.char_to_byte(c), ix.byte_of_char[c]) << "char " << c;
        ASSERT_EQ(rope.char_to_utf16(c), ix.utf16_of_char[c]) << "char " << c;
        ASSERT_EQ(rope.char_to_line(c), ix.line_of_char[c]) << "char " << c;
        char32_t expected = c < model.chars.size() ? model.chars[c] : 0;
        ASSERT_EQ(rope.char_at(c), expected) << "char " << c;
    }
    for (std::size_t b = 0; b <= text.size(); ++b) {
        std::size_t c = ix.char_of_byte[b];
        ASSERT_EQ(rope.byte_to_char(b), c) << "byte " << b;
        ASSERT_EQ(rope.byte_to_utf16(b), ix.utf16_of_char[c]) << "byte " << b;
        ASSERT_EQ(rope.byte_to_line(b), ix.line_of_char[c]) << "byte " << b;
        ASSERT_EQ(rope.byte_at(b), b < text.size() ? text[b] : '\0');
    }
    for (std::size_t u = 0; u < ix.char_of_utf16.size(); ++u) {
        std::size_t c = ix.char_of_utf16[u];
        ASSERT_EQ(rope.utf16_to_char(u), c) << "utf16 " << u;
        ASSERT_EQ(rope.utf16_to_byte(u), ix.byte_of_char[c]) << "utf16 " << u;
        ASSERT_EQ(rope.utf16_to_line(u), ix.line_of_char[c]) << "utf16 " << u;
    }
    for (std::size_t l = 0; l < ix.line_start.size(); ++l) {
        std::size_t c = ix.line_start[l];
        ASSERT_EQ(rope.line_to_char(l), c) << "line " << l;
        ASSERT_EQ(rope.line_to_byte(l), ix.byte_of_char[c]) << "line " << l;
        ASSERT_EQ(rope.line_to_utf16(l), ix.utf16_of_char[c]) << "line " << l;
        std::size_t next = l + 1 < ix.line_start.size() ? ix.line_start[l + 1] : model.chars.size();
        ASSERT_EQ(rope.line(l),
                  text.substr(ix.byte_of_char[c], ix.byte_of_char[next] - ix.byte_of_char[c]));
    }
    // Past the end everything clamps to the end.
    std::size_t n = model.chars.size();
    EXPECT_EQ(rope.char_to_byte(n + 3), text.size());
    EXPECT_EQ(rope.byte_to_char(text.size() + 3), n);
    EXPECT_EQ(rope.utf16_to_char(ix.utf16_of_char[n] + 3), n);
    EXPECT_EQ(rope.line_to_char(ix.line_start.size() + 2), n);
    EXPECT_EQ(rope.line(ix.line_start.size()), "");

    // A random slice, by characters and through the chunk iterator.
    std::uniform_int_distribution<std::size_t> pos(0, n);
    std::size_t a = pos(rng), b = pos(rng);
    if (a > b) {
        std::swap(a, b);
    }
    std::string expected = text.substr(ix.byte_of_char[a], ix.byte_of_char[b] - ix.byte_of_char[a]);
    ASSERT_EQ(rope.slice_chars(a, b), expected);
    std::string joined;
    for (std::string_view piece : rope.chunks_in_chars(a, b)) {
        ASSERT_FALSE(piece.empty());
        joined += piece;
    }
    ASSERT_EQ(joined, expected);
}

// QUILLET_ROPE_SEED shifts every seed, to explore beyond the fixed runs.
std::uint64_t seed_base() {
    const char* env = std::getenv("QUILLET_ROPE_SEED");
    return env == nullptr ? 0 : std::strtoull(env, nullptr, 10);
}

std::size_t edit_count(std::size_t fallback) {
    if (const char* env = std::getenv("QUILLET_ROPE_EDITS")) {
        return static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
    }
    return fallback;
}

// Random inserts and removals against the model, every conversion checked
// after every step. Tiny shapes make every edit cross chunk and node seams.
// Copies taken along the way share the tree: they must keep their own text
// through the edits of the rope they came from, and edits of their own (the
// edits switch over to a copy now and then).
void run_random_edits(Rope::Shape shape, std::uint64_t seed, std::size_t edits,
                      std::size_t max_chars) {
    std::mt19937_64 rng(seed);
    Model model{random_text(rng, 20)};
    Rope rope(model.utf8(), shape);
    expect_matches(rope, model, rng);
    std::vector<std::pair<Rope, Model>> copies;
    for (std::size_t step = 0; step < edits; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        if (step % 40 == 0) {
            copies.emplace_back(rope, model);
            if (copies.size() > 3) {
                copies.erase(copies.begin());
            }
            if (rng() % 3 == 0) {
                std::swap(rope, copies.back().first);
                std::swap(model, copies.back().second);
            }
        }
        std::size_t n = model.chars.size();
        std::uniform_int_distribution<std::size_t> pos(0, n);
        std::uniform_int_distribution<int> dice(0, 99);
        int roll = dice(rng);
        bool grow = n < max_chars / 4 || (n < max_chars && roll < 55);
        if (grow) {
            std::u32string piece = random_text(rng, roll < 5 ? 60 : 4);
            std::size_t at = pos(rng);
            model.chars.insert(at, piece);
            std::string utf8;
            for (char32_t c : piece) {
                utf8 += utf8_of(c);
            }
            rope.insert(at, utf8);
        } else {
            std::size_t a = pos(rng);
            std::size_t len = roll < 10 ? n : roll < 70 ? 1 : 6;
            std::size_t b =
                std::min(n, a + std::uniform_int_distribution<std::size_t>(0, len)(rng));
            model.chars.erase(a, b - a);
            rope.remove(a, b);
        }
        expect_matches(rope, model, rng);
        for (const auto& [copy, its_model] : copies) {
            ASSERT_EQ(copy.to_string(), its_model.utf8());
            ASSERT_EQ(copy.check_invariants(), "");
        }
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST(RopeRandomTest, TinyShapesAgreeWithModel) {
    std::size_t edits = edit_count(12000);
    const Rope::Shape shapes[] = {{16, 4}, {17, 5}, {32, 6}};
    for (std::size_t k = 0; k < 3; ++k) {
        run_random_edits(shapes[k], seed_base() + 1000 + k, edits / 3, 160);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(RopeRandomTest, DefaultShapeAgreesWithModel) {
    run_random_edits(Rope::Shape{}, seed_base() + 77, edit_count(12000) / 100, 1500);
}

// ---------------------------------------------------------------------------
// Cases worth naming
// ---------------------------------------------------------------------------

TEST(RopeTest, LineBreakKinds) {
    struct Case {
        const char* text;
        std::size_t lines;
    };
    const Case cases[] = {
        {"", 1},
        {"a", 1},
        {"a\n", 2},
        {"a\r\nb", 2},
        {"a\rb", 2},
        {"a\n\rb", 3},
        {"\r\r\n", 3},
        {"a\vb\fc", 3},
        {"a\xC2\x85"
         "b",
         2},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         3},
        {"\xE2\x80\xA7", 1}, // U+2027 is not a break
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rope(c.text).len_lines(), c.lines) << c.text;
    }
}

// measure counts long texts in blocks of bytes: every seam of every kind of
// break and character, at every offset, and texts long enough for its
// counters to be summed part way.
TEST(RopeTest, MeasureAndLineCounterAgreeWithTheModel) {
    std::mt19937_64 rng(seed_base() + 5);
    // Also runs of one piece, where one byte of every block matches.
    std::vector<std::u32string> texts;
    for (const char32_t* piece : {U"\n", U"\r", U"\r\n", U"\u00e9", U"\U0001F600", U"\u2028"}) {
        std::u32string run;
        while (run.size() < 5000) {
            run += piece;
        }
        texts.push_back(run);
    }
    for (int round = 0; round < 300; ++round) {
        texts.push_back(random_text(rng, round < 250 ? 40 : 4000));
    }
    for (std::size_t round = 0; round < texts.size(); ++round) {
        const Model model{texts[round]};
        const std::string text = model.utf8();
        const Model::Index ix = model.index();
        for (std::size_t skip = 0; skip < 3 && skip <= text.size(); ++skip) {
            // From a character start: the model counts whole characters.
            if (skip > 0 && skip < text.size() && (text[skip] & 0xC0) == 0x80) {
                continue;
            }
            const std::string part = text.substr(skip);
            const Model tail{model.chars.substr(ix.char_of_byte[skip])};
            const Model::Index tx = tail.index();
            const TextSummary t = measure(part);
            ASSERT_EQ(t.bytes, part.size());
            ASSERT_EQ(t.chars, tail.chars.size()) << round;
            ASSERT_EQ(t.utf16, tx.utf16_of_char.back()) << round;
            ASSERT_EQ(t.breaks, tx.line_start.size() - 1) << round;
            ASSERT_EQ(utf16_units(part), t.utf16) << round;
        }
        LineCounter lines(text);
        for (std::size_t b = 0; b <= text.size(); b += 1 + rng() % 40) {
            ASSERT_EQ(lines.line_of(b), ix.line_of_char[ix.char_of_byte[b]]) << round << " " << b;
        }
    }
}

// Counted on from offset to offset as the rope looks each one up: steps
// within a chunk and across chunks (onto a chunk's end too), jumps far ahead
// and back, and now and then an offset inside a character.
TEST(RopeTest, Utf16OffsetsAgreeWithByteToUtf16) {
    std::mt19937_64 rng(seed_base() + 6);
    for (int round = 0; round < 20; ++round) {
        const Model model{random_text(rng, round < 10 ? 3000 : 60000)};
        const std::string text = model.utf8();
        const Rope rope(text);
        Utf16Offsets offsets(rope);
        std::size_t b = 0;
        for (int step = 0; step < 400; ++step) {
            const std::size_t move = rng() % 8;
            b = move == 0   ? rng() % (text.size() + 1)
                : move == 1 ? std::min(text.size(), b + 70000)
                            : std::min(text.size(), b + rng() % 300);
            const bool inside = rng() % 16 == 0;
            while (!inside && b < text.size() && (text[b] & 0xC0) == 0x80) {
                ++b;
            }
            ASSERT_EQ(offsets.at(b), rope.byte_to_utf16(b)) << round << " " << b;
        }
    }
}

TEST(RopeTest, LineCounterAgreesWithByteToLine) {
    const std::string text = "a\r\nb\rc\n\r\r\nd\ve\ff\xC2\x85g\xE2\x80\xA8\xC3\xA9\xE2\x80\xA9\r";
    Rope rope(text);
    LineCounter ascending(text);
    for (std::size_t b = 0; b <= text.size(); ++b) {
        EXPECT_EQ(ascending.line_of(b), rope.byte_to_line(b)) << b;
    }
    // Going back starts over; skipping ahead counts the gap.
    LineCounter jumping(text);
    for (std::size_t b : {12u, 3u, 2u, 20u, 5u, 26u}) {
        EXPECT_EQ(jumping.line_of(b), rope.byte_to_line(b)) << b;
    }
}

TEST(RopeTest, CrLfSplitAndJoinedByEdits) {
    Rope rope("ab", Rope::Shape{16, 4});
    rope.insert(1, "\r");
    EXPECT_EQ(rope.len_lines(), 2u);
    rope.insert(2, "\n"); // joins the CR: still one break
    EXPECT_EQ(rope.len_lines(), 2u);
    EXPECT_EQ(rope.line_to_char(1), 3u);
    rope.insert(2, "x"); // splits the pair: two breaks
    EXPECT_EQ(rope.len_lines(), 3u);
    rope.remove(2, 3); // joins them again
    EXPECT_EQ(rope.len_lines(), 2u);
    EXPECT_EQ(rope.char_to_line(2), 0u); // the LF belongs to the line it ends
    EXPECT_EQ(rope.check_invariants(), "");
}

TEST(RopeTest, CrAtChunkEndMeetsLfOfNextChunk) {
    // Long lines so the CR and the LF fall in different chunks before the
    // text between them is removed.
    std::string left(40, 'a'), right(40, 'b');
    Rope rope(left + "\r" + "middle text that goes" + "\n" + right, Rope::Shape{16, 4});
    std::size_t cr = left.size();
    rope.remove(cr + 1, cr + 1 + 21);
    EXPECT_EQ(rope.len_lines(), 2u);
    EXPECT_EQ(rope.check_invariants(), "");
    EXPECT_EQ(rope.line(1), right);
}

TEST(RopeTest, InvalidUtf8BecomesReplacementCharacters) {
    Rope rope("a\xFF"
              "b");
    EXPECT_EQ(rope.to_string(), "a\xEF\xBF\xBD"
                                "b");
    rope.insert(1, "\xC3");
    EXPECT_EQ(rope.len_chars(), 4u);
    EXPECT_EQ(rope.check_invariants(), "");
}

TEST(RopeTest, LargeTextBuildsBalancedTree) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "line " + std::to_string(i) + " \xF0\x9F\x98\x80\r\n";
    }
    Rope rope(text);
    EXPECT_EQ(rope.check_invariants(), "");
    EXPECT_EQ(rope.len_lines(), 20001u);
    EXPECT_EQ(rope.line(12345), "line 12345 \xF0\x9F\x98\x80\r\n");
    Rope copy = rope;
    copy.insert(copy.len_chars() / 2, std::string(100000, 'z'));
    EXPECT_EQ(copy.check_invariants(), "");
    EXPECT_FALSE(copy == rope);
    copy.remove(rope.len_chars() / 2, rope.len_chars() / 2 + 100000);
    EXPECT_TRUE(copy == rope);
    std::size_t n = rope.len_chars();
    copy.remove(10, n - 10);
    EXPECT_EQ(copy.check_invariants(), "");
    EXPECT_EQ(copy.to_string(), rope.slice_chars(0, 10) + rope.slice_chars(n - 10, n));
}

// A text read whole fills its chunks up to a few bytes of their size (each
// chunk costs its header and its unused room), whatever characters the cuts
// fall among: none goes over, and the text reads back.
TEST(RopeTest, TextReadWholeFillsItsChunks) {
    struct Case {
        const char* name;
        std::string unit; // repeated up to about 3 MB
    };
    const std::vector<Case> cases = {
        {"prose", "The lantern swung in the wind and the road ran on.\n\n"},
        {"four-byte characters", "\xF0\x9F\x98\x80"},
        {"characters of 3 and 4 bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82\xAC"},
        {"CR LF pairs among characters", "\xF0\x9F\x98\x80\r\n\xC3\xA9\r\n\r\n"},
    };
    constexpr std::size_t kChunk = 512; // the default shape's chunk size
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        while (text.size() < 3'000'000) {
            text += c.unit;
        }
        for (const Rope& rope : {Rope(text), Rope::from_valid_utf8(text)}) {
            EXPECT_EQ(rope.check_invariants(), "");
            EXPECT_TRUE(rope == text);
            std::size_t chunks = 0;
            for (std::string_view piece : rope.chunks()) {
                EXPECT_LE(piece.size(), kChunk);
                ++chunks;
            }
            EXPECT_LE(chunks, text.size() / (kChunk - 8) + 1);
        }
    }
}

// A text taken over and freed as it is copied, over several release steps
// and with pieces of every length between them, reads back whole.
TEST(RopeTest, TextTakenOverReadsBackWhole) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{40} << 20); ++i) {
        text += std::string(static_cast<std::size_t>(i % 97), 'a' + static_cast<char>(i % 26));
        text += i % 3 == 0 ? "\r\n" : "\xC3\xA9\n";
    }
    const std::string copy = text;
    Rope rope = Rope::from_valid_utf8(std::move(text));
    EXPECT_EQ(rope.check_invariants(), "");
    EXPECT_EQ(rope.summary(), Rope(copy).summary());
    EXPECT_TRUE(rope == copy);
}

// A copy read on another thread while the rope it came from is edited (the
// copy is taken with both on one thread, as under a lock).
TEST(RopeTest, ACopyReadsBackOnAnotherThreadWhileTheOriginalIsEdited) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{4} << 20); ++i) {
        text += "line " + std::to_string(i) + " caf\xC3\xA9\n";
    }
    Rope rope(text);
    for (int round = 0; round < 4; ++round) {
        const Rope copy = rope;
        const std::string expected = round == 0 ? text : copy.to_string();
        std::string read;
        std::thread reader([&] {
            for (std::string_view piece : copy.chunks()) {
                read += piece;
            }
        });
        for (std::size_t k = 0; k < 2000; ++k) {
            const std::size_t at = (k * 7919 * (round + 1)) % rope.len_chars();
            if (k % 3 == 0) {
                rope.remove(at, at + 5);
            } else {
                rope.insert(at, "typed\n");
            }
        }
        reader.join();
        EXPECT_EQ(read, expected);
        EXPECT_EQ(copy.check_invariants(), "");
        EXPECT_EQ(rope.check_invariants(), "");
    }
}

TEST(RopeTest, MovedFromRopeIsEmpty) {
    Rope a("text");
    Rope b = std::move(a);
    EXPECT_EQ(b.to_string(), "text");
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.len_lines(), 1u);
}

} // namespace
} // namespace quillet::text
