// Big notes on the interface thread, over the real core:
//   - a save of a 22 MB note: what the editor/core agreement check before it
//     costs the interface thread (the comparison's worker not counted);
//   - find in a 22 MB note: the interface thread's CPU per key of a query
//     (the count's worker not counted) for a letter found a million times
//     and a rare word, and the wall time until a rare word's count arrives;
//   - opening a note that is one huge line, in the editor, to its first
//     paint, and in the preview, to its first laid-out window; also a note
//     that is one huge paragraph of short lines in the preview. The peak
//     resident memory of the process after each is reported per MB.
// Goals: a save under 50 ms, a key of the query under 16 ms and a word's
// count within 1 s at 22 MB; any note shape usable within 3 s at 50 MB.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "document/DocumentTab.h"
#include "document/PreviewModel.h"
#include "editor/EditorTextBridge.h"
#include "editor/EditorView.h"
#include "editor/TextSearch.h"
#include "preview/PreviewDocumentBuilder.h"
#include "settings/Preferences.h"
#include "support/BackgroundWork.h"
#include "support/Scheduler.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEventLoop>
#include <QTextBlock>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

using quillet::app::BackgroundWork;
using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorTextBridge;
using quillet::app::EditorView;
using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageState;
using quillet::app::PreviewModel;
using quillet::app::PreviewStyle;
using quillet::app::QtScheduler;
using quillet::app::TextSearch;
using quillet::app::ThreadPoolWork;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

enum class Shape { prose, oneParagraph, oneLine };

// Prose of sentences; "zebra" once in about 200 lines. As paragraphs of a
// few lines, as one paragraph of lines, or as one line.
std::string note(std::size_t bytes, Shape shape) {
    static const char* const sentences[] = {
        "The quick brown fox jumps over the lazy dog near the old stone bridge.",
        "Notes of a long afternoon, written down before the light was gone.",
        "Every line of this text is ordinary prose, the kind a person keeps.",
        "A short one.",
        "Of all the words in the note, one is rare, and it is found by its count.",
    };
    std::string text;
    text.reserve(bytes + 200);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += sentences[line % 5];
        if (line % 199 == 100) {
            text += " A zebra.";
        }
        const bool paragraphEnd = shape == Shape::prose && line % 4 == 3;
        text += shape == Shape::oneLine ? " " : paragraphEnd ? "\n\n" : "\n";
    }
    text += "\n";
    return text;
}

CoreDocument& coreNote(std::size_t megabytes, Shape shape) {
    static std::map<std::pair<std::size_t, Shape>, std::unique_ptr<CoreDocument>> notes;
    auto& slot = notes[{megabytes, shape}];
    if (!slot) {
        slot = std::make_unique<CoreDocument>("big-" + std::to_string(megabytes) + "-" +
                                                  std::to_string(int(shape)),
                                              note(megabytes << 20, shape));
    }
    return *slot;
}

QSharedPointer<DocumentTab> makeTab(const CoreDocument& file, QtScheduler& scheduler) {
    return QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler);
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Lets the work on the shared pool end and its answers land.
void settleBackground() {
    static_cast<ThreadPoolWork&>(BackgroundWork::shared()).waitForDone();
    QCoreApplication::processEvents();
}

// An editor's bridge over a bare document, loaded whole.
struct LoadedBridge {
    QtScheduler scheduler;
    QSharedPointer<DocumentTab> tab;
    QTextDocument document;
    std::unique_ptr<EditorTextBridge> bridge;

    explicit LoadedBridge(const CoreDocument& file) : tab(makeTab(file, scheduler)) {
        bridge = std::make_unique<EditorTextBridge>(document, tab, scheduler);
        bridge->load();
        bridge->finishLoading();
    }
};

