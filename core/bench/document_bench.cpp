// Editing cost of an open document: a one-character edit with its reparse
// (in realistic notes, inside one long paragraph, and inside a line broken
// by form feeds, which the text counts as lines and Markdown does not), the
// outline after it, a key in a heading with the outline after it, typing
// after the caret jumps back, a key with the repaint of the visible window,
// a key with the preview's markup of its window, a key at the end of a long
// table with the preview's markup of it, a key with the document's link
// definitions read again, a key in a long list with its list facts, and
// opening a large file (also with CR line endings) against md4c's parse of
// the same bytes, with its peak memory.
#include "blocks/lists.h"
#include "blocks/markup.h"
#include "blocks/references.h"
#include "document/document.h"
#include "highlight/highlight.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <md4c.h>
#include <optional>
#include <time.h>
#include <unistd.h>

namespace {

using quillet::document::Document;

// Realistic notes: headings, paragraphs with inline markup, lists, code, tables.
std::string realistic_markdown(std::size_t bytes) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        std::string n = std::to_string(section);
        text += "## Section " + n + "\n\n";
        text += "Some *emphasis* and **strong** text with a [link](https://example.com/" + n +
                ") and `code`.\nA second line of the same paragraph follows here.\n\n";
        text += "- item one\n- item [two](other.md)\n  - nested item\n- [x] done task\n\n";
        text += "```cpp\nint main() {\n    return " + n + ";\n}\n```\n\n";
        text += "| a | b |\n|---|--:|\n| 1 | 2 |\n\n";
        text += "> A quoted line\n> and another.\n\n";
    }
    return text;
}

void BM_ApplyEditMiddle(benchmark::State& state) {
    Document doc = Document::from_text(
        "bench.md", realistic_markdown(static_cast<std::size_t>(state.range(0))));
    // Somewhere inside a paragraph near the middle.
    auto text = doc.text();
    auto byte = text.find("A second line", text.size() / 2);
    std::uint64_t at = doc.utf16_at_byte(byte + 2);
    bool insert = true;
    for (auto _ : state) {
        auto result = insert ? doc.apply_edit(at, at, "x") : doc.apply_edit(at, at + 1, "");
        benchmark::DoNotOptimize(result);
        insert = !insert;
    }
}
BENCHMARK(BM_ApplyEditMiddle)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// A hard-wrapped text without a blank line: one paragraph of short lines.
std::string one_paragraph(std::size_t bytes) {
    const char* words[] = {"log", "entry", "value", "ok", "warn", "a", "note", "line"};
    std::string text;
    for (unsigned i = 0; text.size() < bytes; ++i) {
        text += words[i % 8];
        text += ' ';
        text += words[(i * 7 + 3) % 8];
        text += '\n';
    }
    return text;
}

void BM_EditInLongParagraph(benchmark::State& state) {
    Document doc =
        Document::from_text("bench.md", one_paragraph(static_cast<std::size_t>(state.range(0))));
    std::uint64_t at = doc.utf16_len() / 2;
    bool insert = true;
    for (auto _ : state) {
        auto result = insert ? doc.apply_edit(at, at, "x") : doc.apply_edit(at, at + 1, "");
        benchmark::DoNotOptimize(result);
        insert = !insert;
    }
}
BENCHMARK(BM_EditInLongParagraph)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// One Markdown line of "word\f" pieces between two paragraphs: every form
// feed starts a line of the text, none a line of Markdown.
void BM_EditInLineOfFormFeeds(benchmark::State& state) {
    std::string text = "before\n\n";
    while (text.size() < static_cast<std::size_t>(state.range(0))) {
        text += "word\f";
    }
    text += "\n\nafter\n";
    Document doc = Document::from_text("bench.md", text);
    std::uint64_t at = doc.utf16_len() / 2;
    bool insert = true;
    for (auto _ : state) {
        auto result = insert ? doc.apply_edit(at, at, "x") : doc.apply_edit(at, at + 1, "");
        benchmark::DoNotOptimize(result);
        insert = !insert;
    }
}
BENCHMARK(BM_EditInLineOfFormFeeds)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_TocAfterEdit(benchmark::State& state) {
    Document doc = Document::from_text(
        "bench.md", realistic_markdown(static_cast<std::size_t>(state.range(0))));
    auto text = doc.text();
    auto byte = text.find("A second line", text.size() / 2);
    std::uint64_t at = doc.utf16_at_byte(byte + 2);
    doc.toc();
    bool insert = true;
    for (auto _ : state) {
        state.PauseTiming();
        (void)(insert ? doc.apply_edit(at, at, "x") : doc.apply_edit(at, at + 1, ""));
        insert = !insert;
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc.toc());
    }
}
BENCHMARK(BM_TocAfterEdit)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// About `bytes` of sections, `headings` of them: each a heading over
// paragraphs, a list and code.
std::string note_of_sections(std::size_t bytes, std::size_t headings) {
    const std::size_t section_bytes = bytes / headings;
    std::string text;
    for (std::size_t section = 0; section < headings; ++section) {
        const std::string n = std::to_string(section);
        const std::size_t start = text.size();
        text += "## Section " + n + " of the note\n\n";
        while (text.size() - start < section_bytes) {
            text += "Some *emphasis* and a [link](https://example.com/" + n +
                    ") in a paragraph.\nA second line of it.\n\n- item one\n- item two\n\n"
                    "```sh\nrun " +
                    n + "\n```\n\n";
        }
    }
    return text;
}

// A key in a heading of a 10 MB note, typed and deleted in turn as the
// editor sends it (a batch of one), with the outline read as the window
// reads it after each key: the changes since its last read (shifts and the
// headings typed into), else the whole outline.
void BM_KeyInHeadingAndToc(benchmark::State& state) {
    const auto headings = static_cast<std::size_t>(state.range(0));
    Document doc = Document::from_text("bench.md", note_of_sections(10 << 20, headings));
    const std::string text = doc.text();
    const std::string middle = "## Section " + std::to_string(headings / 2) + " of";
    const std::uint64_t at = doc.utf16_at_byte(text.find(middle) + middle.size());
    doc.toc();
    std::uint64_t read = doc.outline_changes(0).generation;
    bool insert = true;
    for (auto _ : state) {
        const quillet::text::Replacement key = insert ? quillet::text::Replacement{"x", at, at}
                                                      : quillet::text::Replacement{"", at, at + 1};
        (void)doc.apply_batch({&key, 1});
        insert = !insert;
        const Document::OutlineChanges changes = doc.outline_changes(read);
        if (!changes.shifts) {
            benchmark::DoNotOptimize(doc.toc());
        }
        read = changes.generation;
    }
}
BENCHMARK(BM_KeyInHeadingAndToc)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One realistic note per size, made once.
const std::string& note_of_size(std::int64_t bytes) {
    static std::map<std::int64_t, std::string> made;
    auto [it, fresh] = made.try_emplace(bytes);
    if (fresh) {
        it->second = realistic_markdown(static_cast<std::size_t>(bytes));
    }
    return it->second;
}

// The thread's CPU time in microseconds.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Per-key times in microseconds, reported as p50, p99 and the worst, in wall
// time and in the thread's CPU time: on a loaded machine a key that loses its
// core for a scheduler tick shows in the first only.
struct KeyTimes {
    std::vector<double> us;
    std::vector<double> cpu_us;

    template <class F> void time(F&& key) {
        const double cpu0 = thread_cpu_us();
        auto t0 = std::chrono::steady_clock::now();
        key();
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
        cpu_us.push_back(thread_cpu_us() - cpu0);
    }
    void report(benchmark::State& state) {
        auto put = [&](std::vector<double>& v, const std::string& prefix) {
            std::ranges::sort(v);
            auto at = [&](double q) {
                return v[static_cast<std::size_t>(q * double(v.size() - 1))];
            };
            state.counters[prefix + "p50_us"] = at(0.50);
            state.counters[prefix + "p99_us"] = at(0.99);
            state.counters[prefix + "max_us"] = v.back();
        };
        put(us, "");
        put(cpu_us, "cpu_");
    }
};

