// The Markdown event parser on long leaf blocks, against md4c parsing the same
// bytes: an unclosed fence of short lines (1 and 10 MB), a closed fence, an
// indented code block, an HTML block, a table of 70,000 rows and a wide one,
// one paragraph of short lines, one of prose, and paragraphs of nothing but
// emphasis delimiters ("_a " and "*a_ "). Each iteration parses with both, in
// turns (which goes first alternates), consuming every event or callback.
// Reported as medians: `ms` ours, `MBps` ours, `md4c_ms`, `x_md4c` (md4c's
// time over ours: 0.5 is half md4c's speed) and `peak_MB_per_MB`, the peak
// resident memory our parse adds per MB of input (the process's high-water
// mark is reset before each parse). Goals: under 10 MB per MB and at 0.5x
// md4c or better for every shape; the delimiter paragraphs at 10 MB/s or more.
//
// To set two builds side by side (say one of an older commit, built from this
// same file), markdown_long_blocks.py runs them in turns, shape by shape.
#include "markdown/parser.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <malloc.h>
#include <md4c.h>
#include <string>
#include <vector>

namespace {

using Maker = std::string (*)();

constexpr std::size_t kMB = std::size_t{1} << 20;

std::string repeat_to(std::string head, std::string_view unit, std::size_t bytes,
                      std::string_view tail = {}) {
    head.reserve(bytes + unit.size() + tail.size());
    while (head.size() < bytes) {
        head += unit;
    }
    return head += tail;
}

std::string unclosed_fence(std::size_t bytes) {
    return repeat_to("```\n", "a\n", bytes);
}
std::string unclosed_fence_1mb() {
    return unclosed_fence(kMB);
}
std::string unclosed_fence_10mb() {
    return unclosed_fence(10 * kMB);
}
std::string closed_fence() {
    return repeat_to("```cpp\n", "    int value = compute(a, b);\n", kMB, "```\n");
}
std::string indented_code() {
    return repeat_to("", "    if (x) { return y; }\n", kMB);
}
std::string html_block() {
    return repeat_to("<div>\n", "<p class=\"row\">some text</p>\n", kMB, "</div>\n");
}
// 70,000 rows of two short cells, about 1.5 MB.
std::string table_70k_rows() {
    std::string out = "| key | value |\n|-----|------:|\n";
    for (int i = 0; i < 70000; ++i) {
        out += "| k" + std::to_string(i) + " | v |\n";
    }
    return out;
}
std::string wide_table() {
    return repeat_to("| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n",
                     "| one | *two* | `three` | four | five | six |\n", kMB);
}
std::string short_lines() {
    return repeat_to("", "r\n", kMB);
}
std::string prose() {
    return repeat_to("", "The quick brown fox jumps over the lazy dog, and then some. ", kMB);
}
std::string underscores() {
    return repeat_to("", "_a ", kMB);
}
std::string mixed_delimiters() {
    return repeat_to("", "*a_ ", kMB);
}

const std::string& text_of(Maker make) {
    static std::vector<std::pair<Maker, std::string>> made;
    for (const auto& [maker, text] : made) {
        if (maker == make) {
            return text;
        }
    }
    return made.emplace_back(make, make()).second;
}

quillet::markdown::Options extensions() {
    quillet::markdown::Options options;
    options.tables = true;
    options.task_lists = true;
    options.strikethrough = true;
    options.wiki_links = true;
    return options;
}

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

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void run(benchmark::State& state, Maker make) {
    const std::string& text = text_of(make);
    MD_PARSER md4c{};
    md4c.flags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_WIKILINKS;
    md4c.enter_block = md_block;
    md4c.leave_block = md_block;
    md4c.enter_span = md_span;
    md4c.leave_span = md_span;
    md4c.text = md_text;
    auto ms_of = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    auto ours = [&] {
        quillet::markdown::Parser parser(text, extensions());
        std::size_t sum = 0;
        while (const quillet::markdown::Event* ev = parser.next()) {
            sum += static_cast<std::size_t>(ev->kind) + ev->end;
        }
        benchmark::DoNotOptimize(sum);
    };
    auto theirs = [&] {
        std::size_t sum = 0;
        md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &md4c, &sum);
        benchmark::DoNotOptimize(sum);
    };
    std::vector<double> our_ms;
    std::vector<double> md4c_ms;
    std::vector<double> peaks;
    bool ours_first = true;
    for (auto _ : state) {
        if (!ours_first) {
            md4c_ms.push_back(ms_of(theirs));
        }
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t base = status_kb("VmRSS:");
        our_ms.push_back(ms_of(ours));
        peaks.push_back(double(status_kb("VmHWM:") - base) / 1024.0);
        if (ours_first) {
            md4c_ms.push_back(ms_of(theirs));
        }
        ours_first = !ours_first;
    }
    const double mb = double(text.size()) / double(kMB);
    const double ms = median(our_ms);
    state.counters["ms"] = ms;
    state.counters["MBps"] = mb / (ms / 1e3);
    state.counters["md4c_ms"] = median(md4c_ms);
    state.counters["x_md4c"] = median(md4c_ms) / ms;
    state.counters["peak_MB_per_MB"] = median(peaks) / mb;
}

void args(benchmark::internal::Benchmark* b) {
    b->MinTime(0.5)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(run, UnclosedFence1MB, unclosed_fence_1mb)->Apply(args);
BENCHMARK_CAPTURE(run, UnclosedFence10MB, unclosed_fence_10mb)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, ClosedFence, closed_fence)->Apply(args);
BENCHMARK_CAPTURE(run, IndentedCode, indented_code)->Apply(args);
BENCHMARK_CAPTURE(run, HtmlBlock, html_block)->Apply(args);
BENCHMARK_CAPTURE(run, Table70kRows, table_70k_rows)->Apply(args);
BENCHMARK_CAPTURE(run, WideTable, wide_table)->Apply(args);
BENCHMARK_CAPTURE(run, ShortLines, short_lines)->Apply(args);
BENCHMARK_CAPTURE(run, Prose, prose)->Apply(args);
BENCHMARK_CAPTURE(run, Underscores, underscores)->Apply(args);
BENCHMARK_CAPTURE(run, MixedDelimiters, mixed_delimiters)->Apply(args);

} // namespace
