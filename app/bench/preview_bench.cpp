// Building the preview's blocks: a whole document of 100,000 UTF-16 units,
// and the window around a visible range in the middle of a 10 MB document,
// each from a fresh model (as after switching tabs). Measured twice: through
// the real core (blocks, slice and markup queries included; the core has
// parsed the document before timing starts), and the model's own share
// (makeBlocks over the core's answers, fetched once beforehand). And a key
// typed into a loaded note of prose, with the core's share of the reload,
// and one typed into a huge code fence.
#include "BenchDocument.h"
#include "document/PreviewModel.h"

#include <benchmark/benchmark.h>

namespace {

using quillet::app::PreviewModel;
using quillet::app::Utf16Range;
using quillet::app::bench::CoreDocument;

constexpr std::size_t wholeBytes = 100000;
constexpr std::size_t largeBytes = 10 << 20;

CoreDocument& wholeDocument() {
    static CoreDocument document(wholeBytes);
    return document;
}
CoreDocument& largeDocument() {
    static CoreDocument document(largeBytes);
    return document;
}

// The range a preview scrolled to the middle of the document shows.
Utf16Range middleScreen(std::uint64_t length) {
    return {length / 2, length / 2 + 4000};
}

void loadFreshModel(benchmark::State& state, CoreDocument& core, Utf16Range request) {
    std::size_t blocks = 0;
    for (auto _ : state) {
        PreviewModel model(core.document());
        model.ensureLoaded(request.start, request.end, 1);
        blocks = model.blocks().size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = double(blocks);
    state.counters["units"] = double(core.length());
}

void BM_PreviewLoadWholeDocument(benchmark::State& state) {
    CoreDocument& core = wholeDocument();
    // A document this short is loaded whole (PreviewModel::loadRange).
    loadFreshModel(state, core, {0, core.length()});
}
BENCHMARK(BM_PreviewLoadWholeDocument)->Unit(benchmark::kMillisecond);

void BM_PreviewLoadWindowOfLargeDocument(benchmark::State& state) {
    CoreDocument& core = largeDocument();
    loadFreshModel(state, core, middleScreen(core.length()));
}
BENCHMARK(BM_PreviewLoadWindowOfLargeDocument)->Unit(benchmark::kMillisecond);

// The model's share: the core's answers for the window, fetched once.
void makeBlocksOnly(benchmark::State& state, CoreDocument& core, Utf16Range request) {
    PreviewModel model(core.document());
    const Utf16Range window = model.window(request.start, request.end, core.length());
    const auto blocks = core.document()->blocks(window.start, window.end);
    const auto markup = core.document()->markup(window.start, window.end);
    const std::uint64_t textStart = blocks.front().utf16Start;
    const QString text =
        QString::fromStdString(core.document()->slice(textStart, blocks.back().utf16End));
    for (auto _ : state) {
        auto made = PreviewModel::makeBlocks(blocks, markup, textStart, text);
        benchmark::DoNotOptimize(made);
    }
    state.counters["blocks"] = double(blocks.size());
}

void BM_PreviewMakeBlocksWholeDocument(benchmark::State& state) {
    CoreDocument& core = wholeDocument();
    makeBlocksOnly(state, core, {0, core.length()});
}
BENCHMARK(BM_PreviewMakeBlocksWholeDocument)->Unit(benchmark::kMillisecond);

void BM_PreviewMakeBlocksWindowOfLargeDocument(benchmark::State& state) {
    CoreDocument& core = largeDocument();
    makeBlocksOnly(state, core, middleScreen(core.length()));
}
BENCHMARK(BM_PreviewMakeBlocksWindowOfLargeDocument)->Unit(benchmark::kMillisecond);

// 100 KB of prose: sections of a heading and a paragraph of four long lines.
std::string proseMarkdown(std::size_t bytes) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n";
        for (int line = 0; line < 4; ++line) {
            text += "The road ran on past the mill and the river, and the walkers kept "
                    "to it. Some *stopped* at the inn; the others went on to the hills "
                    "beyond.\n";
        }
        text += "\n";
    }
    return text;
}

// A key typed into the middle of a 100 KB note of prose, as the preview takes
// it: the loaded model reloaded at the new revision (the key's blocks asked
// for, the unchanged ones kept), and the core's block list of the note alone.
void BM_PreviewReloadAfterKey(benchmark::State& state) {
    CoreDocument core("reload-key", proseMarkdown(wholeBytes));
    PreviewModel model(core.document());
    model.ensureLoaded(0, core.length(), core.document()->revision());
    // The end of the first line of the middle section's paragraph.
    const std::string text = core.document()->slice(0, core.length());
    const std::size_t at = text.find(" the walkers", text.size() / 2);
    const std::uint64_t offset = QString::fromStdString(text.substr(0, at)).size();
    bool typing = true;
    for (auto _ : state) {
        // Types a letter, then takes it back: the note stays the same size.
        const std::uint64_t revision = typing ? core.document()->applyEdit(offset, offset, "x")
                                              : core.document()->applyEdit(offset, offset + 1, "");
        typing = !typing;
        model.ensureLoaded(0, core.length(), revision);
        benchmark::DoNotOptimize(model.blocks().size());
    }
    state.counters["blocks"] = double(model.blocks().size());
}
BENCHMARK(BM_PreviewReloadAfterKey)->Unit(benchmark::kMicrosecond);

// A key typed into a fence of 200,000 log lines (8.5 MB), the preview loaded
// around the middle of it, as the preview takes it when it shows that part.
void BM_PreviewReloadAfterKeyInHugeFence(benchmark::State& state) {
    std::string note = "# Log\n\n```\n";
    for (int line = 0; line < 200000; ++line) {
        note += "2026-12-18 10:00:00 INFO request " + std::to_string(10000 + line % 90000) +
                " served in 17 ms\n";
    }
    note += "```\nafter\n";
    CoreDocument core("huge-fence", note);
    const std::uint64_t middle = core.length() / 2;
    const Utf16Range shown{middle, middle + 4000};
    PreviewModel model(core.document());
    model.ensureLoaded(shown.start, shown.end, core.document()->revision());
    const std::string before = core.document()->slice(middle - 200, middle);
    const std::uint64_t offset = middle - 200 + before.rfind('\n') + 1;
    // Arg 1: the preview's share alone, the core's edit left out.
    const bool previewAlone = state.range(0) == 1;
    bool typing = true;
    for (auto _ : state) {
        if (previewAlone) {
            state.PauseTiming();
        }
        const std::uint64_t revision = typing ? core.document()->applyEdit(offset, offset, "x")
                                              : core.document()->applyEdit(offset, offset + 1, "");
        if (previewAlone) {
            state.ResumeTiming();
        }
        typing = !typing;
        model.ensureLoaded(shown.start, shown.end, revision);
        benchmark::DoNotOptimize(model.blocks().size());
    }
    state.counters["blocks"] = double(model.blocks().size());
}
BENCHMARK(BM_PreviewReloadAfterKeyInHugeFence)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CoreBlocksOfWholeNote(benchmark::State& state) {
    CoreDocument core("blocks", proseMarkdown(wholeBytes));
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.document()->blocks(0, core.length()).size());
    }
}
BENCHMARK(BM_CoreBlocksOfWholeNote)->Unit(benchmark::kMicrosecond);

} // namespace
