// Typing into the real program, measured by hand (see typing.sh): the whole
// process's CPU time per key typed into a note, counting everything a key
// sets off until the program is idle again (the edit's flush, highlighting,
// the preview, the outline, the statistics). With --find, the editor's find
// bar is open with TEXT searched (its matches counted and highlighted) while
// the keys are typed.
//
//   bench_app_typing [--bytes N] [--section-bytes N] [--paragraph-lines N] [--crlf]
//                    [--keys N] [--interval MS] [--settle MS] [--find TEXT]
//
// The note (N bytes of sections: a heading, then prose up to the section's
// size, in paragraphs of a long line and N lines of about 170 bytes, 4 by
// default; with 0 each section's prose is one paragraph) is written to a
// temporary folder and opened on the command line, as a user opens it. Once
// the editor holds the whole text and the program has been idle for a while,
// the caret goes to the end of the first line of prose from the middle of the
// note on, and the idle CPU rate is taken
// over a second. Then keys are typed into the editor at the interval; after
// the last one the program runs on for the settle time. The figure per key is
// the CPU over the typing and the settle time, less the idle rate over the
// same time, divided by the keys. The time until idle is the end of the last
// 50 ms slice after the first key whose CPU stood clearly above the idle rate.
//
// The idle rate is mostly this program's own 50 ms clock. So that the
// program's rest after typing can be told at all, the clock stops from
// 0.5 s to 1.9 s after the last key (before the 2 s follow-ups of a pause:
// the recovery write and the comparison of texts), and the CPU rate over that
// stretch is reported as the rest after typing. It is left out of the time the
// idle rate is taken off.
#include "app/QuilletApp.h"
#include "editor/FindBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Options {
    std::size_t bytes = 10u << 20;
    std::size_t sectionBytes = 110;
    int paragraphLines = 4;
    bool crlf = false;
    int keys = 20;
    int intervalMs = 300;
    int settleMs = 3000;
    QString find;
};

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString& name = arguments[at];
        const auto value = [&] { return arguments.value(++at).toLongLong(); };
        if (name == u"--bytes") {
            options.bytes = std::size_t(value());
        } else if (name == u"--section-bytes") {
            options.sectionBytes = std::size_t(value());
        } else if (name == u"--paragraph-lines") {
            options.paragraphLines = int(value());
        } else if (name == u"--crlf") {
            options.crlf = true;
        } else if (name == u"--keys") {
            options.keys = int(value());
        } else if (name == u"--interval") {
            options.intervalMs = int(value());
        } else if (name == u"--settle") {
            options.settleMs = int(value());
        } else if (name == u"--find") {
            options.find = arguments.value(++at);
        }
    }
    return options;
}

// Sections of a heading and prose, each about sectionBytes long.
std::string note(const Options& options, int& headings) {
    const std::string newline = options.crlf ? "\r\n" : "\n";
    const std::string prose =
        "The lantern swung in the wind and the road ran on past the mill, where the "
        "miller's daughter sat reading a letter she had read a hundred times before. ";
    std::string text;
    text.reserve(options.bytes + 4096);
    headings = 0;
    for (int section = 0; text.size() < options.bytes; ++section) {
        const std::size_t start = text.size();
        text += (section % 5 == 0 ? "# Chapter " : "## Part ") + std::to_string(section) + newline +
                newline;
        ++headings;
        int lines = 0;
        while (text.size() - start + 2 * newline.size() < options.sectionBytes) {
            const std::size_t room = options.sectionBytes - (text.size() - start);
            text += prose.substr(0, std::min(prose.size(), std::max<std::size_t>(room, 20)));
            if (text.size() - start > 600) {
                // Paragraphs of a few lines in long sections.
                text += newline;
                if (options.paragraphLines > 0 && ++lines % options.paragraphLines == 0) {
                    text += newline;
                }
            }
        }
        text += newline + newline;
    }
    return text;
}

