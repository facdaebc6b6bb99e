// Editing cost of an open document: a one-character edit with its reparse
// (in realistic notes, inside one long paragraph, and inside a line broken
// by form feeds, which the text counts as lines and Markdown does not), the
// outline after it, and opening a large file (also with CR line endings).
#include "document/document.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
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
    open_file(state, realistic_markdown(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Open)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// The same notes with CR line endings: cut into the same lines, they should
// cost the same.
void BM_OpenCrOnly(benchmark::State& state) {
    std::string text = realistic_markdown(static_cast<std::size_t>(state.range(0)));
    std::ranges::replace(text, '\n', '\r');
    open_file(state, text);
}
BENCHMARK(BM_OpenCrOnly)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace
