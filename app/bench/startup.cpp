// Start-up of the real program, measured by hand on a display (see
// startup.sh): from the exec of the process to the first paint of its window,
// and, when a file is given, to the first paint of the editor showing the
// file's text; then the resident memory with the whole file loaded.
//
//   QUILLET_EXEC_NS=$(date +%s%N) bench_app_startup [FILE]
//
// Without QUILLET_EXEC_NS the process's start time (10 ms steps) stands in.
#include "app/QuilletApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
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
    return Clock::now() - std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(sinceStart));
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
    // text (unchanged for half a second), then reports and quits.
    QTimer poll;
    poll.setInterval(10);
    int settled = 0;
    int lastLength = -1;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool painted = withFile ? watch.firstTextPaint.has_value()
                                      : quillet.model().workspace() && watch.firstWindowPaint;
        if (!painted) {
            return;
        }
        const int length = watch.editor ? watch.editor->document()->characterCount() : 0;
        settled = length == lastLength ? settled + 1 : 0;
        lastLength = length;
        if (settled < 50) {
            return;
        }
        poll.stop();
        std::printf("first window paint: %.3f s\n", watch.firstWindowPaint.value_or(-1));
        if (withFile) {
            std::printf("first paint of the text: %.3f s\n", *watch.firstTextPaint);
        }
        std::printf("resident memory: %.1f MiB\n", residentMiB());
        std::fflush(stdout);
        quillet.window().close();
    });
    poll.start();
    return quillet.exec();
}
