// The editor's highlight pass over the real core, painted offscreen: a 10 MB
// document whose middle is one long fenced code block, prose around it, with
// spell checking on (Hunspell, en_US). Each iteration scrolls the view
// between two places 400 lines apart (untimed) and times one pass: the
// core's spans and blocks for the visible window with its overscan, the
// spelling of its prose, and the repaint of the blocks that changed.
//   - inside the long fence, far from its start;
//   - in prose after the fence.
//   - 20,000 lines into the fence.
// Goal: under 4 ms per pass. The first look, reported apart, needs the fence
// parsed from its start (and, for the first case run, the C++ grammar
// compiled): first_stall_ms is the longest the interface thread was held
// from the scroll until the window was coloured (the pass itself, then each
// turn of the event loop with a call on the document, as the editor makes
// them while the fence is parsed), first_coloured_ms the time until the
// window's fence lines had their colours, first_turn_ms the longest of those
// turns alone (the pass aside), first_pass_ms the pass alone, first_turns
// the turns taken and first_turns_over_8ms and _16ms those that took longer.
// Goal: no turn over 16 ms, coloured within 0.5 s 20,000 lines deep.
// The note's long fences are parsed ahead from its first pass on: the
// "AfterReading" case jumps 20,000 lines deep a second after the note opened
// (a reader's pause), and reports the turns of that second apart
// (settle_turn_ms the longest, settle_turns_over_16ms); the first_* figures
// are then from the jump.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "client/proxies.h"
#include "document/DocumentTab.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "settings/Preferences.h"
#include "support/Scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::QtScheduler;
using quillet::app::Utf16Range;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

std::string prose(std::size_t bytes) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Section " + n +
                "\n\nSome *emphasis*, **strong** and `code` with a "
                "[link](https://example.com/" +
                n +
                ") and a sentense that wraps in a narrow colum. Café — naïve.\n"
                "A short line with a tipo.\n\n- item one\n- [ ] open task\n\n";
    }
    return text;
}

std::string longFence(std::size_t bytes) {
    std::string text = "```cpp\n";
    for (int line = 0; text.size() < bytes; ++line) {
        const std::string n = std::to_string(line);
        text += "int value" + n + " = compute(\"text\", " + n + "); // a comment " + n + "\n";
    }
    return text + "```\n\n";
}

const std::string& leadingProse() {
    static const std::string text = prose(3u << 20);
    return text;
}

// One document per benchmark, so that no case finds the fence states
// another one left in the core.
CoreDocument& coreFile(const std::string& name) {
    static std::map<std::string, std::unique_ptr<CoreDocument>> files;
    auto& file = files[name];
    if (!file) {
        file =
            std::make_unique<CoreDocument>("highlight-" + std::to_string(files.size()),
                                           leadingProse() + longFence(5u << 20) + prose(2u << 20));
    }
    return *file;
}

// One turn of the event loop after a short sleep (short enough not to hold
// up the tasks of a background parse, each started from this thread); its
// length in milliseconds.
double oneTurn(DocumentTab& tab) {
    std::this_thread::sleep_for(std::chrono::microseconds(250));
    QElapsedTimer held;
    held.start();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(tab.document()->lenUtf16());
    return double(held.nsecsElapsed()) / 1e6;
}

// A reader's pause of `ms` before the jump, the event loop turning as usual.
void settle(benchmark::State& state, DocumentTab& tab, int ms) {
    double settleTurnMs = 0;
    int settleSlowTurns = 0;
    QElapsedTimer settled;
    settled.start();
    while (settled.elapsed() < ms) {
        const double turnMs = oneTurn(tab);
        settleTurnMs = std::max(settleTurnMs, turnMs);
        settleSlowTurns += turnMs > 16 ? 1 : 0;
    }
    state.counters["settle_turn_ms"] = settleTurnMs;
    state.counters["settle_turns_over_16ms"] = settleSlowTurns;
}

// The first look at a place: its pass, then the event loop's turns until a
// line in sight has a token's colour.
struct FirstLook {
    double stallMs = 0;
    double colouredMs = 0;
    double turnMs = 0;
    double passMs = 0;
    int turns = 0;
    int slowTurns = 0;
    int mediumTurns = 0;
};

