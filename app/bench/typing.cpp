// Typing into the real program, measured by hand (see typing.sh) as
// shared/tools/typing-probe.py measures it: the whole process's CPU time per
// key typed into a note, from the first key until the program is idle again
// (the edit's flush, highlighting, the preview, the outline, the statistics,
// painting, the recovery write). On a display with xdotool at hand the keys
// go through the X server as a user's do (a click into the editor first);
// elsewhere (offscreen) they are sent to the editor as key events. With
// --find, the editor's find bar is open with TEXT searched (its matches
// counted and highlighted) while the keys are typed.
//
//   bench_app_typing [--bytes N] [--section-bytes N] [--paragraph-lines N] [--crlf]
//                    [--block paragraph|long-paragraph|list|quote|table|code|heading]
//                    [--rows N]
//                    [--keys N] [--interval MS] [--find TEXT] [--write FILE]
//
// The note (N bytes of sections: a heading, then prose up to the section's
// size, in paragraphs of a long line and N lines of about 170 bytes, 4 by
// default; with 0 each section's prose is one paragraph) is written to a
// temporary folder and opened on the command line, as a user opens it. With
// --block the note ends in a block of that kind (a table of --rows rows, 70
// by default, whose last row has no closing pipe; a code fence left open; a
// long paragraph is a single line of some 3 KB, wrapping over many),
// and the keys go at the note's end, into the block's last line (its last
// cell); without it they go at the end of the first line of prose from the
// middle of the note on. --write writes the note to FILE and ends, for
// typing-probe.py to type into the same note.
//
// Once the editor holds the whole text and the program has been idle for a
// while, the idle CPU rate is taken over 4 s. Then keys are typed at the
// interval; after the last one the program runs on until no 100 ms slice of
// the last 2 s stood clearly above the idle rate (3.5 s at least, 90 s at
// most). Reported per key: the CPU over all that time (`cpu`), the same less
// the idle rate (`net`), and the CPU until 1.9 s after the last key (`before
// recovery`: the recovery write of a pause comes at 2 s). The time until idle
// is the end of the last busy 100 ms slice after the last key.
//
// The idle rate is mostly this program's own 20 ms clock and the caret. So
// that the program's rest after typing can be told at all, the clock stops
// from 0.5 s to 1.9 s after the last key, and the CPU rate over that stretch
// is reported as the rest after typing.
#include "app/QuilletApp.h"
#include "editor/FindBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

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
    QString block;
    int rows = 70;
    int keys = 20;
    int intervalMs = 300;
    QString find;
    QString write;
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
        } else if (name == u"--block") {
            options.block = arguments.value(++at);
        } else if (name == u"--rows") {
            options.rows = int(value());
        } else if (name == u"--keys") {
            options.keys = int(value());
        } else if (name == u"--interval") {
            options.intervalMs = int(value());
        } else if (name == u"--settle") {
            ++at; // the time until idle is found, not given
        } else if (name == u"--find") {
            options.find = arguments.value(++at);
        } else if (name == u"--write") {
            options.write = arguments.value(++at);
        }
    }
    return options;
}

const std::string prose =
    "The lantern swung in the wind and the road ran on past the mill, where the "
    "miller's daughter sat reading a letter she had read a hundred times before. ";

// The block the keys go into, at the note's end; its last line has no line
// break after it, so the keys extend that line.
std::string lastBlock(const Options& options) {
    const std::string nl = options.crlf ? "\r\n" : "\n";
    const std::string line = prose.substr(0, 70);
    std::string text;
    const QString& kind = options.block;
    if (kind == u"paragraph") {
        for (int i = 0; i < 4; ++i) {
            text += (i ? nl : "") + prose;
        }
    } else if (kind == u"long-paragraph") {
        while (text.size() < 3000) {
            text += prose;
        }
    } else if (kind == u"list") {
        for (int i = 0; i < 20; ++i) {
            text += (i ? nl : "") + "- " + line;
        }
    } else if (kind == u"quote") {
        for (int i = 0; i < 4; ++i) {
            text += (i ? nl : "") + "> " + prose;
        }
    } else if (kind == u"table") {
        text += "| Year | Place | Miles | Notes |" + nl + "|---:|:---|---:|---|" + nl;
        for (int row = 0; row < options.rows; ++row) {
            text += "| " + std::to_string(1800 + row) + " | Mill " + std::to_string(row % 17) +
                    " | " + std::to_string(row * 7 % 300) + " | the road ran on past the mill";
            // The last row stays open: the keys go into its last cell.
            text += row + 1 < options.rows ? " |" + nl : "";
        }
    } else if (kind == u"code") {
        text += "```cpp" + nl;
        for (int i = 0; i < 40; ++i) {
            text += (i ? nl : "") + "    road.push_back(mill(" + std::to_string(i) + "));  // " +
                    line.substr(0, 40);
        }
    } else if (kind == u"heading") {
        text += "## The road past the mill";
    }
    return text;
}

