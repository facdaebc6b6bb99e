// Building the preview's blocks: a whole document of 100,000 UTF-16 units,
// and the window around a visible range in the middle of a 10 MB document,
// each from a fresh model (as after switching tabs). Measured twice: through
// the real core (blocks, slice and markup queries included; the core has
// parsed the document before timing starts), and the model's own share
// (makeBlocks over the core's answers, fetched once beforehand).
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

} // namespace