QPlainTextEdit* editorOf(QWidget& window) {
    for (auto* editor : window.findChildren<QPlainTextEdit*>()) {
        if (editor->isVisible() && editor->document()->characterCount() > 1) {
            return editor;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("note.md"));
    int headings = 0;
    {
        const std::string text = note(options, headings);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), qint64(text.size()));
    }
    quillet::app::QuilletApp quillet(quillet::app::parseCommandLine(
        {QCoreApplication::applicationFilePath(), path}, QDir::currentPath()));

    enum class Phase { loading, settling, idle, typing, after };
    Phase phase = Phase::loading;
    QPointer<QPlainTextEdit> editor;
    int lastLength = -1;
    int steady = 0;
    int typed = 0;
    QElapsedTimer clock;
    double phaseCpu = 0;
    double idleRate = 0;
    double typingCpu0 = 0;
    double lastSliceCpu = 0;
    qint64 typingStart = 0;
    qint64 busyUntil = 0;
    qint64 nextKey = 0;
    double worstKey = 0;
    constexpr qint64 restFromMs = 500;
    constexpr qint64 restUntilMs = 1900;
    bool restTaken = false;
    double restCpu0 = 0;
    double restRate = 0;
    double restSeconds = 0;
    QElapsedTimer restClock;

    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const double cpu = cpuSeconds();
        switch (phase) {
        case Phase::loading: {
            editor = editorOf(quillet.window());
            const int length = editor ? editor->document()->characterCount() : -1;
            steady = length == lastLength ? steady + 1 : 0;
            lastLength = length;
            if (editor && steady >= 20) {
                // The end of the first line of prose from the middle on (the
                // middle of a note of even sections may be a heading).
                QTextBlock line =
                    editor->document()->findBlock(editor->document()->characterCount() / 2);
                while (line.next().isValid() && !line.text().startsWith(u"The lantern")) {
                    line = line.next();
                }
                QTextCursor middle(line);
                middle.movePosition(QTextCursor::EndOfBlock);
                editor->setTextCursor(middle);
                editor->centerCursor();
                editor->setFocus();
                // The search selects the first match after the caret.
                if (quillet::app::FindBar* bar = quillet::app::FindBar::of(editor);
                    bar && !options.find.isEmpty()) {
                    bar->perform(quillet::app::TextFinderAction::showFindInterface);
                    bar->search().setSearchText(options.find);
                }
                phase = Phase::settling;
                clock.start();
            }
            break;
        }
        case Phase::settling:
            if (clock.elapsed() >= 3000) {
                // Keys are typed at a caret, not over the match selected.
                QTextCursor caret = editor->textCursor();
                caret.clearSelection();
                editor->setTextCursor(caret);
                editor->setFocus();
                phase = Phase::idle;
                phaseCpu = cpu;
                clock.restart();
            }
            break;
        case Phase::idle:
            if (clock.elapsed() >= 1000) {
                idleRate = (cpu - phaseCpu) / (double(clock.elapsed()) / 1000);
                // For a profiler to attach from here on.
                std::fprintf(stderr, "typing starts\n");
                phase = Phase::typing;
                typingCpu0 = lastSliceCpu = cpuSeconds();
                typingStart = clock.elapsed();
                nextKey = typingStart;
            }
            break;
        case Phase::typing:
        case Phase::after: {
            const qint64 now = clock.elapsed();
            // A slice clearly above the idle rate: the program is still busy.
            if (cpu - lastSliceCpu > idleRate * 0.05 + 0.002) {
                busyUntil = now;
            }
            lastSliceCpu = cpu;
            if (phase == Phase::typing && now >= nextKey && editor) {
                const double before = cpuSeconds();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QApplication::sendEvent(editor, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier,
                                  QStringLiteral("x"));
                QApplication::sendEvent(editor, &release);
                worstKey = std::max(worstKey, cpuSeconds() - before);
                nextKey += options.intervalMs;
                if (++typed == options.keys) {
                    std::fprintf(stderr, "last key\n");
                    phase = Phase::after;
                    nextKey = now;
                }
            }
            if (phase == Phase::after && !restTaken && now - nextKey >= restFromMs &&
                options.settleMs >= restUntilMs) {
                // The clock rests: only the program runs until it resumes.
                restTaken = true;
                tick.stop();
                restCpu0 = cpuSeconds();
                restClock.start();
                QTimer::singleShot(int(restUntilMs - (now - nextKey)), &tick, [&] {
                    restSeconds = double(restClock.elapsed()) / 1000;
                    lastSliceCpu = cpuSeconds();
                    restRate = (lastSliceCpu - restCpu0) / restSeconds;
                    tick.start();
                });
                break;
            }
            if (phase == Phase::after && now - nextKey >= options.settleMs) {
                const double wall = double(now - typingStart) / 1000 - restSeconds;
                const double spent = cpu - typingCpu0 - idleRate * wall;
                std::printf("bytes=%zu headings=%d %s%s keys=%d interval=%dms: "
                            "%.2f ms CPU per key (idle %.2f ms/s), busy until %.2f s after "
                            "the last key, longest key event %.2f ms, rest 0.5-1.9 s after the "
                            "last key %.2f ms/s\n",
                            options.bytes, headings, options.crlf ? "CRLF" : "LF",
                            options.find.isEmpty()
                                ? ""
                                : qPrintable(QStringLiteral(" find=\"%1\"").arg(options.find)),
                            typed, options.intervalMs, spent * 1000 / typed, idleRate * 1000,
                            double(busyUntil - nextKey) / 1000, worstKey * 1000, restRate * 1000);
                std::fflush(stdout);
                // The note is unsaved: leave without the window's questions.
                folder.remove();
                std::_Exit(0);
            }
            break;
        }
        }
    });
    tick.start();
    return quillet.exec();
}
