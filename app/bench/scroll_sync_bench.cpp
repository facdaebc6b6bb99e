// Scroll synchronisation over the real core, both panes shown offscreen side
// by side (line height 1.5, lines wrapped): the user scrolls one pane by a
// page, it publishes its position and the other scrolls to it, the preview
// loading the blocks around it first when the document is too long to be
// loaded whole, then the events of the turn run. Sizes: 90 KB (the preview
// holds the whole document) and 10 MB (a window of it); and inside a long
// table, placed by row.
// What it shows: publishing and applying measure only the blocks (and rows)
// they need, so the cost does not grow with the document beyond the
// preview's reload.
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
#include <array>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewPane;
using quillet::app::QtScheduler;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

// Prose, then a table of `rows` rows of one to some forty words (a row
// wraps to one line or many in a narrow editor).
std::string tableMarkdown(int rows) {
    std::string text = "# A long table\n\nSome prose before the table.\n\n"
                       "| Row | Name | Notes |\n| --- | --- | --- |\n";
    for (int row = 1; row <= rows; ++row) {
        std::string notes;
        for (int word = 0; word < std::array{1, 3, 12, 40, 2}[std::size_t(row % 5)]; ++word) {
            notes += " notes";
        }
        text +=
            "| " + std::to_string(row) + " | item " + std::to_string(row) + " |" + notes + " |\n";
    }
    return text + "\nAfter the table.\n";
}

// The two panes of a tab side by side, `width` wide each, shown and laid out.
struct Panes {
    QtScheduler scheduler;
    PreviewImageLoader images;
    QSharedPointer<DocumentTab> tab;
    std::unique_ptr<EditorView> editor;
    PreviewPane preview{scheduler, {}, nullptr, &images};

    Panes(const CoreDocument& file, int width) {
        tab = QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler);
        EditorStyle style;
        style.lineHeight = 1.5;
        editor = std::make_unique<EditorView>(tab, style, scheduler);
        editor->resize(width, 800);
        editor->show();
        editor->bridge().finishLoading();
        preview.resize(width, 800);
        preview.showTab(tab.get());
        preview.show();
        preview.view()->settleGeometry();
        QCoreApplication::processEvents();
    }
};

// The user moves a scroll bar by a page, back to its top past its end,
// and the events of the turn run.
void pageThrough(benchmark::State& state, QScrollBar* bar) {
    const int step = std::max(1, bar->pageStep());
    int value = 0;
    for (auto _ : state) {
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
}

void BM_EditorPageScrollToPreview(benchmark::State& state) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
    CoreDocument file(bytes);
    Panes panes(file, 700);
    pageThrough(state, panes.editor->textView()->verticalScrollBar());
    state.counters["KB"] = double(state.range(0));
}
BENCHMARK(BM_EditorPageScrollToPreview)->Arg(90)->Arg(10 << 10)->Unit(benchmark::kMillisecond);

// Inside a table of 1,000 rows (the most the preview draws) or 3,000, in
// narrow panes: each pane in turn is scrolled by a page and the other
// places the same row.
void BM_TablePageScroll(benchmark::State& state) {
    benchApplication();
    const int rows = int(state.range(0));
    CoreDocument file("table-" + std::to_string(rows), tableMarkdown(rows));
    Panes panes(file, 360);
    pageThrough(state, state.range(1) == 0 ? panes.editor->textView()->verticalScrollBar()
                                           : panes.preview.view()->verticalScrollBar());
    state.SetLabel(state.range(1) == 0 ? "editor scrolled" : "preview scrolled");
}
BENCHMARK(BM_TablePageScroll)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
