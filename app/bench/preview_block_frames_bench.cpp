// Where the preview's blocks lie after a key at the end of a long note (the
// loaded part: headings and paragraphs, then a long table, the key in its
// last row), as the view asks for them after each key for the scroll sync,
// the decorations and what to repaint: the frames kept and measured again
// from the change on (kept), against every block measured (all). The key's
// rewrite and layout are made with the clock stopped.
#include "BenchApplication.h"
#include "BenchPreviewStyle.h"
#include "preview/PreviewBlockFrames.h"
#include "preview/PreviewDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

using quillet::api::FfiAlignment;
using quillet::api::FfiBlockKind;
using quillet::api::FfiInlineRun;
using quillet::api::FfiTableMarkup;
using quillet::app::PreviewBlock;
using quillet::app::PreviewBlockFrames;
using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageState;
using quillet::app::PreviewTable;
using quillet::app::bench::benchApplication;
using quillet::app::bench::benchPreviewStyle;

FfiInlineRun run(std::string text) {
    return FfiInlineRun{std::move(text), false, false, false, false, {}, {}, {}};
}

PreviewBlock blockOf(std::uint64_t id, FfiBlockKind kind, QString text) {
    PreviewBlock block;
    block.id = id;
    block.kind = std::move(kind);
    block.text = std::move(text);
    block.raw = block.text;
    block.utf16Start = id * 200;
    block.utf16End = id * 200 + 150;
    return block;
}

// A heading every tenth block, paragraphs of a few lines between, and a
// table of `rows` rows last.
std::vector<PreviewBlock> noteBlocks(int prose, int rows) {
    std::vector<PreviewBlock> blocks;
    for (int i = 0; i < prose; ++i) {
        blocks.push_back(
            i % 10 == 0
                ? blockOf(std::uint64_t(i), FfiBlockKind::heading{2},
                          "Section " + QString::number(i))
                : blockOf(
                      std::uint64_t(i), FfiBlockKind::paragraph{},
                      QString("The road ran on past the mill and over the river, ").repeated(4)));
    }
    FfiTableMarkup table{{FfiAlignment::right, FfiAlignment::left, FfiAlignment::none},
                         {{run("Year")}, {run("Place")}, {run("Notes")}},
                         {},
                         0,
                         0};
    for (int row = 0; row < rows; ++row) {
        table.rows.push_back(
            {{run(std::to_string(1800 + row))}, {run("Mill")}, {run("the road ran on")}});
    }
    PreviewBlock last = blockOf(std::uint64_t(prose), FfiBlockKind::table{table.alignments},
                                "| Year | Place | Notes |");
    last.table = PreviewTable(std::move(table));
    blocks.push_back(std::move(last));
    return blocks;
}

// range(0): 1 keeps the frames, 0 measures every block.
void BM_BlockFramesAfterAKeyInTheLastTable(benchmark::State& state) {
    benchApplication();
    const bool kept = state.range(0) == 1;
    std::vector<PreviewBlock> blocks = noteBlocks(int(state.range(1)), 500);
    QTextDocument document;
    document.setTextWidth(720);
    PreviewDocumentBuilder builder(document, benchPreviewStyle(),
                                   [](const QString&) { return PreviewImageState{}; });
    builder.setColumnTextWidth(720);
    builder.update(blocks, std::nullopt);
    PreviewBlockFrames frames(builder);
    benchmark::DoNotOptimize(frames.frames().size());
    std::size_t measured = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PreviewBlock& last = blocks.back();
        PreviewTable table = *last.table;
        PreviewTable::Row cells = table.row(table.rows.size() - 1);
        cells.back().back().text += "x";
        table.rows.back() = std::make_shared<const PreviewTable::Row>(std::move(cells));
        last.table = std::move(table);
        last.raw += "x";
        builder.update(blocks, std::nullopt);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        state.ResumeTiming();
        if (kept) {
            measured = frames.frames().size();
        } else {
            measured = 0;
            for (std::size_t i = 0; i < builder.blocks().size(); ++i) {
                measured += frames.measure(i) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(measured);
    }
    state.counters["blocks"] = double(builder.blocks().size());
}
BENCHMARK(BM_BlockFramesAfterAKeyInTheLastTable)
    ->ArgNames({"kept", "prose"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({0, 400})
    ->Args({1, 400})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

} // namespace
