// Highlighting a visible window: Markdown in a large document, the end of a
// long fenced C++ block (cold: parsed from the fence's first line; through a
// document: from remembered states, after an edit inside the window), and
// reading the stock grammar set and compiling its C++ grammar.
#include "document/document.h"
#include "highlight/fence_states.h"
#include "highlight/highlight.h"
#include "text/rope.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace {

using namespace quillet;

std::string markdown_document(std::size_t bytes) {
    static const char* kLines[] = {
        "# Heading with **bold** and `code`\n",
        "Some text with a [link](https://example.com/page) and *emphasis* here.\n",
        "- [x] a task item with <https://example.org> inside\n",
        "> quoted text with __strong__ words and more words after them\n",
        "1. numbered item ![image](pic.png) trailing words\n",
        "Plain paragraph text that goes on for a while without any markup at all.\n",
        "\n",
    };
    std::string text;
    text.reserve(bytes + 128);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += kLines[i % std::size(kLines)];
    }
    return text;
}

void BM_HighlightMarkdownWindow(benchmark::State& state) {
    const text::Rope rope(markdown_document(10 * 1024 * 1024));
    const std::size_t first = rope.len_lines() / 2;
    const std::uint64_t start = rope.line_to_utf16(first);
    const std::uint64_t end = rope.line_to_utf16(first + 100);
    for (auto _ : state) {
        auto h = highlight::highlight_range(rope, {}, start, end);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_HighlightMarkdownWindow)->Unit(benchmark::kMicrosecond);

// A window in the middle of a note that is one line of 20 MB (too long to
// colour), as the editor asks for it while the note loads and at each key.
void BM_HighlightWindowOfOneLongLine(benchmark::State& state) {
    std::string line;
    line.reserve(20 * 1024 * 1024);
    while (line.size() < 20 * 1024 * 1024) {
        line += "a river runs through the long line of words ";
    }
    const text::Rope rope(line);
    const std::uint64_t start = rope.len_utf16() / 2;
    for (auto _ : state) {
        auto h = highlight::highlight_range(rope, {}, start, start + 8192);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_HighlightWindowOfOneLongLine)->Unit(benchmark::kMillisecond);

const char* const kCppCode[] = {
    "#include <vector>\n",
    "namespace demo {\n",
    "template <typename T> class Buffer : public Base<T> {\n",
    "public:\n",
    "    explicit Buffer(std::size_t n) : data_(n, T{}) {} // sized\n",
    "    /* a block comment */ int size() const { return static_cast<int>(data_.size()); }\n",
    "    void push(const T& v) { data_.push_back(v); count_ += 1; }\n",
    "private:\n",
    "    std::vector<T> data_; double ratio_ = 0.5e-3; const char* name_ = \"buf\\n\";\n",
    "};\n",
    "} // namespace demo\n",
};

// A Markdown document holding one C++ fence of `lines` lines.
std::string cpp_fence_document(std::size_t lines) {
    std::string text = "```cpp\n";
    for (std::size_t i = 0; i < lines; ++i) {
        text += kCppCode[i % std::size(kCppCode)];
    }
    return text + "```\n";
}

void BM_HighlightEndOfCppFence(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const text::Rope rope(cpp_fence_document(lines));
    const std::vector<highlight::CodeFence> fences = {{0, lines + 2, U'`', "cpp"}};
    const std::uint64_t start = rope.line_to_utf16(lines - 99);
    const std::uint64_t end = rope.line_to_utf16(lines + 2);
    for (auto _ : state) {
        auto h = highlight::highlight_range(rope, fences, start, end);
        benchmark::DoNotOptimize(h);
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HighlightEndOfCppFence)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// The last window of the fence through the document, which remembers the
// fence's parse states: called again unchanged, and after a one-character
// edit in the middle of the window (typed, then taken back, outside the timing).
void BM_HighlightEndOfCppFenceRemembered(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const bool edit = state.range(1) != 0;
    auto doc = document::Document::from_text("bench.md", cpp_fence_document(lines));
    const std::uint64_t start = doc.rope().line_to_utf16(lines - 99);
    const std::uint64_t end = doc.rope().line_to_utf16(lines + 2);
    const std::uint64_t at = doc.rope().line_to_utf16(lines - 50) + 10;
    benchmark::DoNotOptimize(highlight::highlight_range(doc, start, end));
    bool typed = false;
    for (auto _ : state) {
        if (edit) {
            state.PauseTiming();
            (void)(typed ? doc.apply_edit(at, at + 1, "") : doc.apply_edit(at, at, "x"));
            typed = !typed;
            state.ResumeTiming();
        }
        auto h = highlight::highlight_range(doc, start, end + (typed ? 1 : 0));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_HighlightEndOfCppFenceRemembered)
    ->ArgNames({"lines", "edit"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({80000, 1})
    ->Unit(benchmark::kMicrosecond);

// A key typed at the end of a fence's last line (a comment), then the
// window of its last 50 lines coloured, as the editor's pass after a key
// asks: the typed line is parsed again, from the state kept before it, in a
// parse state made for the call. The key and its undoing alternate, outside
// the timing.
void BM_HighlightKeyAtEndOfCppFence(benchmark::State& state) {
    const std::size_t lines = 2000;
    std::string text = cpp_fence_document(lines);
    text.resize(text.size() - 4); // the fence left open
    text += "    road.push_back(mill(39));  // The lantern swung in the wind";
    auto doc = document::Document::from_text("bench.md", text);
    const std::uint64_t start = doc.rope().line_to_utf16(lines - 49);
    benchmark::DoNotOptimize(highlight::highlight_range(doc, start, doc.rope().len_utf16()));
    bool typed = false;
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint64_t end = doc.rope().len_utf16();
        (void)(typed ? doc.apply_edit(end - 1, end, "") : doc.apply_edit(end, end, "x"));
        typed = !typed;
        state.ResumeTiming();
        auto h = highlight::highlight_range(doc, start, doc.rope().len_utf16());
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_HighlightKeyAtEndOfCppFence)->Unit(benchmark::kMicrosecond);

// One line typed at the end of a C++ fence, tokenized as a key makes the
// editor do it: from the state kept before the line, in a copy of it made
// for the call (a copy keeps none of the state's search memory).
void BM_TokenizeTypedCppLine(benchmark::State& state) {
    const highlight::Grammar& cpp = *highlight::stock_grammars().find_by_name("C++");
    highlight::ParseState kept(cpp);
    for (std::size_t i = 0; i < 2000; ++i) {
        kept.advance(kCppCode[i % std::size(kCppCode)]);
    }
    const std::string line = "    road.push_back(mill(39));  // The lantern swung in the wind\n";
    std::vector<highlight::ScopeOp> ops;
    for (auto _ : state) {
        highlight::ParseState parse = kept;
        parse.parse_line(line, ops);
        benchmark::DoNotOptimize(ops);
    }
}
BENCHMARK(BM_TokenizeTypedCppLine)->Unit(benchmark::kMicrosecond);

// The last window of a 20,000-line fence reached by bounded calls of
// `budget` lines each, as the editor's background parse makes them (0: one
// unbounded call): the time until it has its exact colours, the time until
// it first has colours (coloured_ms: from a guess, while the parse in order
// goes on), and the longest call, for which the document is held.
void BM_HighlightEndOfCppFenceInSteps(benchmark::State& state) {
    const std::size_t lines = 20'000;
    const auto budget = static_cast<std::size_t>(state.range(0));
    const std::string text = cpp_fence_document(lines);
    double longest_ms = 0;
    double coloured_ms = 0;
    std::size_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = document::Document::from_text("bench.md", text);
        const std::uint64_t start = doc.rope().line_to_utf16(lines - 99);
        const std::uint64_t end = doc.rope().line_to_utf16(lines + 2);
        state.ResumeTiming();
        const auto opened = std::chrono::steady_clock::now();
        bool coloured = false;
        for (bool pending = true; pending;) {
            const auto began = std::chrono::steady_clock::now();
            const highlight::Highlight result = highlight::highlight_range(
                doc, start, end, budget == 0 ? highlight::kUnboundedFenceLines : budget);
            pending = result.pending;
            const auto now = std::chrono::steady_clock::now();
            longest_ms = std::max(longest_ms,
                                  std::chrono::duration<double, std::milli>(now - began).count());
            if (!coloured && (result.provisional || !pending)) {
                coloured = true;
                coloured_ms += std::chrono::duration<double, std::milli>(now - opened).count();
            }
            ++calls;
        }
    }
    state.counters["longest_call_ms"] = longest_ms;
    state.counters["coloured_ms"] =
        benchmark::Counter(coloured_ms, benchmark::Counter::kAvgIterations);
    state.counters["calls"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HighlightEndOfCppFenceInSteps)
    ->ArgName("budget")
    ->Arg(0)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

// The same 20,000-line fence parsed ahead of any window in calls of `budget`
// lines, as the editor does once a note opens: the whole parse and the
// longest call; then the last window, coloured by a call that may parse no
// more than a checkpoint step (last_window_ms).
void BM_ParseCppFenceAhead(benchmark::State& state) {
    const std::size_t lines = 20'000;
    const auto budget = static_cast<std::size_t>(state.range(0));
    const std::string text = cpp_fence_document(lines);
    double longest_ms = 0;
    double window_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = document::Document::from_text("bench.md", text);
        state.ResumeTiming();
        for (bool more = true; more;) {
            const auto began = std::chrono::steady_clock::now();
            more = highlight::parse_fences_ahead(doc, budget).more;
            longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(
                                                  std::chrono::steady_clock::now() - began)
                                                  .count());
        }
        state.PauseTiming();
        const auto began = std::chrono::steady_clock::now();
        const auto window = highlight::highlight_range(doc, doc.rope().line_to_utf16(lines - 99),
                                                       doc.rope().line_to_utf16(lines + 2),
                                                       highlight::kCheckpointLines);
        window_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        if (window.pending) {
            state.SkipWithError("the last window was not coloured at once");
        }
        state.ResumeTiming();
    }
    state.counters["longest_call_ms"] = longest_ms;
    state.counters["last_window_ms"] = window_ms;
}
BENCHMARK(BM_ParseCppFenceAhead)->ArgName("budget")->Arg(64)->Unit(benchmark::kMillisecond);

// The same window in a Rust fence, for comparison: the C++ grammar's patterns
// are unusually heavy.
void BM_HighlightEndOfRustFence(benchmark::State& state) {
    static const char* kCode[] = {
        "use std::collections::HashMap;\n",
        "/// A counter of words.\n",
        "pub struct Counter<'a> { words: HashMap<&'a str, usize>, total: u64 }\n",
        "impl<'a> Counter<'a> {\n",
        "    pub fn add(&mut self, w: &'a str) -> usize { // count one\n",
        "        *self.words.entry(w).or_insert(0) += 1; self.total += 1;\n",
        "        let ratio = 0.5e-3_f64; println!(\"{} {}\", w, ratio);\n",
        "        self.words[w]\n",
        "    }\n",
        "}\n",
    };
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    std::string text = "```rust\n";
    for (std::size_t i = 0; i < lines; ++i) {
        text += kCode[i % std::size(kCode)];
    }
    text += "```\n";
    const text::Rope rope(text);
    const std::vector<highlight::CodeFence> fences = {{0, lines + 2, U'`', "rust"}};
    const std::uint64_t start = rope.line_to_utf16(lines - 99);
    const std::uint64_t end = rope.line_to_utf16(lines + 2);
    for (auto _ : state) {
        auto h = highlight::highlight_range(rope, fences, start, end);
        benchmark::DoNotOptimize(h);
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HighlightEndOfRustFence)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LoadStockGrammars(benchmark::State& state) {
    for (auto _ : state) {
        auto set = highlight::GrammarSet::from_bundle(highlight::stock_bundle());
        benchmark::DoNotOptimize(set);
    }
    state.counters["bundle_bytes"] = static_cast<double>(highlight::stock_bundle().size());
}
BENCHMARK(BM_LoadStockGrammars)->Unit(benchmark::kMillisecond);

// Loading plus the first C++ line, which compiles the patterns it needs.
void BM_LoadAndFirstCppLine(benchmark::State& state) {
    for (auto _ : state) {
        auto set = highlight::GrammarSet::from_bundle(highlight::stock_bundle());
        highlight::ParseState parse((*set)->find_by_name("C++")[0]);
        std::vector<highlight::ScopeOp> ops;
        parse.parse_line("int main() { return 0; } // done\n", ops);
        benchmark::DoNotOptimize(ops);
    }
}
BENCHMARK(BM_LoadAndFirstCppLine)->Unit(benchmark::kMillisecond);

// Compiling the C++ grammar's top-level patterns ahead, as the editor's
// background work does before it parses a C++ fence the first time.
void BM_PrepareCppGrammar(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto set = highlight::GrammarSet::from_bundle(highlight::stock_bundle());
        const highlight::Grammar& cpp = *(*set)->find_by_name("C++");
        state.ResumeTiming();
        (*set)->prepare(cpp);
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_PrepareCppGrammar)->Unit(benchmark::kMillisecond);

void BM_LineStats(benchmark::State& state) {
    const text::Rope rope(markdown_document(10 * 1024 * 1024));
    for (auto _ : state) {
        auto stats = highlight::line_stats(rope);
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_LineStats)->Unit(benchmark::kMillisecond);

// Lines a second of each bundled grammar over sample source: the project's
// own C++, JavaScript and shell scripts, and small samples of the other
// languages (bench/samples). Each run parses the whole sample from a fresh state.
struct GrammarSample {
    const char* grammar;
    std::vector<const char*> files; // from the source folder
};

const GrammarSample kGrammarSamples[] = {
    {"C", {"core/bench/samples/c.c"}},
    {"C++", {"core/src/highlight/parse_state.cpp", "core/src/highlight/highlight.cpp"}},
    {"C#", {"core/bench/samples/csharp.cs"}},
    {"R", {"core/bench/samples/r.r"}},
    {"Rust", {"core/bench/samples/rust.rs"}},
    {"Go", {"core/bench/samples/go.go"}},
    {"JavaScript", {"core/src/highlight/make_grammar_bundle.mjs"}},
    {"TypeScript", {"core/bench/samples/typescript.ts"}},
    {"Python", {"core/bench/samples/python.py"}},
    {"Ruby", {"core/bench/samples/ruby.rb"}},
    {"Java", {"core/bench/samples/java.java"}},
    {"Kotlin", {"core/bench/samples/kotlin.kt"}},
    {"Swift", {"core/bench/samples/swift.swift"}},
    {"Scala", {"core/bench/samples/scala.scala"}},
    {"Haskell", {"core/bench/samples/haskell.hs"}},
    {"Clojure", {"core/bench/samples/clojure.clj"}},
    {"Lua", {"core/bench/samples/lua.lua"}},
    {"Perl", {"core/bench/samples/perl.pl"}},
    {"PHP", {"core/bench/samples/php.php"}},
    {"Bourne Again Shell (bash)", {"scripts/bootstrap"}},
    {"SQL", {"core/bench/samples/sql.sql"}},
    {"HTML", {"core/bench/samples/html.html"}},
    {"CSS", {"core/bench/samples/css.css"}},
    {"SCSS", {"core/bench/samples/scss.scss"}},
    {"JSON", {"core/bench/samples/json.json"}},
    {"YAML", {"core/bench/samples/yaml.yaml"}},
    {"TOML", {"core/bench/samples/toml.toml"}},
    {"INI", {"core/bench/samples/ini.ini"}},
    {"Markdown", {"core/bench/samples/markdown.md", "README.md"}},
    {"TeX", {"core/bench/samples/tex.tex"}},
    {"Diff", {"core/bench/samples/diff.diff"}},
    {"Makefile", {"core/bench/samples/makefile.mk"}},
    {"Dockerfile", {"core/bench/samples/dockerfile.dockerfile"}},
};

std::vector<std::string> sample_lines(const GrammarSample& sample) {
    std::vector<std::string> lines;
    for (const char* file : sample.files) {
        const std::string path =
            file[0] == '/' ? std::string(file) : std::string(QUILLET_SOURCE_DIR) + "/" + file;
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line + "\n");
        }
    }
    return lines;
}

// A sample parsed line by line, with its scope operations or (`states_only`)
// for the end state alone, as lines before a shown window are parsed.
void BM_Grammar(benchmark::State& state, const GrammarSample& sample, bool states_only) {
    const highlight::Grammar* grammar = highlight::stock_grammars().find_by_name(sample.grammar);
    const std::vector<std::string> lines = sample_lines(sample);
    if (grammar == nullptr || lines.empty()) {
        state.SkipWithError("grammar or sample missing");
        return;
    }
    std::vector<highlight::ScopeOp> ops;
    for (auto _ : state) {
        highlight::ParseState parse(*grammar);
        for (const std::string& line : lines) {
            if (states_only) {
                parse.advance(line);
            } else {
                parse.parse_line(line, ops);
            }
        }
        benchmark::DoNotOptimize(parse);
        benchmark::DoNotOptimize(ops);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Larger files of the developer's choosing, named in QUILLET_GRAMMAR_FILES
// as "Grammar=path" pairs separated by ";" (for instance a few thousand lines
// each of C++, Python, JavaScript and Rust), registered as BM_GrammarFile/.
std::vector<GrammarSample>& file_samples() {
    static std::vector<GrammarSample> samples;
    static std::vector<std::string> texts;
    if (samples.empty() && std::getenv("QUILLET_GRAMMAR_FILES") != nullptr) {
        std::string_view rest = std::getenv("QUILLET_GRAMMAR_FILES");
        texts.reserve(rest.size()); // names and paths stay where they are
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view pair = rest.substr(0, semicolon);
            rest = semicolon == std::string_view::npos ? "" : rest.substr(semicolon + 1);
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            texts.emplace_back(pair.substr(0, equals));
            const char* grammar = texts.back().c_str();
            texts.emplace_back(pair.substr(equals + 1));
            samples.push_back({grammar, {texts.back().c_str()}});
        }
    }
    return samples;
}

const bool kGrammarBenchmarks = [] {
    for (const GrammarSample& sample : kGrammarSamples) {
        benchmark::RegisterBenchmark((std::string("BM_GrammarLines/") + sample.grammar).c_str(),
                                     BM_Grammar, sample, false)
            ->Unit(benchmark::kMillisecond);
        if (std::string_view(sample.grammar) == "C++") {
            benchmark::RegisterBenchmark("BM_GrammarStates/C++", BM_Grammar, sample, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const GrammarSample& sample : file_samples()) {
        benchmark::RegisterBenchmark(
            (std::string("BM_GrammarFile/") + sample.grammar + "/" + sample.files[0]).c_str(),
            BM_Grammar, sample, false)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