FirstLook firstLook(EditorView& view, DocumentTab& tab, int first) {
    // Any of the lines in sight has a token's colour.
    const auto coloured = [&] {
        QTextBlock block = view.textView()->document()->findBlockByNumber(first);
        for (int line = 0; line < 40 && block.isValid(); ++line, block = block.next()) {
            const auto styles =
                view.highlighting().blockStyles(block.position(), block.length() - 1);
            if (std::ranges::any_of(styles, [](const auto& style) { return bool(style.token); })) {
                return true;
            }
        }
        return false;
    };
    FirstLook look;
    QElapsedTimer since;
    since.start();
    QElapsedTimer held;
    held.start();
    view.highlighting().applyHighlighting();
    look.passMs = double(held.nsecsElapsed()) / 1e6;
    look.stallMs = look.passMs;
    while (!coloured() && since.elapsed() < 120'000) {
        const double turnMs = oneTurn(tab);
        ++look.turns;
        look.slowTurns += turnMs > 16 ? 1 : 0;
        look.mediumTurns += turnMs > 8 ? 1 : 0;
        look.turnMs = std::max(look.turnMs, turnMs);
        look.stallMs = std::max(look.stallMs, look.turnMs);
    }
    look.colouredMs = coloured() ? double(since.nsecsElapsed()) / 1e6 : -1;
    return look;
}

// The core's share: its spans and blocks for the last window alone.
void reportCoreShare(benchmark::State& state, DocumentTab& tab, const Utf16Range& window) {
    QElapsedTimer timer;
    timer.start();
    constexpr int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        benchmark::DoNotOptimize(tab.document()->highlight(window.start, window.end));
    }
    state.counters["core_spans_ms"] = double(timer.nsecsElapsed()) / 1e6 / rounds;
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        benchmark::DoNotOptimize(tab.document()->blocks(window.start, window.end));
    }
    state.counters["core_blocks_ms"] = double(timer.nsecsElapsed()) / 1e6 / rounds;
}

// The view's first line: `where` is the fraction of the document's blocks
// above it, or, when negative, minus the fence lines above it. `name` picks
// the case's own document.
void highlightPass(benchmark::State& state, const std::string& name, double where,
                   int settleMs = 0) {
    benchApplication();
    QtScheduler scheduler;
    CoreDocument& file = coreFile(name);
    const auto tab =
        QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler);
    tab->refreshToc();
    EditorStyle style;
    style.lineHeight = 1.5;
    style.spellChecking = true;
    EditorView view(tab, style, scheduler);
    view.resize(1200, 800);
    view.show();
    view.bridge().finishLoading();
    QCoreApplication::processEvents();
    if (settleMs > 0) {
        settle(state, *tab, settleMs);
    }
    QScrollBar* bar = view.textView()->verticalScrollBar();
    const int fenceStart = int(std::ranges::count(leadingProse(), '\n'));
    const int first = where >= 0 ? int(view.textView()->document()->blockCount() * where)
                                 : fenceStart + 1 + int(-where);
    // The first look in the fence parses it from its start; the core keeps
    // the states, as it does for an open tab after its first look.
    bar->setValue(first);
    // The benchmark runs more than once over the one document: the first
    // look of the first run is the cold one.
    static std::map<std::string, FirstLook> firstLooks;
    if (!firstLooks.contains(name)) {
        firstLooks[name] = firstLook(view, *tab, first);
    }
    state.counters["first_stall_ms"] = firstLooks[name].stallMs;
    state.counters["first_coloured_ms"] = firstLooks[name].colouredMs;
    state.counters["first_turn_ms"] = firstLooks[name].turnMs;
    state.counters["first_pass_ms"] = firstLooks[name].passMs;
    state.counters["first_turns"] = firstLooks[name].turns;
    state.counters["first_turns_over_8ms"] = firstLooks[name].mediumTurns;
    state.counters["first_turns_over_16ms"] = firstLooks[name].slowTurns;
    bool down = false;
    for (auto _ : state) {
        bar->setValue(first + (down ? 400 : 0));
        down = !down;
        QElapsedTimer timer;
        timer.start();
        view.highlighting().applyHighlighting();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoreApplication::processEvents();
    }
    const auto window = view.highlighting().appliedWindow();
    state.counters["window"] = window ? double(window->length()) : 0;
    reportCoreShare(state, *tab, *window);
}

void BM_HighlightPassInLongFence(benchmark::State& state) {
    highlightPass(state, "InLongFence", 0.6);
}
BENCHMARK(BM_HighlightPassInLongFence)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HighlightPassDeepInFence(benchmark::State& state) {
    highlightPass(state, "DeepInFence", -20'000);
}
BENCHMARK(BM_HighlightPassDeepInFence)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HighlightPassDeepInFenceAfterReading(benchmark::State& state) {
    highlightPass(state, "DeepInFenceAfterReading", -20'000, 1000);
}
BENCHMARK(BM_HighlightPassDeepInFenceAfterReading)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HighlightPassInProse(benchmark::State& state) {
    highlightPass(state, "InProse", 0.9);
}
BENCHMARK(BM_HighlightPassInProse)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
