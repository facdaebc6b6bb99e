#include "support/BackgroundWork.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using quillet::app::ThreadPoolWork;

namespace {

// A flag one thread waits for and another raises.
class Gate {
public:
    void open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

class BackgroundWorkTest : public QObject {
    Q_OBJECT
private slots:
    void workRunsOnAWorkerAndDoneBackOnThisThread() {
        ThreadPoolWork pool;
        QObject owner;
        std::atomic<QThread*> workThread = nullptr;
        QThread* doneThread = nullptr;
        pool.run(
            &owner, [&](auto) { workThread = QThread::currentThread(); },
            [&] { doneThread = QThread::currentThread(); });
        QVERIFY(pool.waitForDone());
        QCoreApplication::sendPostedEvents();
        QVERIFY(workThread != nullptr && workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
    }

    // Both workers busy: the owner's job waits in the queue when it goes.
    void workOfAnOwnerGoneBeforeItStartedNeverRuns() {
        Gate gate;
        auto held = std::make_shared<int>(0);
        std::atomic<bool> workRan = false;
        bool doneRan = false;
        int busyDone = 0;
        ThreadPoolWork pool;
        // Lets the pool end even when a check below fails.
        const auto openAtEnd = qScopeGuard([&] { gate.open(); });
        QObject busy;
        for (int i = 0; i < 2; ++i) {
            pool.run(
                &busy, [&](auto) { gate.wait(); }, [&] { ++busyDone; });
        }
        auto owner = std::make_unique<QObject>();
        const auto stop = pool.run(
            owner.get(), [&workRan, held](auto) { workRan = true; }, [&] { doneRan = true; });
        owner.reset();
        QVERIFY(*stop);
        // What the dropped work held went with its owner.
        QCOMPARE(held.use_count(), 1L);
        gate.open();
        QVERIFY(pool.waitForDone());
        QCoreApplication::sendPostedEvents();
        QVERIFY(!workRan);
        QVERIFY(!doneRan);
        QCOMPARE(busyDone, 2);
    }

    // The owner goes while its work runs: the work sees its stop flag rise,
    // the owner's destruction lasts until the work has let go of what it
    // holds, and its done never runs.
    void anOwnerGoesOnlyOnceItsWorkUnderWayIsOver() {
        for (int round = 0; round < 20; ++round) {
            Gate started;
            auto held = std::make_shared<int>(0);
            std::atomic<bool> workEnded = false;
            bool doneRan = false;
            ThreadPoolWork pool;
            auto owner = std::make_unique<QObject>();
            pool.run(
                owner.get(),
                [&, held](ThreadPoolWork::StopFlag stop) {
                    started.open();
                    while (!*stop) {
                        QThread::yieldCurrentThread();
                    }
                    workEnded = true;
                },
                [&] { doneRan = true; });
            started.wait();
            owner.reset();
            QVERIFY(workEnded);
            QCOMPARE(held.use_count(), 1L);
            QVERIFY(pool.waitForDone());
            QCoreApplication::sendPostedEvents();
            QVERIFY(!doneRan);
        }
    }

    // The owner gives up on work under way: the work sees it, and its done
    // still runs.
    void theOwnerStopsItsWorkThroughTheFlag() {
        Gate started;
        ThreadPoolWork pool;
        QObject owner;
        bool doneRan = false;
        const auto stop = pool.run(
            &owner,
            [&](ThreadPoolWork::StopFlag flag) {
                started.open();
                while (!*flag) {
                    QThread::yieldCurrentThread();
                }
            },
            [&] { doneRan = true; });
        started.wait();
        *stop = true;
        QVERIFY(pool.waitForDone());
        QCoreApplication::sendPostedEvents();
        QVERIFY(doneRan);
    }
};

QTEST_GUILESS_MAIN(BackgroundWorkTest)
#include "background_work_test.moc"
