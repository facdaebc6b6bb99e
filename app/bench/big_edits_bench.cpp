// Big edits in the source editor over the real core, a 10 MB note of prose
// in chapters and parts, each edit then its undo, each with the work it
// leaves for the event loop (the flush to the core, highlights, outline):
// interface-thread CPU per step.
//   - the text after a part's heading a fifth of the way in (8 MB) cut;
//   - that text pasted at the end;
//   - Replace All of a word on every line (about 100,000 matches);
//   - Qt's own share: the same edits and undos in a bare text document, no
//     editor and no core.
// Goal: each under 1 s at 10 MB, or near Qt's own share.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "editor/TextSearch.h"
#include "settings/Preferences.h"
#include "support/Scheduler.h"

#include <QApplication>
#include <QEventLoop>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <string>

namespace {

using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::QtScheduler;
using quillet::app::TextSearch;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

// Chapters of five parts, each part a few paragraphs of long lines.
std::string proseNote(std::size_t bytes) {
    const std::string line = "The lantern swung in the wind and the road ran on past the mill, "
                             "where the miller's daughter sat reading a letter she had read a "
                             "hundred times before. ";
    std::string text;
    for (int part = 0; text.size() < bytes; ++part) {
        text += (part % 5 == 0 ? "# Chapter " : "## Part ") + std::to_string(part) + "\n\n";
        for (int paragraph = 0; paragraph < 12; ++paragraph) {
            text += line + line + "\n" + line + "\n" + line + "\n\n";
        }
    }
    return text;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs the event loop for a while, so that the work an edit leaves for
// later turns and timers (the flush, highlights, outline) is done and
// counted with it; the waiting costs no CPU.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Where the cut starts: just after the heading of the part a fifth in, so
// the text left ends in a heading and the undo puts paragraphs after it.
int cutStart(const QTextDocument& document) {
    const QTextCursor heading =
        document.find(QStringLiteral("## Part "), document.characterCount() / 5);
    QTextCursor after(heading);
    after.movePosition(QTextCursor::EndOfBlock);
    after.movePosition(QTextCursor::NextCharacter);
    return after.position();
}

// An editor over a 10 MB note of the core, shown, loaded whole.
struct BigEditor {
    explicit BigEditor(std::size_t megabytes)
        : file("big-edits-" + std::to_string(megabytes), proseNote(megabytes << 20)),
          tab(QSharedPointer<DocumentTab>::create(file.url(), file.document(), false, scheduler)),
          view(tab, style(), scheduler) {
        view.resize(1200, 800);
        view.show();
        view.bridge().finishLoading();
        settle();
    }
    static EditorStyle style() {
        EditorStyle style;
        style.lineHeight = 1.5;
        return style;
    }
    CoreDocument file;
    QtScheduler scheduler;
    QSharedPointer<DocumentTab> tab;
    EditorView view;
};

// Interface-thread CPU of `edit` and of the undo after it, each settled,
// added to `done` and `undone`; the iteration's time is both.
template <typename Edit, typename Undo>
void timeEditAndUndo(benchmark::State& state, double& done, double& undone, Edit edit, Undo undo) {
    const double before = threadSeconds();
    edit();
    const double between = threadSeconds();
    undo();
    const double after = threadSeconds();
    done += between - before;
    undone += after - between;
    state.SetIterationTime(after - before);
}

void report(benchmark::State& state, const char* edit, double done, double undone) {
    state.counters["MB"] = double(state.range(0));
    state.counters[std::string(edit) + "_ms"] = 1e3 * done / double(state.iterations());
    state.counters["undo_ms"] = 1e3 * undone / double(state.iterations());
}

void BM_BigEditCut(benchmark::State& state) {
    benchApplication();
    BigEditor editor(std::size_t(state.range(0)));
    auto* text = editor.view.textView();
    const int start = cutStart(*text->document());
    double done = 0;
    double undone = 0;
    for (auto _ : state) {
        QTextCursor selection(text->document());
        selection.setPosition(start);
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        text->setTextCursor(selection);
        timeEditAndUndo(
            state, done, undone,
            [&] {
                text->cut();
                settle();
            },
            [&] {
                text->undo();
                settle();
            });
    }
    report(state, "cut", done, undone);
}
BENCHMARK(BM_BigEditCut)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The last four fifths of the note pasted at its end.
void BM_BigEditPaste(benchmark::State& state) {
    benchApplication();
    BigEditor editor(std::size_t(state.range(0)));
    auto* text = editor.view.textView();
    QTextCursor tail(text->document());
    tail.setPosition(cutStart(*text->document()));
    tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    text->setTextCursor(tail);
    text->copy();
    double done = 0;
    double undone = 0;
    for (auto _ : state) {
        text->moveCursor(QTextCursor::End);
        timeEditAndUndo(
            state, done, undone,
            [&] {
                text->paste();
                settle();
            },
            [&] {
                text->undo();
                settle();
            });
    }
    report(state, "paste", done, undone);
}
BENCHMARK(BM_BigEditPaste)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Replace All of a word found on every line (a hundred thousand matches),
// counted before.
void BM_BigEditReplaceAll(benchmark::State& state) {
    benchApplication();
    BigEditor editor(std::size_t(state.range(0)));
    TextSearch& search = editor.view.search();
    search.setShown(true);
    search.setReplaceText(QStringLiteral("mole"));
    double done = 0;
    double undone = 0;
    qsizetype replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search.setSearchText(QStringLiteral("mill"));
        while (!search.isCounted()) {
            settle();
        }
        state.ResumeTiming();
        timeEditAndUndo(
            state, done, undone,
            [&] {
                replaced = search.replaceAll();
                settle();
            },
            [&] {
                editor.view.textView()->undo();
                settle();
            });
    }
    report(state, "replace", done, undone);
    state.counters["matches"] = double(replaced);
}
BENCHMARK(BM_BigEditReplaceAll)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same edits in a bare text document: Qt's own cost of them.
void BM_BigEditQtAlone(benchmark::State& state) {
    benchApplication();
    QTextDocument document;
    document.setPlainText(QString::fromStdString(proseNote(std::size_t(state.range(0)) << 20)));
    const int start = cutStart(document);
    QTextCursor tail(&document);
    tail.setPosition(start);
    tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const QString pasted = tail.selectedText();
    std::vector<int> matches;
    for (QTextCursor found = document.find(QStringLiteral("mill")); !found.isNull();
         found = document.find(QStringLiteral("mill"), found)) {
        matches.push_back(found.selectionStart());
    }
    double cut[2] = {};
    double paste[2] = {};
    double replace[2] = {};
    double before = 0;
    for (auto _ : state) {
        const auto step = [&](double(&into)[2], auto edit) {
            timeEditAndUndo(state, into[0], into[1], edit, [&] { document.undo(); });
        };
        step(cut, [&] {
            QTextCursor selection(&document);
            selection.setPosition(start);
            selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            selection.removeSelectedText();
        });
        step(paste, [&] {
            QTextCursor end(&document);
            end.movePosition(QTextCursor::End);
            end.insertText(pasted);
        });
        step(replace, [&] {
            QTextCursor group(&document);
            group.beginEditBlock();
            for (auto at = matches.rbegin(); at != matches.rend(); ++at) {
                QTextCursor cursor(&document);
                cursor.setPosition(*at);
                cursor.setPosition(*at + 4, QTextCursor::KeepAnchor);
                cursor.insertText(QStringLiteral("mole"));
            }
            group.endEditBlock();
        });
        const double spent = cut[0] + cut[1] + paste[0] + paste[1] + replace[0] + replace[1];
        state.SetIterationTime(spent - before);
        before = spent;
    }
    const double n = double(state.iterations());
    state.counters["MB"] = double(state.range(0));
    state.counters["cut_ms"] = 1e3 * cut[0] / n;
    state.counters["cut_undo_ms"] = 1e3 * cut[1] / n;
    state.counters["paste_ms"] = 1e3 * paste[0] / n;
    state.counters["paste_undo_ms"] = 1e3 * paste[1] / n;
    state.counters["replace_ms"] = 1e3 * replace[0] / n;
    state.counters["replace_undo_ms"] = 1e3 * replace[1] / n;
}
BENCHMARK(BM_BigEditQtAlone)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
