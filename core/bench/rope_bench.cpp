// Costs of the rope's edits and conversions at 1 KB, 1 MB and 100 MB, of
// copying it out whole, and decoding throughput next to a plain memcpy of
// the same bytes.
#include "document/encoding.h"
#include "text/rope.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using quillet::text::Rope;

// Markdown-like text: mostly ASCII with accents, symbols, emoji and CR LF.
std::string markdown_text(std::size_t bytes) {
    // Holds characters of one, two, three and four bytes and both line endings, so byte, character
    // and UTF-16 positions drift apart and no conversion is trivial.
    const std::string unit = "# Heading caf\xC3\xA9\r\n"
                             "Some *plain* words of a paragraph, \xE2\x82\xAC 12 and "
                             "\xF0\x9F\x98\x80 with a [link](target.md).\r\n"
                             "- item one\n- item two\n\n";
    std::string s;
    // The loop overshoots by less than one unit, so this reserve avoids any reallocation.
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) {
        s += unit;
    }
    s.resize(bytes);
    // The cut above can split a character. This loop drops trailing continuation bytes and the
    // test after it drops the lead byte: a euro sign cut to E2 82 loses 82 here, then E2 there. A
    // complete multi-byte character at the end goes too, so the result may be up to four bytes
    // short.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) {
        s.pop_back(); // don't end inside a character
    }
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) {
        s.pop_back();
    }
    return s;
}

// One rope per size, built once and shared by the benchmarks.
const Rope& rope_of(std::size_t bytes) {
    static std::map<std::size_t, std::unique_ptr<Rope>> ropes;
    // The first request for a size inserts an empty slot, filled below; later requests reuse the
    // rope, so the 100 MB text is built once.
    auto& slot = ropes[bytes];
    if (!slot) {
        slot = std::make_unique<Rope>(markdown_text(bytes));
    }
    return *slot;
}

Rope& mutable_rope_of(std::size_t bytes) {
    // Casting const away is allowed because the ropes are created as non-const objects. Whoever
    // edits one must restore its text before returning, since other benchmarks read the same rope.
    return const_cast<Rope&>(rope_of(bytes));
}

std::vector<std::size_t> positions(std::size_t limit, std::size_t count = 4096) {
    std::mt19937_64 rng(42);
    // The limit itself can be drawn, so callers pass the largest valid position, not a count. The
    // fixed seed repeats the same positions in every run.
    std::uniform_int_distribution<std::size_t> pick(0, limit);
    std::vector<std::size_t> out(count);
    for (auto& p : out) {
        p = pick(rng);
    }
    return out;
}

constexpr std::int64_t kSizes[] = {1 << 10, 1 << 20, 100 << 20};

void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t s : kSizes) {
        b->Arg(s);
    }
}

// ---- edits ----
// Edits are undone in reverse order after each batch (untimed), so the text
// keeps its size however long the benchmark runs.

void BM_InsertChar(benchmark::State& state) {
    Rope& rope = mutable_rope_of(static_cast<std::size_t>(state.range(0)));
    auto pos = positions(rope.len_chars());
    std::size_t k = 0;
    std::vector<std::size_t> done;
    for (auto _ : state) {
        // Positions are drawn before the loop, so random number generation isn't timed. The rope
        // never gets shorter than it was then, so the modulo leaves each position unchanged.
        std::size_t at = pos[k++ % pos.size()] % (rope.len_chars() + 1);
        rope.insert(at, "x");
        done.push_back(at);
        if (done.size() == 256) {
            state.PauseTiming();
            // The order matters because a later insert can shift an earlier one. After inserts at
            // 5 and then 2, the first x sits at 6; removing at 2 brings it back to 5. The other
            // way round, a character of the text would be lost.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                rope.remove(*it, *it + 1);
            }
            done.clear();
            state.ResumeTiming();
        }
    }
    // Undoes the last, incomplete batch, so the shared rope is left as it was found.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        rope.remove(*it, *it + 1);
    }
}
BENCHMARK(BM_InsertChar)->Apply(sizes);

void BM_RemoveChar(benchmark::State& state) {
    Rope& rope = mutable_rope_of(static_cast<std::size_t>(state.range(0)));
    // Removed characters aren't recorded; the text is restored by assigning this copy back.
    const Rope backup = rope;
    // The last removable character is at length minus one, while an insert may also go at the end.
    auto pos = positions(rope.len_chars() - 1);
    // At most an eighth of the text goes before it is restored, so a small rope keeps roughly its
    // size. The 1 KB text has 970 characters, giving a batch of 121; the larger sizes use 4096.
    const std::size_t batch = std::min<std::size_t>(4096, rope.len_chars() / 8);
    std::size_t k = 0;
    std::size_t removed = 0;
    for (auto _ : state) {
        // The rope shrinks during a batch, so a position drawn for the full length can lie past
        // the end; the modulo brings it back into range.
        std::size_t at = pos[k++ % pos.size()] % rope.len_chars();
        rope.remove(at, at + 1);
        if (++removed == batch) {
            state.PauseTiming();
            rope = backup;
            removed = 0;
            state.ResumeTiming();
        }
    }
    rope = backup;
}
BENCHMARK(BM_RemoveChar)->Apply(sizes);

// Typing: one character after another at the same place.
void BM_TypeAtOnePlace(benchmark::State& state) {
    Rope& rope = mutable_rope_of(static_cast<std::size_t>(state.range(0)));
    std::size_t start = rope.len_chars() / 2;
    std::size_t typed = 0;
    for (auto _ : state) {
        // Each insert lands right after the previous one, so the typed characters form one run
        // from start, which a single remove can take out.
        rope.insert(start + typed++, "a");
        if (typed == 4096) {
            state.PauseTiming();
            rope.remove(start, start + typed);
            typed = 0;
            state.ResumeTiming();
        }
    }
    // Removes what was typed since the last reset, which leaves the shared rope unchanged.
    rope.remove(start, start + typed);
}
BENCHMARK(BM_TypeAtOnePlace)->Apply(sizes);

// ---- conversions ----

template <class F>
void conversion(benchmark::State& state, std::size_t limit_of(const Rope&), F f) {
    const Rope& rope = rope_of(static_cast<std::size_t>(state.range(0)));
    // limit_of must give the largest position valid for the unit f takes, since that value can be
    // drawn.
    auto pos = positions(limit_of(rope));
    std::size_t k = 0;
    for (auto _ : state) {
        // The mask replaces a modulo and works only because positions returns 4096 entries by
        // default, a power of two. A smaller default would make this read past the end.
        benchmark::DoNotOptimize(f(rope, pos[k++ & 4095]));
    }
}

std::size_t chars(const Rope& r) {
    return r.len_chars();
}
std::size_t bytes(const Rope& r) {
    return r.len_bytes();
}
std::size_t units(const Rope& r) {
    return r.len_utf16();
}
std::size_t lines(const Rope& r) {
    // Line indexes start at zero, so the last one is the count minus one; the other three limits
    // allow the end position itself.
    return r.len_lines() - 1;
}

void BM_CharToByte(benchmark::State& s) {
    conversion(s, chars, [](const Rope& r, std::size_t p) { return r.char_to_byte(p); });
}
void BM_ByteToChar(benchmark::State& s) {
    // Positions are drawn over all bytes, so some fall inside a multi-byte character.
    conversion(s, bytes, [](const Rope& r, std::size_t p) { return r.byte_to_char(p); });
}
void BM_CharToUtf16(benchmark::State& s) {
    conversion(s, chars, [](const Rope& r, std::size_t p) { return r.char_to_utf16(p); });
}
void BM_Utf16ToChar(benchmark::State& s) {
    // Some positions fall between the two halves of an emoji's surrogate pair.
    conversion(s, units, [](const Rope& r, std::size_t p) { return r.utf16_to_char(p); });
}
void BM_CharToLine(benchmark::State& s) {
    conversion(s, chars, [](const Rope& r, std::size_t p) { return r.char_to_line(p); });
}
void BM_LineToChar(benchmark::State& s) {
    conversion(s, lines, [](const Rope& r, std::size_t p) { return r.line_to_char(p); });
}
void BM_Utf16ToByte(benchmark::State& s) {
    conversion(s, units, [](const Rope& r, std::size_t p) { return r.utf16_to_byte(p); });
}
void BM_SliceChars80(benchmark::State& s) {
    conversion(s, chars, [](const Rope& r, std::size_t p) { return r.slice_chars(p, p + 80); });
}
BENCHMARK(BM_CharToByte)->Apply(sizes);
BENCHMARK(BM_ByteToChar)->Apply(sizes);
BENCHMARK(BM_CharToUtf16)->Apply(sizes);
BENCHMARK(BM_Utf16ToChar)->Apply(sizes);
BENCHMARK(BM_CharToLine)->Apply(sizes);
BENCHMARK(BM_LineToChar)->Apply(sizes);
BENCHMARK(BM_Utf16ToByte)->Apply(sizes);
BENCHMARK(BM_SliceChars80)->Apply(sizes);

