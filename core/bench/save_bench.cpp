// Saving a large document (encode, atomic replacement with its flushes, the
// own-write record) and diffing large texts that differ in a few lines.
#include "diff/diff.h"
#include "document/encode.h"
#include "document/save_document.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillet;

std::string document_text(std::size_t bytes) {
    const std::string paragraph =
        "# Heading\n\nSome *emphasis*, a [link](other.md), caf\xC3\xA9 and \xE2\x82\xAC 12.\n"
        "- a list item with `code`\n\n";
    std::string s;
    s.reserve(bytes + paragraph.size());
    while (s.size() < bytes) {
        s += paragraph;
    }
    return s;
}

std::string numbered_lines(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s.append("Line ").append(std::to_string(i)).append(" of a long document with words.\n");
    }
    return s;
}

struct BenchDir {
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = fs::canonical(pattern);
    }
    ~BenchDir() { fs::remove_all(path); }
    fs::path path;
};

void BM_SaveDocument(benchmark::State& state) {
    const auto encoding = static_cast<document::DocumentEncoding>(state.range(1));
    const std::string text = document_text(static_cast<std::size_t>(state.range(0)));
    BenchDir dir;
    const std::vector<fs::path> roots{dir.path};
    const fs::path target = dir.path / "notes.md";
    util::ManualClock clock;
    io::watcher::OwnWrites registry(clock);
    for (auto _ : state) {
        auto saved =
            document::save::save_document(target, text, encoding, true, roots, target, registry);
        if (!saved) {
            state.SkipWithError(saved.error().to_string().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveDocument)
    ->ArgNames({"bytes", "encoding"})
    ->Args({1 << 20, 0})
    ->Args({10 << 20, 0})
    ->Args({10 << 20, 2})
    ->Unit(benchmark::kMillisecond);

void BM_EncodeUtf16(benchmark::State& state) {
    const std::string text = document_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(document::encoding::encode_utf16(text, true, true));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeUtf16)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Two texts of `lines` lines differing in five lines spread over the text.
void BM_DiffFewChanges(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string old_text = numbered_lines(lines);
    std::string new_text = old_text;
    for (int k = 1; k <= 5; ++k) {
        std::string needle = std::string("Line ").append(std::to_string(lines * k / 6)).append(" ");
        new_text.insert(new_text.find(needle), "Edited: ");
    }
    for (auto _ : state) {
        auto hunks = diff::diff_texts(old_text, new_text);
        if (!hunks || hunks->size() != 5) {
            state.SkipWithError("unexpected diff");
            break;
        }
        benchmark::DoNotOptimize(hunks);
    }
}
BENCHMARK(BM_DiffFewChanges)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Many scattered changes: every 50th line edited, the cost grows with D.
void BM_DiffManyChanges(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string old_text = numbered_lines(lines);
    std::string new_text;
    int i = 0;
    for (auto line : diff::split_lines_keep_endings(old_text)) {
        new_text += (i++ % 50 == 0) ? "changed\n" : std::string(line);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(diff::diff_texts(old_text, new_text));
    }
}
BENCHMARK(BM_DiffManyChanges)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Texts without a common line cost little: such lines never enter the search.
void BM_DiffUnrelated(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string a, b;
    for (int i = 0; i < lines; ++i) {
        a.append("a").append(std::to_string(i)).append("\n");
        b.append("b").append(std::to_string(i)).append("\n");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(diff::diff_texts(a, b));
    }
}
BENCHMARK(BM_DiffUnrelated)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same few hundred lines in two different orders: every line is shared
// and the alignments are many. The work bound ends the search ("too large to
// compare") where it would otherwise run for minutes.
void BM_DiffScrambled(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string a, b;
    for (int i = 0; i < lines; ++i) {
        a.append("line ").append(std::to_string(i % 500)).append("\n");
        b.append("line ").append(std::to_string(i * 37 % 499)).append("\n");
    }
    for (auto _ : state) {
        auto hunks = diff::diff_texts(a, b);
        state.counters["too_large"] = hunks ? 0 : 1;
        benchmark::DoNotOptimize(hunks);
    }
}
BENCHMARK(BM_DiffScrambled)->Arg(2'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
