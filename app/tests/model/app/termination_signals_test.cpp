// SIGTERM, SIGHUP and SIGINT reach the event loop as a Qt signal, and the
// default handlers come back when the watcher goes.
#include "app/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

using quillet::app::TerminationSignals;

namespace {

bool hasDefaultHandler(int signalNumber) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TerminationSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void eachSignalArrivesOnTheEventLoopInOrder() {
        {
            TerminationSignals watcher;
            QVERIFY(watcher.isInstalled());
            QSignalSpy received(&watcher, &TerminationSignals::received);
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            ::raise(SIGINT);
            // The handler only wrote to the pipe: nothing ran inside it.
            QCOMPARE(received.count(), 0);
            QVERIFY(received.wait(5000));
            QTRY_COMPARE(received.count(), 3);
            QCOMPARE(received.at(0).at(0).toInt(), SIGTERM);
            QCOMPARE(received.at(1).at(0).toInt(), SIGHUP);
            QCOMPARE(received.at(2).at(0).toInt(), SIGINT);
            QVERIFY(!hasDefaultHandler(SIGTERM));
        }
        for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
            QVERIFY(hasDefaultHandler(signalNumber));
        }
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "termination_signals_test.moc"
