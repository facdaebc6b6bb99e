// Start-up of the real program, measured by hand on a display (see
// startup.sh): from the exec of the process to the first paint of its window,
// and, when a file is given, to the first paint of the editor showing the
// file's text; then the resident memory with the whole file loaded, after a
// change of the window's width and after typing 30 characters, each once
// the editor's text has stayed the same for a while.
//
//   QUILLET_EXEC_NS=$(date +%s%N) bench_app_startup [FILE]
//
// Without QUILLET_EXEC_NS the process's start time (10 ms steps) stands in.
#include "app/QuilletApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

using Clock = std::chrono::system_clock;

// The moment the process was exec'd, on the system clock.
Clock::time_point execTime() {
    if (const QByteArray given = qgetenv("QUILLET_EXEC_NS"); !given.isEmpty()) {
        return Clock::time_point(std::chrono::nanoseconds(given.toLongLong()));
    }
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const double startedSinceBoot = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double sinceStart = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - startedSinceBoot;
    return Clock::now() -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sinceStart));
}

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Notes the first paint of any widget and the first paint of an editor's
// viewport while the editor holds text.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(Clock::time_point exec) : m_exec(exec) {}

    std::optional<double> firstWindowPaint;
    std::optional<double> firstTextPaint;
    // The editor that painted the text; it may still be filling in the rest.
    QPointer<QPlainTextEdit> editor;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const double seconds = std::chrono::duration<double>(Clock::now() - m_exec).count();
            if (!firstWindowPaint) {
                firstWindowPaint = seconds;
            }
            const auto* editor = qobject_cast<QPlainTextEdit*>(watched->parent());
            if (!firstTextPaint && editor && editor->viewport() == watched &&
                editor->document()->characterCount() > 1) {
                firstTextPaint = seconds;
                this->editor = const_cast<QPlainTextEdit*>(editor);
            }
        }
        return false;
    }

private:
    Clock::time_point m_exec;
};

} // namespace

int main(int argc, char* argv[]) {
    const Clock::time_point exec = execTime();
    QApplication application(argc, argv);
    PaintWatch watch(exec);
    application.installEventFilter(&watch);
    quillet::app::QuilletApp quillet(
        quillet::app::parseCommandLine(QCoreApplication::arguments(), QDir::currentPath()));
    const bool withFile = argc > 1;

    // Waits for the paint that counts and for the editor to hold the whole
    // text (unchanged for half a second), then reports; with a file, then
    // narrows the window and types, reporting after each.
    enum class Phase { loading, resized, typed };
    Phase phase = Phase::loading;
    QTimer poll;
    poll.setInterval(10);
    int settled = 0;
    int lastLength = -1;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        const bool painted = withFile ? watch.firstTextPaint.has_value()
                                      : quillet.model().workspace() && watch.firstWindowPaint;
        if (!painted) {
            return;
        }
        const int length = watch.editor ? watch.editor->document()->characterCount() : 0;
        settled = length == lastLength ? settled + 1 : 0;
        lastLength = length;
        // Typing leaves work behind (outline, statistics, highlighting): a
        // longer quiet spell.
        if (settled < (phase == Phase::typed ? 300 : 50)) {
            return;
        }
        settled = 0;
        switch (phase) {
        case Phase::loading:
            std::printf("first window paint: %.3f s\n", watch.firstWindowPaint.value_or(-1));
            if (withFile) {
                std::printf("first paint of the text: %.3f s\n", *watch.firstTextPaint);
            }
            std::printf("resident memory: %.1f MiB\n", residentMiB());
            std::fflush(stdout);
            if (withFile && watch.editor) {
                QWidget& window = quillet.window();
                window.resize(window.width() - 200, window.height());
                phase = Phase::resized;
                return;
            }
            break;
        case Phase::resized:
            std::printf("resident memory after a resize: %.1f MiB\n", residentMiB());
            for (int i = 0; i < 30 && watch.editor; ++i) {
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                    QCoreApplication::sendEvent(watch.editor, &key);
                }
                QCoreApplication::processEvents();
            }
            phase = Phase::typed;
            return;
        case Phase::typed:
            std::printf("resident memory after typing: %.1f MiB\n", residentMiB());
            std::fflush(stdout);
            // Closing would ask whether to save the typed text.
            std::_Exit(0);
        }
        std::fflush(stdout);
        poll.stop();
        quillet.window().close();
    });
    poll.start();
    return quillet.exec();
}