// The check before a save, as DocumentSession::save makes it.
void BM_SaveCheck(benchmark::State& state) {
    benchApplication();
    LoadedBridge loaded(coreNote(std::size_t(state.range(0)), Shape::prose));
    for (auto _ : state) {
        loaded.tab->flushBeforeSave();
        state.PauseTiming();
        settleBackground();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
}
BENCHMARK(BM_SaveCheck)->Arg(22)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the event loop (sleeping) until the search has counted.
void awaitCount(TextSearch& search) {
    if (search.isCounted()) {
        return;
    }
    QEventLoop loop;
    QObject::connect(&search, &TextSearch::matchesChanged, &loop, [&] {
        if (search.isCounted()) {
            loop.quit();
        }
    });
    loop.exec();
}

// The keys of a query typed one by one: each key's interface-thread CPU
// from the key to its count, the worker's not counted.
void findKeys(benchmark::State& state, const QString& query) {
    benchApplication();
    LoadedBridge loaded(coreNote(std::size_t(state.range(0)), Shape::prose));
    TextSearch search(*loaded.bridge);
    search.setShown(true);
    qsizetype matches = 0;
    for (auto _ : state) {
        double spent = 0;
        for (qsizetype length = 1; length <= query.size(); ++length) {
            const double before = threadSeconds();
            search.setSearchText(query.left(length));
            awaitCount(search);
            spent += threadSeconds() - before;
        }
        // Per key.
        state.SetIterationTime(spent / double(query.size()));
        matches = search.matchCount();
        state.PauseTiming();
        search.setSearchText(QString());
        settleBackground();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
    state.counters["matches"] = double(matches);
}

void BM_FindKeyLetter(benchmark::State& state) {
    findKeys(state, QStringLiteral("o"));
}
BENCHMARK(BM_FindKeyLetter)
    ->Arg(22)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_FindKeyWord(benchmark::State& state) {
    findKeys(state, QStringLiteral("zebra"));
}
BENCHMARK(BM_FindKeyWord)->Arg(22)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A rare word typed as one query: until its count arrives.
void BM_FindWordCountArrives(benchmark::State& state) {
    benchApplication();
    LoadedBridge loaded(coreNote(std::size_t(state.range(0)), Shape::prose));
    TextSearch search(*loaded.bridge);
    search.setShown(true);
    for (auto _ : state) {
        search.setSearchText(QStringLiteral("zebra"));
        awaitCount(search);
        state.PauseTiming();
        search.setSearchText(QString());
        settleBackground();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
    state.counters["matches"] = double(search.matchCount());
}
BENCHMARK(BM_FindWordCountArrives)
    ->Arg(22)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

EditorStyle benchStyle() {
    EditorStyle style;
    style.lineHeight = 1.5;
    return style;
}

// A new editor for a note of one huge line, shown and painted once.
void BM_OpenOneLineEditor(benchmark::State& state) {
    benchApplication();
    const auto megabytes = std::size_t(state.range(0));
    QtScheduler scheduler;
    const auto tab = makeTab(coreNote(megabytes, Shape::oneLine), scheduler);
    for (auto _ : state) {
        auto view = std::make_unique<EditorView>(tab, benchStyle(), scheduler);
        view->resize(1200, 800);
        view->show();
        view->repaint();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(megabytes);
    state.counters["peak_MiB_per_MB"] = peakMiB() / double(megabytes);
}
BENCHMARK(BM_OpenOneLineEditor)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

// A new editor for a note, shown and painted once ("shown" ms), then filled
// with the rest of the text ("filled" ms); the peak resident memory of the
// process after it, per MB.
void openEditor(benchmark::State& state, Shape shape) {
    benchApplication();
    const auto megabytes = std::size_t(state.range(0));
    QtScheduler scheduler;
    const auto tab = makeTab(coreNote(megabytes, shape), scheduler);
    double shown = 0;
    double filled = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto view = std::make_unique<EditorView>(tab, benchStyle(), scheduler);
        view->resize(1200, 800);
        view->show();
        view->repaint();
        const auto painted = std::chrono::steady_clock::now();
        view->bridge().finishLoading();
        const auto end = std::chrono::steady_clock::now();
        shown += std::chrono::duration<double, std::milli>(painted - start).count();
        filled += std::chrono::duration<double, std::milli>(end - painted).count();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(megabytes);
    state.counters["shown_ms"] = shown / double(state.iterations());
    state.counters["filled_ms"] = filled / double(state.iterations());
    state.counters["peak_MiB_per_MB"] = peakMiB() / double(megabytes);
}

void BM_OpenProseEditor(benchmark::State& state) {
    openEditor(state, Shape::prose);
}
BENCHMARK(BM_OpenProseEditor)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenOneParagraphEditor(benchmark::State& state) {
    openEditor(state, Shape::oneParagraph);
}
BENCHMARK(BM_OpenOneParagraphEditor)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

PreviewStyle previewStyle() {
    PreviewStyle style;
    style.family = QStringLiteral("DejaVu Sans");
    style.monospaceFamily = QStringLiteral("DejaVu Sans Mono");
    return style;
}

// The first preview of a note: the window a first load asks for, written
// and laid out.
void openPreview(benchmark::State& state, Shape shape) {
    benchApplication();
    const auto megabytes = std::size_t(state.range(0));
    CoreDocument& core = coreNote(megabytes, shape);
    for (auto _ : state) {
        QTextDocument document;
        document.setTextWidth(720);
        PreviewDocumentBuilder builder(document, previewStyle(),
                                       [](const QString&) { return PreviewImageState{}; });
        PreviewModel model(core.document());
        const auto range = model.loadRange(std::nullopt);
        model.ensureLoaded(range.start, range.end, 1);
        builder.update(model.blocks(), std::nullopt);
        benchmark::DoNotOptimize(
            document.documentLayout()->blockBoundingRect(document.lastBlock()).bottom());
    }
    state.counters["MB"] = double(megabytes);
    state.counters["peak_MiB_per_MB"] = peakMiB() / double(megabytes);
}

void BM_OpenOneLinePreview(benchmark::State& state) {
    openPreview(state, Shape::oneLine);
}
BENCHMARK(BM_OpenOneLinePreview)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenOneParagraphPreview(benchmark::State& state) {
    openPreview(state, Shape::oneParagraph);
}
BENCHMARK(BM_OpenOneParagraphPreview)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