// Sections of a heading and prose, each about sectionBytes long, then the
// block of --block.
std::string note(const Options& options, int& headings) {
    const std::string newline = options.crlf ? "\r\n" : "\n";
    const std::string last = options.block.isEmpty() ? std::string() : lastBlock(options);
    const std::size_t bytes = options.bytes - std::min(options.bytes, last.size());
    std::string text;
    text.reserve(options.bytes + 4096);
    headings = 0;
    for (int section = 0; text.size() < bytes; ++section) {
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
    return text + last;
}

QPlainTextEdit* editorOf(QWidget& window) {
    for (auto* editor : window.findChildren<QPlainTextEdit*>()) {
        if (editor->isVisible() && editor->document()->characterCount() > 1) {
            return editor;
        }
    }
    return nullptr;
}

// Runs a program without waiting for it; its CPU is not this process's.
void spawn(const QStringList& arguments) {
    std::vector<QByteArray> bytes;
    for (const QString& argument : arguments) {
        bytes.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : bytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
}

void reapChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// CPU samples (time in ms, CPU in s) and the most any 100 ms between them held.
struct Samples {
    std::vector<std::pair<qint64, double>> points;

    // The CPU at the first sample at or after `time`.
    double at(qint64 time) const {
        const auto after =
            std::ranges::lower_bound(points, time, {}, [](const auto& p) { return p.first; });
        return after != points.end() ? after->second : points.empty() ? 0 : points.back().second;
    }
    double slice(qint64 from) const { return at(from + 100) - at(from); }
    double busiestSlice(qint64 from, qint64 to) const {
        double most = 0;
        for (qint64 t = from; t + 100 <= to; t += 20) {
            most = std::max(most, slice(t));
        }
        return most;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    QTemporaryDir folder;
    const QString path =
        options.write.isEmpty() ? folder.filePath(QStringLiteral("note.md")) : options.write;
    int headings = 0;
    {
        const std::string text = note(options, headings);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), qint64(text.size()));
    }
    if (!options.write.isEmpty()) {
        return 0;
    }
    const QString xdotool = QGuiApplication::platformName() == u"xcb"
                                ? QStandardPaths::findExecutable(QStringLiteral("xdotool"))
                                : QString();
    quillet::app::QuilletApp quillet(quillet::app::parseCommandLine(
        {QCoreApplication::applicationFilePath(), path}, QDir::currentPath()));

    enum class Phase { loading, clicking, settling, idle, typing, after };
    Phase phase = Phase::loading;
    QPointer<QPlainTextEdit> editor;
    int lastLength = -1;
    int steady = 0;
    int typed = 0;
    QElapsedTimer clock;
    clock.start();
    Samples samples;
    qint64 phaseStart = 0;
    double phaseCpu = 0;
    double idleRate = 0;
    double busyThreshold = 0;
    double typingCpu0 = 0;
    double beforeRecovery = -1;
    qint64 typingStart = 0;
    int lengthBefore = 0;
    qint64 nextKey = 0;
    qint64 lastKey = 0;
    constexpr qint64 restFromMs = 500;
    constexpr qint64 restUntilMs = 1900;
    constexpr qint64 recoveryFromMs = 1900;
    bool restTaken = false;
    double restCpu0 = 0;
    double restRate = 0;
    qint64 restMs = 0;

    const auto placeCaret = [&] {
        QTextCursor caret(editor->document());
        if (!options.block.isEmpty()) {
            caret.movePosition(QTextCursor::End);
        } else {
            // The end of the first line of prose from the middle on (the
            // middle of a note of even sections may be a heading).
            QTextBlock line =
                editor->document()->findBlock(editor->document()->characterCount() / 2);
            while (line.next().isValid() && !line.text().startsWith(u"The lantern")) {
                line = line.next();
            }
            caret = QTextCursor(line);
            caret.movePosition(QTextCursor::EndOfBlock);
        }
        editor->setTextCursor(caret);
        editor->centerCursor();
        // The keys go to the window with the X focus.
        quillet.window().activateWindow();
        editor->setFocus();
    };

    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        reapChildren();
        const double cpu = cpuSeconds();
        const qint64 now = clock.elapsed();
        samples.points.emplace_back(now, cpu);
        switch (phase) {
        case Phase::loading: {
            editor = editorOf(quillet.window());
            const int length = editor ? editor->document()->characterCount() : -1;
            steady = length == lastLength ? steady + 1 : 0;
            lastLength = length;
            if (editor && steady >= 50) {
                if (!xdotool.isEmpty()) {
                    // A click into the editor gives its window the X focus.
                    QWidget& window = quillet.window();
                    const QPoint at = editor->mapTo(&window, editor->rect().center());
                    spawn({xdotool, QStringLiteral("mousemove"), QStringLiteral("--window"),
                           QString::number(window.winId()), QString::number(at.x()),
                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
                }
                phase = Phase::clicking;
                phaseStart = now;
            }
            break;
        }
        case Phase::clicking:
            if (now - phaseStart >= 1000) {
                placeCaret();
                // The search selects the first match after the caret.
                if (quillet::app::FindBar* bar = quillet::app::FindBar::of(editor);
                    bar && !options.find.isEmpty()) {
                    bar->perform(quillet::app::TextFinderAction::showFindInterface);
                    bar->search().setSearchText(options.find);
                }
                phase = Phase::settling;
                phaseStart = now;
            }
            break;
        case Phase::settling:
            if (now - phaseStart >= 3000) {
                // Keys are typed at a caret, not over the match selected.
                QTextCursor caret = editor->textCursor();
                caret.clearSelection();
                editor->setTextCursor(caret);
                editor->setFocus();
                phase = Phase::idle;
                phaseStart = now;
                phaseCpu = cpu;
            }
            break;
        case Phase::idle:
            if (now - phaseStart >= 4000) {
                idleRate = (cpu - phaseCpu) / (double(now - phaseStart) / 1000);
                busyThreshold = std::max(0.004, 2 * samples.busiestSlice(phaseStart, now));
                // For a profiler to attach from here on.
                std::fprintf(stderr, "typing starts\n");
                phase = Phase::typing;
                lengthBefore = editor->document()->characterCount();
                typingCpu0 = cpu;
                typingStart = now;
                nextKey = now;
            }
            break;
        case Phase::typing:
            if (now >= nextKey && editor) {
                if (!xdotool.isEmpty()) {
                    spawn({xdotool, QStringLiteral("type"), QStringLiteral("--delay"),
                           QStringLiteral("0"), QStringLiteral("x")});
                } else {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier,
                                    QStringLiteral("x"));
                    QApplication::sendEvent(editor, &press);
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier,
                                      QStringLiteral("x"));
                    QApplication::sendEvent(editor, &release);
                }
                nextKey += options.intervalMs;
                if (++typed == options.keys) {
                    std::fprintf(stderr, "last key\n");
                    phase = Phase::after;
                    lastKey = now;
                }
            }
            break;
        case Phase::after: {
            if (beforeRecovery < 0 && now - lastKey >= recoveryFromMs) {
                beforeRecovery = cpu - typingCpu0;
            }
            if (!restTaken && now - lastKey >= restFromMs) {
                // The clock rests: only the program runs until it resumes.
                restTaken = true;
                tick.stop();
                restCpu0 = cpu;
                QTimer::singleShot(int(restUntilMs - (now - lastKey)), &tick, [&, restStart = now] {
                    restMs = clock.elapsed() - restStart;
                    restRate = (cpuSeconds() - restCpu0) / (double(restMs) / 1000);
                    tick.start();
                });
                break;
            }
            // Idle once no 100 ms slice of the last 2 s went clearly over.
            // (The clock's rest is left out: its CPU falls in one slice.)
            const bool quiet =
                now - lastKey >= 3500 &&
                samples.busiestSlice(std::max(now - 2000, lastKey + restUntilMs + 20), now) <=
                    busyThreshold * 1.3;
            if (quiet || now - lastKey >= 90000) {
                qint64 busyUntil = lastKey;
                for (qint64 t = typingStart; t + 100 <= now; t += 100) {
                    const bool resting =
                        t + 100 > lastKey + restFromMs && t < lastKey + restUntilMs + 20;
                    if (!resting && samples.slice(t) > busyThreshold) {
                        busyUntil = t + 100;
                    }
                }
                const double spent = cpu - typingCpu0;
                const double wall = double(now - typingStart) / 1000;
                std::printf(
                    "bytes=%zu block=%s%s headings=%d %s%s keys=%d interval=%dms through=%s: "
                    "cpu %.2f ms per key until idle (net %.2f, before the recovery write %.2f), "
                    "idle %.2f ms/s, busy until %.2f s after the last key, rest 0.5-1.9 s "
                    "after the last key %.2f ms/s, the note grew %d characters\n",
                    options.bytes,
                    options.block.isEmpty() ? "prose-middle" : qPrintable(options.block),
                    options.block == u"table"
                        ? qPrintable(QStringLiteral("(%1 rows)").arg(options.rows))
                        : "",
                    headings, options.crlf ? "CRLF" : "LF",
                    options.find.isEmpty()
                        ? ""
                        : qPrintable(QStringLiteral(" find=\"%1\"").arg(options.find)),
                    typed, options.intervalMs, xdotool.isEmpty() ? "events" : "x11",
                    spent * 1000 / typed, (spent - idleRate * wall) * 1000 / typed,
                    beforeRecovery * 1000 / typed, idleRate * 1000,
                    double(busyUntil - lastKey) / 1000, restRate * 1000,
                    editor ? editor->document()->characterCount() - lengthBefore : -1);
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