// A key in the destination of one of `definitions` link definitions at the
// end of a 10 MB note of 100,000 sections, every tenth heading holding a
// reference link, with the outline read as the window reads it after each
// key and the definitions as the preview reads them. Only the definitions'
// labels decide what a heading shows, so a key in a destination should cost
// what a key in a paragraph costs, whatever the number of headings.
void BM_KeyInDefinitionAndToc(benchmark::State& state) {
    const auto definitions = static_cast<std::size_t>(state.range(0));
    std::string text = note_of_sections(10 << 20, 100000);
    for (std::size_t at = 0, n = 0; (at = text.find("## Section ", at)) != std::string::npos;
         at += 11, ++n) {
        if (n % 10 == 0) {
            text.insert(text.find('\n', at), " [see][r" + std::to_string(n % definitions) + "]");
        }
    }
    text += "\n";
    for (std::size_t n = 0; n < definitions; ++n) {
        text += "[r" + std::to_string(n) + "]: https://example.com/" + std::to_string(n) + "\n";
    }
    Document doc = Document::from_text("bench.md", text);
    const std::string middle = "[r" + std::to_string(definitions / 2) + "]: https://example.com/";
    const std::uint64_t at = doc.utf16_at_byte(doc.text().find(middle) + middle.size());
    doc.toc();
    benchmark::DoNotOptimize(doc.link_references());
    std::uint64_t read = doc.outline_changes(0).generation;
    KeyTimes keys;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t caret = at + static_cast<std::uint64_t>(i);
            keys.time([&] {
                const quillet::text::Replacement key{"z", caret, caret};
                (void)doc.apply_batch({&key, 1});
                const Document::OutlineChanges changes = doc.outline_changes(read);
                if (!changes.shifts) {
                    benchmark::DoNotOptimize(doc.toc());
                }
                read = changes.generation;
                benchmark::DoNotOptimize(doc.link_references().size());
            });
        }
    }
    keys.report(state);
}
BENCHMARK(BM_KeyInDefinitionAndToc)
    ->Arg(200)
    ->Arg(20000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The caret near the end, then back near the start: ten keys at 90 % of the
// note, then a thousand at 10 %. Each key after the jump should cost what
// typing in one place costs, whatever the note's size.
void BM_TypeAfterJumpBack(benchmark::State& state) {
    Document doc = Document::from_text("bench.md", note_of_size(state.range(0)));
    KeyTimes keys;
    for (auto _ : state) {
        std::uint64_t far = doc.utf16_len() * 9 / 10;
        std::uint64_t near = doc.utf16_len() / 10;
        for (int i = 0; i < 10; ++i) {
            keys.time([&] { benchmark::DoNotOptimize(doc.apply_edit(far + i, far + i, "x")); });
        }
        for (int i = 0; i < 1000; ++i) {
            keys.time([&] { benchmark::DoNotOptimize(doc.apply_edit(near + i, near + i, "y")); });
        }
    }
    keys.report(state);
}
BENCHMARK(BM_TypeAfterJumpBack)
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A key at 10 % of the note and the highlight of the 60 lines around it, as
// the editor repaints after each key: should not grow with the note.
void BM_KeyAndHighlightWindow(benchmark::State& state) {
    Document doc = Document::from_text("bench.md", note_of_size(state.range(0)));
    const std::uint64_t at = doc.utf16_len() / 10;
    const quillet::text::Rope& rope = doc.rope();
    KeyTimes keys;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t caret = at + static_cast<std::uint64_t>(i);
            keys.time([&] {
                benchmark::DoNotOptimize(doc.apply_edit(caret, caret, "z"));
                const std::size_t line = rope.utf16_to_line(caret);
                const std::uint64_t first = rope.line_to_utf16(line > 30 ? line - 30 : 0);
                const std::uint64_t last = rope.line_to_utf16(line + 30);
                benchmark::DoNotOptimize(quillet::highlight::highlight_range(doc, first, last));
            });
        }
    }
    keys.report(state);
}
BENCHMARK(BM_KeyAndHighlightWindow)
    ->Arg(1 << 20)
    ->Arg(100 << 20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A key in the middle of a note and the preview's markup of the window
// around it (about 6,600 UTF-16 units, as the preview loads it), without
// (0) and with (1) the cache of the last window.
void BM_KeyAndPreviewMarkup(benchmark::State& state) {
    Document doc = Document::from_text("bench.md", realistic_markdown(1 << 20));
    auto text = doc.text();
    const std::uint64_t at = doc.utf16_at_byte(text.find("A second line", text.size() / 2) + 2);
    quillet::blocks::markup::MarkupCache cache;
    quillet::blocks::markup::MarkupCache* const kept = state.range(0) != 0 ? &cache : nullptr;
    std::uint64_t caret = at;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.apply_edit(caret, caret, "z"));
        ++caret;
        benchmark::DoNotOptimize(
            quillet::blocks::markup::markup(doc, caret - 3300, caret + 3300, kept));
    }
}
BENCHMARK(BM_KeyAndPreviewMarkup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A key at the end of a long table's last row closing a 100 KB note (and
// its deletion, in turns), and the preview's markup of the window around
// it, the caller holding the blocks of the answer before, as the preview
// does: the table's rows come alone, and only the row typed into is read
// again.
void BM_KeyInALongTableAndItsMarkup(benchmark::State& state) {
    std::string text = realistic_markdown(100 << 10) + "| Year | Place | Miles | Notes |\n"
                                                       "|---:|:---|---:|---|\n";
    for (std::int64_t row = 0; row < state.range(0); ++row) {
        const std::string n = std::to_string(row);
        text += "| " + std::to_string(1800 + row) + " | Mill " + n + " | " + n +
                " | the road ran on past the mill |\n";
    }
    text.pop_back();
    Document doc = Document::from_text("bench.md", text);
    namespace markup = quillet::blocks::markup;
    markup::MarkupCache cache;
    markup::MarkupSince since;
    const auto look = [&] {
        const std::uint64_t end = doc.utf16_len();
        auto entries =
            markup::markup(doc, end > 6600 ? end - 6600 : 0, end, &cache, nullptr, &since);
        since.held.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            since.held.push_back({entries[i].id, since.stamps[i]});
        }
        return entries;
    };
    look();
    // A key typed, then taken back, so the row stays as long.
    bool insert = true;
    for (auto _ : state) {
        const std::uint64_t end = doc.utf16_len();
        benchmark::DoNotOptimize(insert ? doc.apply_edit(end, end, "x")
                                        : doc.apply_edit(end - 1, end, ""));
        insert = !insert;
        benchmark::DoNotOptimize(look());
    }
}
BENCHMARK(BM_KeyInALongTableAndItsMarkup)->Arg(70)->Arg(500)->Unit(benchmark::kMicrosecond);

