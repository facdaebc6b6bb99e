// A note of 1,000 tables, a third of them wider than the reading column (short
// enough to be previewed whole): the first preview built and laid out in a
// 720-pixel column, and the preview view scrolled page by page, each page
// painted offscreen. And a key typed at the end of a long table's last row,
// as the preview takes it: the blocks reloaded, the cell rewritten and the
// change painted in a column narrower than the table.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "BenchPreviewStyle.h"
#include "document/DocumentTab.h"
#include "document/PreviewModel.h"
#include "preview/PreviewDocumentBuilder.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "support/Scheduler.h"

#include <QAbstractTextDocumentLayout>
#include <QEventLoop>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

using quillet::app::DocumentTab;
using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewImageState;
using quillet::app::PreviewModel;
using quillet::app::PreviewPane;
using quillet::app::QtScheduler;
using quillet::app::Utf16Range;
using quillet::app::bench::benchApplication;
using quillet::app::bench::benchPreviewStyle;
using quillet::app::bench::CoreDocument;

std::string tablesMarkdown(int count) {
    std::string text = "# Tables\n\n";
    for (int i = 0; i < count; ++i) {
        if (i % 3 != 0) {
            text += "| a | b | c |\n|--|--|--|\n| 1 | *2* | 3 |\n\n";
        } else {
            text += "| first col | second col | third col | fourth col | fifth col | sixth col "
                    "| seventh | eighth |\n|--|--|--|--|--|--|--|--|\n| v " +
                    std::to_string(i) +
                    " | **bold** | [link](x.md) | `code` | longer one | six | seven | eight |\n\n";
        }
    }
    return text;
}

CoreDocument& tablesDocument() {
    static CoreDocument document("tables", tablesMarkdown(1000));
    return document;
}

void BM_FirstPreviewOf1000Tables(benchmark::State& state) {
    benchApplication();
    CoreDocument& core = tablesDocument();
    std::size_t blocks = 0;
    for (auto _ : state) {
        PreviewModel model(core.document());
        model.ensureLoaded(0, core.length(), 1);
        QTextDocument document;
        document.setTextWidth(720);
        PreviewDocumentBuilder builder(document, benchPreviewStyle(),
                                       [](const QString&) { return PreviewImageState{}; });
        builder.update(model.blocks(), std::nullopt);
        benchmark::DoNotOptimize(
            document.documentLayout()->blockBoundingRect(document.lastBlock()).bottom());
        blocks = model.blocks().size();
    }
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_FirstPreviewOf1000Tables)->Unit(benchmark::kMillisecond);

// One page down per iteration, painted at once; back to the top at the end.
void BM_PreviewPageScrollThrough1000Tables(benchmark::State& state) {
    benchApplication();
    CoreDocument& core = tablesDocument();
    QtScheduler scheduler;
    PreviewImageLoader images;
    DocumentTab tab(core.url(), core.document(), false, scheduler);
    PreviewPane pane(scheduler, {}, nullptr, &images);
    pane.resize(700, 800);
    pane.showTab(&tab);
    pane.show();
    QCoreApplication::processEvents();
    pane.view()->settleGeometry();
    QScrollBar* bar = pane.view()->verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    int value = 0;
    for (auto _ : state) {
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        pane.view()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.counters["pages"] = double(bar->maximum() / step);
}
BENCHMARK(BM_PreviewPageScrollThrough1000Tables)->Unit(benchmark::kMillisecond);

std::string longTableMarkdown(int rows) {
    std::string text = "# Miles\n\nThe road ran on.\n\n| Year | Place | Miles | Notes |\n"
                       "|---:|:---|---:|---|\n";
    for (int row = 0; row < rows; ++row) {
        text += "| " + std::to_string(1800 + row) + " | Mill " + std::to_string(row % 17) + " | " +
                std::to_string(row * 7) + " | the road ran on past the mill |\n";
    }
    return text;
}

// Main-thread CPU per key; the edit itself is made with the clock stopped.
// The key goes into the last row's last cell, or (a second argument of 1)
// into a row near the top, with the view there: past the preview's row limit
// the last row is left out of the preview, the early one is shown.
void BM_KeyAtTheEndOfALongTable(benchmark::State& state) {
    benchApplication();
    const bool early = state.range(1) != 0;
    CoreDocument core("long-table-" + std::to_string(state.range(0)),
                      longTableMarkdown(int(state.range(0))));
    QtScheduler scheduler;
    PreviewImageLoader images;
    DocumentTab tab(core.url(), core.document(), false, scheduler);
    PreviewPane pane(scheduler, {}, nullptr, &images);
    pane.resize(470, 700);
    pane.showTab(&tab);
    pane.show();
    QCoreApplication::processEvents();
    pane.view()->settleGeometry();
    QScrollBar* bar = pane.view()->verticalScrollBar();
    bar->setValue(early ? 0 : bar->maximum());
    QCoreApplication::processEvents();
    // The eleventh row's last cell ends two characters before its line's end.
    const std::string text = longTableMarkdown(int(state.range(0)));
    const std::uint64_t earlyAt = text.find('\n', text.find("| 1810 |")) - 2;
    for (auto _ : state) {
        state.PauseTiming();
        // The row's last cell ends two characters before its line's end.
        const std::uint64_t at = early ? earlyAt : core.length() - 2;
        core.document()->applyEdits({{.start = at, .end = at, .text = "x"}});
        tab.syncAfterEdit();
        QEventLoop loop;
        QObject::connect(&tab.preview(), &PreviewModel::blocksChanged, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        loop.exec();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_KeyAtTheEndOfALongTable)
    ->ArgNames({"rows", "early"})
    ->Args({70, 0})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Args({5000, 1})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace
