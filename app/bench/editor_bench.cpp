// The source editor over the real core, painted offscreen, line height 1.5,
// the default reading width, lines wrapped:
//   - key press to repaint: one key typed in the middle of a 1 MB and a 10 MB
//     document (a character, then a backspace, so the size stays), the
//     edit's flush to the core on the next turn of the event loop, and the
//     view painted again. Also a 10 MB document with CR LF line breaks.
//   - a key at the end of a long paragraph (1 KB and 4 KB, one line wrapping
//     over many) at the end of a 100 KB note, and the view's own repaint of
//     it; with the pixels painted per key.
//   - Return in a list item (smart editing: two plans of the core, the new
//     item applied through the view and sent) at 1 MB and 10 MB.
//   - the editor's copy of the text: the first edit after a jump half the
//     text away, at 10 MB and 100 MB.
//   - folds: every section folded and opened again (Fold All, Unfold All)
//     at 1 MB and 10 MB (3,900 and 39,000 headings), and every chapter
//     (80 KB each) with the find bar shown on a word of every line; a key
//     typed into a heading while every section is folded, taken back by the
//     next, each sent and the outline read again; Select All from the
//     keyboard.
//   - the editor's text as a worker reads it (the find bar's count) after
//     a Replace All of every "Section" at 1 MB and 10 MB, not yet sent.
//   - loading: a new editor for an open 1 MB and 10 MB document (the
//     core's text read, the view filled, shown and painted once), as after
//     switching to its tab; to the first paint (the first lines) and until
//     the whole text is in the view.
// Goals: under 16 ms per key at 10 MB and no more than twice the 1 MB
// figure; loading under 500 ms.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "client/proxies.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "editor/TextSearch.h"
#include "settings/Preferences.h"
#include "support/Scheduler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>

namespace {

using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::QtScheduler;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

// Notes with headings, prose of mixed line lengths, lists, code and a little
// text beyond ASCII.
std::string sampleMarkdown(std::size_t bytes, const std::string& newline) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        for (const std::string& line : std::initializer_list<std::string>{
                 "## Section " + n, std::string(),
                 "Some *emphasis*, **strong** and `code` with a [link](https://example.com/" + n +
                     ") and a rather long sentence that wraps in a narrow column. Café — naïve 😀.",
                 "A short line.", std::string(), "- item one", "- item two", "- [ ] open task",
                 std::string(), "```cpp", "int main() { return " + n + "; }", "```",
                 std::string()}) {
            text += line + newline;
        }
    }
    return text;
}

// A document of the core per size and line end, opened once.
CoreDocument& coreFile(std::size_t bytes, bool crlf) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<CoreDocument>> files;
    auto& file = files[{bytes, crlf}];
    if (!file) {
        file = std::make_unique<CoreDocument>("editor-" + std::to_string(bytes) +
                                                  (crlf ? "-crlf" : ""),
                                              sampleMarkdown(bytes, crlf ? "\r\n" : "\n"));
    }
    return *file;
}

QSharedPointer<DocumentTab> makeTab(const CoreDocument& file, QtScheduler& scheduler) {
    return QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler);
}

EditorStyle benchStyle() {
    EditorStyle style;
    style.lineHeight = 1.5;
    return style;
}

// Types an "x", or takes it back, so the text keeps its size.
void typeOrBackspace(QWidget& text, bool typing) {
    QKeyEvent press(QEvent::KeyPress, typing ? int(Qt::Key_X) : int(Qt::Key_Backspace),
                    Qt::NoModifier, typing ? QStringLiteral("x") : QString());
    QApplication::sendEvent(&text, &press);
}

void keyToRepaint(benchmark::State& state, bool crlf) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    QtScheduler scheduler;
    const auto tab = makeTab(coreFile(bytes, crlf), scheduler);
    EditorView view(tab, benchStyle(), scheduler);
    view.resize(1200, 800);
    view.show();
    view.bridge().finishLoading();
    auto* text = view.textView();
    // The section heading before the middle, so that LF and CR LF documents
    // (whose middles fall at different places in a section) paint alike.
    const QTextCursor section =
        text->document()->find(QStringLiteral("## Section "),
                               text->document()->characterCount() / 2, QTextDocument::FindBackward);
    text->placeCaret(section.selectionStart());
    text->centerCursor();
    QCoreApplication::processEvents();
    bool typing = true;
    for (auto _ : state) {
        typeOrBackspace(*text, typing);
        // The flush runs on this turn of the loop, then the paint.
        QCoreApplication::processEvents();
        text->viewport()->repaint();
        typing = !typing;
    }
    state.counters["MB"] = double(state.range(0));
}

void BM_EditorKeyToRepaint(benchmark::State& state) {
    keyToRepaint(state, false);
}
BENCHMARK(BM_EditorKeyToRepaint)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_EditorKeyToRepaintCrlf(benchmark::State& state) {
    keyToRepaint(state, true);
}
BENCHMARK(BM_EditorKeyToRepaintCrlf)->Arg(10)->Unit(benchmark::kMillisecond);

// A key at the end of a long paragraph, the last of a 100 KB note (one line
// of prose of N KB, wrapping over many lines of the view), and its repaint:
// the view's own paint of what the key changed, no more. Reported with the
// viewport pixels painted per key.
void BM_EditorKeyAtLongParagraphEnd(benchmark::State& state) {
    benchApplication();
    static std::map<std::int64_t, std::unique_ptr<CoreDocument>> files;
    auto& file = files[state.range(0)];
    if (!file) {
        std::string paragraph;
        while (paragraph.size() < std::size_t(state.range(0)) << 10) {
            paragraph += "The road ran on past the mill and over the hill, where the miller's "
                         "daughter sat reading a letter she had read a hundred times before. ";
        }
        file = std::make_unique<CoreDocument>("editor-long-paragraph-" +
                                                  std::to_string(state.range(0)),
                                              sampleMarkdown(100 << 10, "\n") + paragraph);
    }
    QtScheduler scheduler;
    const auto tab = makeTab(*file, scheduler);
    EditorView view(tab, benchStyle(), scheduler);
    view.resize(1200, 800);
    view.show();
    view.bridge().finishLoading();
    auto* text = view.textView();
    text->placeCaret(text->document()->characterCount() - 1);
    text->centerCursor();
    QCoreApplication::processEvents();
    text->viewport()->repaint();
    double pixels = 0;
    struct PaintedPixels final : QObject {
        double& pixels;
        explicit PaintedPixels(double& pixels) : pixels(pixels) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                    pixels += double(rect.width()) * rect.height();
                }
            }
            return false;
        }
    } painted(pixels);
    text->viewport()->installEventFilter(&painted);
    bool typing = true;
    for (auto _ : state) {
        typeOrBackspace(*text, typing);
        // The flush runs on this turn of the loop, then the paint it asked for.
        QCoreApplication::processEvents();
        typing = !typing;
    }
    text->viewport()->removeEventFilter(&painted);
    state.counters["KB"] = double(state.range(0));
    state.counters["px_per_key"] = pixels / double(state.iterations());
}
BENCHMARK(BM_EditorKeyAtLongParagraphEnd)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Return at the end of a list item in the middle of the document: the code
// fence and list plans of the core, the new item applied and sent, and the
// view painted again; the undo that restores the text is not timed.
void BM_EditorReturnInList(benchmark::State& state) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    QtScheduler scheduler;
    const auto tab = makeTab(coreFile(bytes, false), scheduler);
    EditorView view(tab, benchStyle(), scheduler);
    view.resize(1200, 800);
    view.show();
    view.bridge().finishLoading();
    auto* text = view.textView();
    const int middle = text->document()->characterCount() / 2;
    QTextCursor item = text->document()->find(QStringLiteral("- item two"), middle);
    item.movePosition(QTextCursor::EndOfBlock);
    text->setTextCursor(item);
    text->centerCursor();
    QCoreApplication::processEvents();
    const std::uint64_t length = tab->document()->lenUtf16();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(text, &press);
        QCoreApplication::processEvents();
        text->viewport()->repaint();
        state.PauseTiming();
        if (tab->document()->lenUtf16() != length + 3) { // "\n- "
            state.SkipWithError("Return did not continue the list");
            break;
        }
        text->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (tab->document()->lenUtf16() != view.bridge().coreLength()) {
        state.SkipWithError("the editor and the core disagree");
    }
    state.counters["MB"] = double(state.range(0));
}
BENCHMARK(BM_EditorReturnInList)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// To the first paint; the rest of a long text follows a chunk per turn.
void editorLoad(benchmark::State& state, bool whole) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    QtScheduler scheduler;
    const auto tab = makeTab(coreFile(bytes, false), scheduler);
    for (auto _ : state) {
        auto view = std::make_unique<EditorView>(tab, benchStyle(), scheduler);
        view->resize(1200, 800);
        view->show();
        view->repaint();
        if (whole) {
            view->bridge().finishLoading();
        }
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
    state.counters["lines"] =
        double(std::uint64_t(tab->document()->positionAt(tab->document()->lenUtf16()).line));
}

void BM_EditorLoad(benchmark::State& state) {
    editorLoad(state, false);
}
BENCHMARK(BM_EditorLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Until the whole text is in the view.
void BM_EditorLoadWhole(benchmark::State& state) {
    editorLoad(state, true);
}
BENCHMARK(BM_EditorLoadWhole)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// What Qt's own document takes to hold the same text (no layout, no view):
// the floor under the editor's loading.
void BM_QtDocumentFill(benchmark::State& state) {
    benchApplication();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const QString text = QString::fromStdString(sampleMarkdown(bytes, "\n"));
    for (auto _ : state) {
        auto document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        document->setPlainText(text);
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QtDocumentFill)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// A shown editor on the sample note of the argument's MB, the whole text in
// the view and the outline read.
struct ShownEditor {
    explicit ShownEditor(std::size_t megabytes) : ShownEditor(coreFile(megabytes << 20, false)) {}
    explicit ShownEditor(const CoreDocument& file)
        : tab(makeTab(file, scheduler)), view(tab, benchStyle(), scheduler) {
        view.resize(1200, 800);
        view.show();
        view.bridge().finishLoading();
        tab->refreshToc();
        QCoreApplication::processEvents();
    }
    QSet<std::uint64_t> everyHeading() const {
        QSet<std::uint64_t> ids;
        for (std::size_t i = 0; i < tab->outline().headingCount(); ++i) {
            ids.insert(tab->outline().blockId(i));
        }
        return ids;
    }
    // Sends what is pending, reads the outline again as its refresh would
    // and paints.
    void settle() {
        QCoreApplication::processEvents();
        tab->refreshToc();
        QCoreApplication::processEvents();
        view.textView()->viewport()->repaint();
    }

    QtScheduler scheduler;
    QSharedPointer<DocumentTab> tab;
    EditorView view;
};

// Folds every heading and opens them again, painted, once per iteration.
void foldAndUnfoldAll(benchmark::State& state, ShownEditor& editor) {
    const QSet<std::uint64_t> all = editor.everyHeading();
    for (auto _ : state) {
        editor.tab->setFoldedHeadings(all);
        editor.settle();
        editor.tab->setFoldedHeadings({});
        editor.settle();
    }
    state.counters["headings"] = double(all.size());
}

void BM_EditorFoldAll(benchmark::State& state) {
    benchApplication();
    ShownEditor editor(std::size_t(state.range(0)));
    foldAndUnfoldAll(state, editor);
}
BENCHMARK(BM_EditorFoldAll)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Chapters of about 80 KB of prose, one heading each: folded, their bodies
// are nearly the whole note.
CoreDocument& chapteredFile(std::size_t bytes) {
    static std::map<std::size_t, std::unique_ptr<CoreDocument>> files;
    auto& file = files[bytes];
    if (!file) {
        std::string text;
        for (int chapter = 0; text.size() < bytes; ++chapter) {
            text += "# Chapter " + std::to_string(chapter) + "\n\n";
            for (int line = 0; line < 1000; ++line) {
                text += "The lantern swung in the wind and the road ran on past the mill.\n";
            }
        }
        file = std::make_unique<CoreDocument>("chapters-" + std::to_string(bytes), text);
    }
    return *file;
}

// Fold All and Unfold All on chapters, with the find bar shown on a word of
// every line (its highlights made again after each).
void BM_EditorFoldAllWhileFinding(benchmark::State& state) {
    benchApplication();
    ShownEditor editor(chapteredFile(std::size_t(state.range(0)) << 20));
    quillet::app::TextSearch& search = editor.view.search();
    search.setShown(true);
    search.setSearchText(QStringLiteral("lantern"));
    while (!search.isCounted()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    foldAndUnfoldAll(state, editor);
    state.counters["matches"] = double(search.matchCount());
}
BENCHMARK(BM_EditorFoldAllWhileFinding)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_EditorKeyWhileFolded(benchmark::State& state) {
    benchApplication();
    ShownEditor editor(std::size_t(state.range(0)));
    editor.tab->setFoldedHeadings(editor.everyHeading());
    editor.settle();
    auto* text = editor.view.textView();
    // The end of the second heading's line.
    text->placeCaret(text->document()->firstBlock().next().position());
    QTextCursor caret = text->textCursor();
    caret.movePosition(QTextCursor::NextBlock);
    while (!caret.block().isVisible()) {
        caret.movePosition(QTextCursor::NextBlock);
    }
    caret.movePosition(QTextCursor::EndOfBlock);
    text->setTextCursor(caret);
    bool typing = true;
    for (auto _ : state) {
        typeOrBackspace(*text, typing);
        editor.settle();
        typing = !typing;
    }
    state.counters["MB"] = double(state.range(0));
}
BENCHMARK(BM_EditorKeyWhileFolded)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_EditorWorkerTextAfterReplaceAll(benchmark::State& state) {
    benchApplication();
    ShownEditor editor(std::size_t(state.range(0)));
    QTextDocument* document = editor.view.textView()->document();
    std::vector<int> matches;
    for (QTextCursor found = document->find(QStringLiteral("Section")); !found.isNull();
         found = document->find(QStringLiteral("Section"), found)) {
        matches.push_back(found.selectionStart());
    }
    // As Replace All makes them: from the last match, each an edit of its own.
    for (auto at = matches.rbegin(); at != matches.rend(); ++at) {
        QTextCursor cursor(document);
        cursor.setPosition(*at);
        cursor.setPosition(*at + 7, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("Part"));
    }
    const auto text = editor.view.bridge().workerText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.read());
    }
    state.counters["edits"] = double(editor.view.bridge().pendingEdits().size());
    // The shared note keeps its text for the next run.
    editor.view.bridge().resyncFromCore();
}
BENCHMARK(BM_EditorWorkerTextAfterReplaceAll)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Ctrl+A at the top of the note, then a click's worth of caret back at the
// start, both painted.
void BM_EditorSelectAll(benchmark::State& state) {
    benchApplication();
    ShownEditor editor(std::size_t(state.range(0)));
    auto* text = editor.view.textView();
    for (auto _ : state) {
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QApplication::sendEvent(text, &selectAll);
        QCoreApplication::processEvents();
        text->viewport()->repaint();
        state.PauseTiming();
        text->placeCaret(0);
        text->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
}
BENCHMARK(BM_EditorSelectAll)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
