// A key typed at the end of the last line of a code fence that ends a note
// (100 KB and 10 MB of prose before it, the fence open, 40 lines of C++), as
// the preview view takes it: the blocks reloaded, the line rewritten and laid
// out, the change painted; beside it the same key at the end of a closing
// paragraph, for comparison. And the code box alone painted again where one
// of its lines changed, as a key leaves it to be painted.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "document/DocumentTab.h"
#include "document/PreviewModel.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "support/Scheduler.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using quillet::app::DocumentTab;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewModel;
using quillet::app::PreviewPane;
using quillet::app::QtScheduler;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

const std::string prose =
    "The lantern swung in the wind and the road ran on past the mill, where the "
    "miller's daughter sat reading a letter she had read a hundred times before. ";

// Sections of a heading and paragraphs up to `bytes`, then the last block:
// an open fence of 40 lines or a paragraph of four lines.
std::string noteEndingIn(std::size_t bytes, bool code) {
    std::string last;
    if (code) {
        last = "```cpp\n";
        for (int i = 0; i < 40; ++i) {
            last += (i ? "\n" : "") + std::string("    road.push_back(mill(") + std::to_string(i) +
                    "));  // " + prose.substr(0, 40);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            last += (i ? "\n" : "") + prose;
        }
    }
    std::string text;
    for (int section = 0; text.size() + last.size() < bytes; ++section) {
        text += "## Part " + std::to_string(section) + "\n\n";
        for (int line = 0; line < 12; ++line) {
            text += prose + (line % 4 == 3 ? "\n\n" : "\n");
        }
    }
    return text + last;
}

// A preview pane showing the note scrolled to its end.
struct ShownNote {
    CoreDocument core;
    QtScheduler scheduler;
    PreviewImageLoader images;
    DocumentTab tab;
    PreviewPane pane;

    ShownNote(std::size_t bytes, bool code)
        : core("preview-" + std::string(code ? "code-" : "prose-") + std::to_string(bytes),
               noteEndingIn(bytes, code)),
          tab(core.url(), core.document(), false, scheduler),
          pane(scheduler, {}, nullptr, &images) {
        pane.resize(640, 800);
        pane.showTab(&tab);
        pane.show();
        QCoreApplication::processEvents();
        pane.view()->settleGeometry();
        pane.view()->model().scrollToDocumentEnd();
        settle();
        pane.view()->settleGeometry();
        // A note loaded whole scrolls by the view's own bar.
        QScrollBar* bar = pane.view()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
    }

    // Runs the events (the reloads and reports the scroll asked for) for a while.
    static void settle() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 400) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    // Types a key at the note's end; the clock runs while the preview
    // takes it.
    void typeAtEnd(benchmark::State& state) {
        state.PauseTiming();
        const std::uint64_t at = core.length();
        core.document()->applyEdits({{.start = at, .end = at, .text = "x"}});
        tab.syncAfterEdit();
        QEventLoop loop;
        QObject::connect(&tab.preview(), &PreviewModel::blocksChanged, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        loop.exec();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// Main-thread CPU per key; the edit itself is made with the clock stopped.
void keyAtTheEnd(benchmark::State& state, bool code) {
    benchApplication();
    ShownNote note(std::size_t(state.range(0)), code);
    for (auto _ : state) {
        note.typeAtEnd(state);
    }
    state.counters["cursor"] = note.pane.view()->textCursor().position();
    state.counters["chars"] = note.pane.view()->document()->characterCount();
}

void BM_KeyAtTheEndOfACodeFence(benchmark::State& state) {
    keyAtTheEnd(state, true);
}
BENCHMARK(BM_KeyAtTheEndOfACodeFence)
    ->Arg(100 << 10)
    ->Arg(10 << 20)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_KeyAtTheEndOfAParagraph(benchmark::State& state) {
    keyAtTheEnd(state, false);
}
BENCHMARK(BM_KeyAtTheEndOfAParagraph)
    ->Arg(100 << 10)
    ->Arg(10 << 20)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The band of the last line painted again (what a key at its end leaves to
// be painted): in a code fence, the box behind it and its text; in a
// paragraph, its text.
void paintLastLine(benchmark::State& state, bool code) {
    benchApplication();
    ShownNote note(100 << 10, code);
    QWidget* viewport = note.pane.view()->viewport();
    QTextDocument* document = note.pane.view()->document();
    const QTextBlock last = document->lastBlock();
    const QTextLine line = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const double top = document->documentLayout()->blockBoundingRect(last).top() + line.y() -
                       note.pane.view()->verticalScrollBar()->value();
    const QRect band = QRectF(0, top - 2, viewport->width(), line.height() + 4).toAlignedRect();
    for (auto _ : state) {
        viewport->repaint(band);
    }
    state.counters["top"] = top;
}

void BM_PaintACodeLine(benchmark::State& state) {
    paintLastLine(state, true);
}
BENCHMARK(BM_PaintACodeLine)->Unit(benchmark::kMicrosecond);

void BM_PaintAProseLine(benchmark::State& state) {
    paintLastLine(state, false);
}
BENCHMARK(BM_PaintAProseLine)->Unit(benchmark::kMicrosecond);

} // namespace