void BM_Build(benchmark::State& state) {
    std::string text = markdown_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The rope is destroyed at the end of each round, so its teardown is timed along with the
        // build.
        Rope rope(text);
        benchmark::DoNotOptimize(rope.len_lines());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Build)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// The whole text as one string, as a save or a recovery write takes it.
void BM_ToString(benchmark::State& state) {
    // Has its own rope, because the shared ones stay in memory until the program ends.
    const Rope rope(markdown_text(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rope.to_string());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToString)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// ---- decoding ----

std::string cjk_text(std::size_t bytes) {
    // Five three-byte characters and five ASCII bytes make a unit of 20 bytes.
    const std::string unit = "\xE6\x96\x87\xE6\x9B\xB8\xE3\x81\xAE\xE6\x9C\xAC\xE6\x96\x87 abc\n";
    std::string s;
    while (s.size() < bytes) {
        s += unit;
    }
    // Cuts back to whole units, so no character is split: 1,048,576 bytes leave a remainder of 16
    // and become 1,048,560.
    s.resize(bytes - bytes % unit.size());
    return s;
}

std::string utf16le_of_ascii(std::size_t bytes) {
    // Asks for half the size because each byte becomes a two-byte unit below.
    std::string text = markdown_text(bytes / 2);
    // The byte order mark for little-endian UTF-16.
    std::string out = "\xFF\xFE";
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        // Works on bytes, not characters, so an accented letter turns into two question marks.
        // Each unit is then ASCII with a zero high byte.
        out.push_back(static_cast<char>(b < 0x80 ? b : '?'));
        out.push_back('\0');
    }
    return out;
}

// English-like Markdown: a non-ASCII character only every few hundred bytes.
std::string english_text(std::size_t bytes) {
    // Its only non-ASCII character is the accented letter in the last list item.
    const std::string unit =
        "## A section heading\n\nA paragraph of ordinary prose that goes on for a while, with "
        "*emphasis*, `code` and a [link](notes/other-file.md) in it, as most notes have. "
        "Another sentence follows it here, and then one more to end the paragraph.\n\n"
        "- a list item\n- another list item with a caf\xC3\xA9 in it\n\n";
    std::string s;
    while (s.size() < bytes) {
        s += unit;
    }
    s.resize(bytes - bytes % unit.size());
    return s;
}

// Decoding takes ownership of the bytes a file read returns, so each round
// gets its own copy, made outside the timing. BM_Memcpy copies the same
// number of bytes into a buffer allocated once: the speed to compare with.
void decode_bench(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes = input;
        state.ResumeTiming();
        auto decoded = quillet::document::encoding::decode(std::move(bytes));
        benchmark::DoNotOptimize(decoded->text.data());
    }
    // Counts the bytes before decoding, for UTF-16 too, so the rate can be set against BM_Memcpy.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_Memcpy(benchmark::State& state) {
    std::string input = markdown_text(static_cast<std::size_t>(state.range(0)));
    // Filling the buffer here touches its memory before timing starts, so page faults don't count
    // against the copy.
    std::string copy(input.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), input.data(), input.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler assume the copied bytes are read; otherwise it could drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
void BM_DecodeUtf8English(benchmark::State& state) {
    decode_bench(state, english_text(static_cast<std::size_t>(state.range(0))));
}
void BM_DecodeUtf8Markdown(benchmark::State& state) {
    decode_bench(state, markdown_text(static_cast<std::size_t>(state.range(0))));
}
void BM_DecodeUtf8Cjk(benchmark::State& state) {
    decode_bench(state, cjk_text(static_cast<std::size_t>(state.range(0))));
}
void BM_DecodeUtf16Le(benchmark::State& state) {
    decode_bench(state, utf16le_of_ascii(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(100 << 20);
BENCHMARK(BM_DecodeUtf8English)->Arg(1 << 20)->Arg(100 << 20);
BENCHMARK(BM_DecodeUtf8Markdown)->Arg(1 << 20)->Arg(100 << 20);
BENCHMARK(BM_DecodeUtf8Cjk)->Arg(1 << 20)->Arg(100 << 20);
BENCHMARK(BM_DecodeUtf16Le)->Arg(1 << 20)->Arg(100 << 20);

} // namespace
