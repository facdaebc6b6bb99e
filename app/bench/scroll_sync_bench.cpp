// Scroll synchronisation over the real core, both panes shown offscreen side
// by side (line height 1.5, lines wrapped): the user scrolls the editor by a
// page, the editor publishes its position and the preview scrolls to it,
// loading the blocks around it first when the document is too long to be
// loaded whole, then the events of the turn run. Sizes: 90 KB (the preview
// holds the whole document) and 10 MB (a window of it).
// What it shows: publishing and applying measure only the blocks they need,
// so the cost does not grow with the document beyond the preview's reload.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "support/Scheduler.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewPane;
using quillet::app::QtScheduler;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

void BM_EditorPageScrollToPreview(benchmark::State& state) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
    CoreDocument file(bytes);
    QtScheduler scheduler;
    PreviewImageLoader images;
    const auto tab =
        QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler);
    EditorStyle style;
    style.lineHeight = 1.5;
    EditorView editor(tab, style, scheduler);
    editor.resize(700, 800);
    editor.show();
    editor.bridge().finishLoading();
    PreviewPane preview(scheduler, {}, nullptr, &images);
    preview.resize(700, 800);
    preview.showTab(tab.get());
    preview.show();
    preview.view()->settleGeometry();
    QCoreApplication::processEvents();

    QScrollBar* bar = editor.textView()->verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    int value = 0;
    for (auto _ : state) {
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    state.counters["KB"] = double(state.range(0));
}
BENCHMARK(BM_EditorPageScrollToPreview)->Arg(90)->Arg(10 << 10)->Unit(benchmark::kMillisecond);

} // namespace