// A key at 10 % of a note with a link definition at its end, and the
// document's definitions read again, as the preview asks after each key:
// should not grow with the note.
void BM_KeyAndReferences(benchmark::State& state) {
    Document doc = Document::from_text("bench.md", note_of_size(state.range(0)) +
                                                       "\n[ref]: https://example.com \"Title\"\n");
    const std::uint64_t at = doc.utf16_len() / 10;
    quillet::blocks::references::DocumentReferences references;
    benchmark::DoNotOptimize(references.of(doc));
    KeyTimes keys;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t caret = at + static_cast<std::uint64_t>(i);
            keys.time([&] {
                benchmark::DoNotOptimize(doc.apply_edit(caret, caret, "z"));
                benchmark::DoNotOptimize(references.of(doc).size());
            });
        }
    }
    keys.report(state);
}
BENCHMARK(BM_KeyAndReferences)
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// A key in the middle of one list of that many items and the list facts of
// the hundred blocks around it, as the preview asks after each key.
void BM_KeyAndListFacts(benchmark::State& state) {
    std::string text = "1. first\n\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += "1. item " + std::to_string(i) + "\n";
    }
    Document doc = Document::from_text("bench.md", text);
    const quillet::blocks::BlockList& blocks = doc.block_list();
    const std::size_t middle = blocks.size() / 2;
    const std::uint64_t at = doc.utf16_at_byte(blocks.byte_start(middle) + 4);
    KeyTimes keys;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t caret = at + static_cast<std::uint64_t>(i);
            keys.time([&] {
                benchmark::DoNotOptimize(doc.apply_edit(caret, caret, "z"));
                benchmark::DoNotOptimize(quillet::blocks::lists::list_facts(
                    doc.rope(), doc.block_list(), middle - 50, middle + 50, doc.parse_options()));
            });
        }
    }
    keys.report(state);
}
BENCHMARK(BM_KeyAndListFacts)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void open_file(benchmark::State& state, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() /
                ("quillet-bench-open-" + std::to_string(getpid()) + ".md");
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Document::open(path));
    }
    std::filesystem::remove(path);
}

void BM_Open(benchmark::State& state) {
    open_file(state, note_of_size(state.range(0)));
}
BENCHMARK(BM_Open)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

int md_block(MD_BLOCKTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_span(MD_SPANTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user) {
    *static_cast<std::size_t*>(user) += size;
    return 0;
}

// md4c with the extensions a note uses, its callbacks only counting the
// size of what it reports (into the `std::size_t` passed as user data).
MD_PARSER counting_md4c_parser() {
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_WIKILINKS;
    parser.enter_block = md_block;
    parser.leave_block = md_block;
    parser.enter_span = md_span;
    parser.leave_span = md_span;
    parser.text = md_text;
    return parser;
}

// The baseline for BM_Open: md4c parsing the same note from memory.
void BM_Md4cParse(benchmark::State& state) {
    const std::string& text = note_of_size(state.range(0));
    const MD_PARSER parser = counting_md4c_parser();
    for (auto _ : state) {
        std::size_t sum = 0;
        md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &sum);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Md4cParse)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// Opening a note against md4c's parse of the same bytes, side by side: each
// iteration times one of each, in turns (which goes first alternates), so
// that both see the same load. Reported: the medians of each (wall and
// thread CPU time) and of the ratio open / md4c taken per iteration, with
// its 90th percentile, and the median time freeing the document takes
// (after the open's timing: md4c leaves nothing to free). Separate runs of
// BM_Open and BM_Md4cParse on a shared machine swing more between them than
// the two differ.
void BM_OpenVsMd4c(benchmark::State& state) {
    const std::string& text = note_of_size(state.range(0));
    auto path = std::filesystem::temp_directory_path() /
                ("quillet-bench-vs-" + std::to_string(getpid()) + ".md");
    std::ofstream(path, std::ios::binary) << text;
    const MD_PARSER parser = counting_md4c_parser();
    struct Sample {
        double wall_ms = 0;
        double cpu_ms = 0;
    };
    auto timed = [](auto&& run) {
        const double cpu0 = thread_cpu_us();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        return Sample{
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count(),
            (thread_cpu_us() - cpu0) / 1e3};
    };
    std::optional<decltype(Document::open(path))> doc;
    auto open = [&] { doc.emplace(Document::open(path)); };
    auto free = [&] { doc.reset(); };
    auto md4c = [&] {
        std::size_t sum = 0;
        md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &sum);
        benchmark::DoNotOptimize(sum);
    };
    std::vector<Sample> ours;
    std::vector<Sample> theirs;
    std::vector<double> frees;
    bool ours_first = true;
    for (auto _ : state) {
        if (ours_first) {
            ours.push_back(timed(open));
            frees.push_back(timed(free).wall_ms);
            theirs.push_back(timed(md4c));
        } else {
            theirs.push_back(timed(md4c));
            ours.push_back(timed(open));
            frees.push_back(timed(free).wall_ms);
        }
        ours_first = !ours_first;
    }
    std::filesystem::remove(path);
    auto quantile = [](std::vector<double> v, double q) {
        std::ranges::sort(v);
        return v[static_cast<std::size_t>(q * double(v.size() - 1) + 0.5)];
    };
    auto put = [&](const char* name, double Sample::*field) {
        std::vector<double> a, b, ratio;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            a.push_back(ours[i].*field);
            b.push_back(theirs[i].*field);
            ratio.push_back(ours[i].*field / theirs[i].*field);
        }
        const std::string n = name;
        state.counters["open_" + n + "ms"] = quantile(a, 0.5);
        state.counters["md4c_" + n + "ms"] = quantile(b, 0.5);
        state.counters["ratio_" + n + "p50"] = quantile(ratio, 0.5);
        state.counters["ratio_" + n + "p90"] = quantile(ratio, 0.9);
    };
    put("", &Sample::wall_ms);
    put("cpu_", &Sample::cpu_ms);
    state.counters["free_ms"] = quantile(frees, 0.5);
}
BENCHMARK(BM_OpenVsMd4c)->Arg(10 << 20)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVsMd4c)->Arg(100 << 20)->Iterations(10)->Unit(benchmark::kMillisecond);

// A /proc/self/status field in kB.
std::int64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::char_traits<char>::length(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) {
            return std::stoll(line.substr(n + 1));
        }
    }
    return 0;
}

// The peak resident memory opening a note adds, as a multiple of the file's
// size (the process's high-water mark is reset before each open).
void BM_OpenPeakMemory(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    auto path = std::filesystem::temp_directory_path() /
                ("quillet-bench-peak-" + std::to_string(getpid()) + ".md");
    std::ofstream(path, std::ios::binary) << realistic_markdown(size);
    double worst = 0;
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t base = status_kb("VmRSS:");
        {
            auto doc = Document::open(path);
            benchmark::DoNotOptimize(doc);
            worst = std::max(worst, double(status_kb("VmHWM:") - base) * 1024.0 / double(size));
        }
    }
    state.counters["peak_x_file"] = worst;
    std::filesystem::remove(path);
}
BENCHMARK(BM_OpenPeakMemory)->Arg(100 << 20)->Iterations(2)->Unit(benchmark::kMillisecond);

// The same notes with CR line endings: cut into the same lines, they should
// cost the same.
void BM_OpenCrOnly(benchmark::State& state) {
    std::string text = realistic_markdown(static_cast<std::size_t>(state.range(0)));
    std::ranges::replace(text, '\n', '\r');
    open_file(state, text);
}
BENCHMARK(BM_OpenCrOnly)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace
