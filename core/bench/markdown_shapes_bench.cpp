// Parse throughput of the Markdown event parser on degenerate shapes, each
// at growing sizes so that a cost that grows faster than the input shows as
// falling bytes per second: one paragraph of link reference definitions, a
// staircase of nested list items, alternating emphasis delimiters, backtick
// runs, and nested image openers. Each run consumes every event.
#include "markdown/parser.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <utility>

namespace {

using Maker = std::string (*)(std::size_t);

// "[l1]: /u1\n[l2]: /u2\n...": one paragraph of definitions, none used.
std::string definitions(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        out += "[l" + n + "]: /u" + n + " \"t\"\n";
    }
    return out;
}

// "- a\n  - a\n    - a\n...": each item one level deeper than the last,
// starting again at the top every `depth` lines.
std::string staircase(std::size_t bytes, std::size_t depth) {
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        out.append(2 * (i % depth), ' ');
        out += "- a\n";
    }
    return out;
}
std::string staircase_100(std::size_t bytes) {
    return staircase(bytes, 100);
}
std::string staircase_1000(std::size_t bytes) {
    return staircase(bytes, 1000);
}

// "*_*_..._a_..._*_*" in paragraphs of `run` delimiters a side.
std::string emphasis(std::size_t bytes, std::size_t run) {
    std::string out;
    while (out.size() < bytes) {
        for (std::size_t i = 0; i < run; ++i) {
            out += i % 2 == 0 ? '*' : '_';
        }
        out += 'a';
        for (std::size_t i = run; i-- > 0;) {
            out += i % 2 == 0 ? '*' : '_';
        }
        out += "\n\n";
    }
    return out;
}
std::string emphasis_1000(std::size_t bytes) {
    return emphasis(bytes, 1000);
}
// The whole text one paragraph.
std::string emphasis_whole(std::size_t bytes) {
    return emphasis(bytes, bytes / 2);
}

// "`x``x```x...": runs of every length, none closed, in one paragraph.
std::string backticks(std::size_t bytes) {
    std::string out;
    for (std::size_t n = 1; out.size() < bytes; ++n) {
        out.append(n % 2000, '`');
        out += 'x';
    }
    return out;
}

// "![![![...x](y)](y)](y)": image openers nested in one paragraph.
std::string nested_images(std::size_t bytes) {
    std::size_t n = bytes / 6;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += "![";
    }
    out += 'x';
    for (std::size_t i = 0; i < n; ++i) {
        out += "](y)";
    }
    return out;
}

// "![![![...x": openers that never close.
std::string open_images(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out += "![";
    }
    return out + "x\n";
}

const std::string& text_of(Maker make, std::int64_t kilobytes) {
    static std::map<std::pair<Maker, std::int64_t>, std::string> made;
    auto [it, fresh] = made.try_emplace({make, kilobytes});
    if (fresh) {
        it->second = make(static_cast<std::size_t>(kilobytes) << 10);
    }
    return it->second;
}

void run(benchmark::State& state, Maker make) {
    const std::string& text = text_of(make, state.range(0));
    for (auto _ : state) {
        quillet::markdown::Parser parser(text);
        std::size_t sum = 0;
        while (const quillet::markdown::Event* ev = parser.next()) {
            sum += static_cast<std::size_t>(ev->kind) + ev->end;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(run, Definitions, definitions)->Apply(sizes);
BENCHMARK_CAPTURE(run, Staircase100, staircase_100)->Apply(sizes);
BENCHMARK_CAPTURE(run, Staircase1000, staircase_1000)->Apply(sizes);
BENCHMARK_CAPTURE(run, Emphasis1000, emphasis_1000)->Apply(sizes);
BENCHMARK_CAPTURE(run, EmphasisWhole, emphasis_whole)->Apply(sizes);
BENCHMARK_CAPTURE(run, Backticks, backticks)->Apply(sizes);
BENCHMARK_CAPTURE(run, NestedImages, nested_images)->Apply(sizes);
BENCHMARK_CAPTURE(run, OpenImages, open_images)->Apply(sizes);

} // namespace
