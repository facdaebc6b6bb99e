// An exit() while the guard lives (Qt's way out when the display goes) runs
// the guard's function first; an exit once it is gone, from another thread
// or from a forked child runs nothing.
#include "app/ExitGuard.h"

#include <QTest>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using quillet::app::ExitGuard;

namespace {

// What a child process running `body` and then exit() wrote to the pipe
// whose end it is given.
QByteArray writtenOnExit(const std::function<void(int pipeEnd)>& body) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        body(ends[1]);
        std::exit(1);
    }
    ::close(ends[1]);
    QByteArray written;
    char bytes[64];
    for (ssize_t count; (count = ::read(ends[0], bytes, sizeof bytes)) > 0;) {
        written.append(bytes, count);
    }
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return written;
}

std::function<void()> writeKept(int pipeEnd) {
    return [pipeEnd] { [[maybe_unused]] const ssize_t written = ::write(pipeEnd, "kept", 4); };
}

} // namespace

class ExitGuardTest : public QObject {
    Q_OBJECT
private slots:
    void anExitWhileTheGuardLivesRunsItsFunction() {
        QCOMPARE(writtenOnExit([](int pipeEnd) {
                     const ExitGuard guard(writeKept(pipeEnd));
                     std::exit(1);
                 }),
                 QByteArray("kept"));
        QCOMPARE(writtenOnExit([](int pipeEnd) { const ExitGuard guard(writeKept(pipeEnd)); }),
                 QByteArray());
        QCOMPARE(writtenOnExit([](int pipeEnd) {
                     const ExitGuard guard(writeKept(pipeEnd));
                     std::thread([] { std::exit(1); }).join();
                 }),
                 QByteArray());
        // A child forked while this process's guard lives.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        {
            const ExitGuard guard(writeKept(ends[1]));
            QCOMPARE(writtenOnExit([](int) {}), QByteArray());
        }
        ::close(ends[1]);
        char byte = 0;
        QCOMPARE(::read(ends[0], &byte, 1), ssize_t(0));
        ::close(ends[0]);
    }
};

QTEST_GUILESS_MAIN(ExitGuardTest)
#include "exit_guard_test.moc"
