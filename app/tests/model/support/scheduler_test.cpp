/*
 * Checks how delayed tasks are run, dropped and cancelled, on a fake clock that moves only when a
 * test advances it and on the Qt scheduler with a real event loop. Tasks are tied to an owner
 * object and go when it is destroyed. Debouncer and Coalescer sit on top of a scheduler handed to
 * them and give up their pending task when they are destroyed themselves. The last test covers the
 * helpers that assign a value and emit its change signal.
 */
#include "FakeScheduler.h"
#include "support/Observable.h"
#include "support/Scheduler.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using quillet::app::Coalescer;
using quillet::app::Debouncer;
using quillet::app::FakeScheduler;
using quillet::app::QtScheduler;

namespace {

// A minimal observable model for the assignment helpers.
class Counter : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }
    // Emits only when the new value differs from the stored one.
    void setValue(int value) {
        quillet::app::assignIfChanged(m_value, value, this, &Counter::valueChanged);
    }
    // Emits on every call, even when the value stays the same.
    void writeValue(int value) {
        quillet::app::assignAndNotify(m_value, value, this, &Counter::valueChanged);
    }
signals:
    void valueChanged();

private:
    int m_value = 0;
};

} // namespace

class SchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void fakeRunsTasksInTimeOrder() {
        FakeScheduler scheduler;
        QObject owner;
        QStringList ran;
        scheduler.schedule(&owner, 30ms, [&] { ran << "c@30"; });
        scheduler.schedule(&owner, 10ms, [&] { ran << "a@10"; });
        scheduler.schedule(&owner, 10ms, [&] {
            ran << "b@10";
            // Scheduled while running: relative to the task's own time.
            scheduler.schedule(&owner, 5ms,
                               [&] { ran << "d@" + QString::number(scheduler.now().count()); });
        });
        scheduler.advance(9ms);
        QVERIFY(ran.isEmpty());
        // Brings the clock to exactly 30 ms, at which c is due. The tasks a and b share 10 ms and
        // run in the order they were scheduled. The one b adds falls due at 10 + 5 = 15 ms, so it
        // still runs within this advance, ahead of c.
        scheduler.advance(21ms);
        QCOMPARE(ran, QStringList({"a@10", "b@10", "d@15", "c@30"}));
        QCOMPARE(scheduler.now(), 30ms);
        QCOMPARE(scheduler.pendingCount(), 0);
    }

    void fakeNeverRunsACancelledTask() {
        FakeScheduler scheduler;
        QObject owner;
        int runs = 0;
        const auto cancelled = scheduler.schedule(&owner, 10ms, [&] { ++runs; });
        const auto cancelledByTask = scheduler.schedule(&owner, 20ms, [&] { ++runs; });
        // Runs at 15 ms, in the middle of the advance below. The task due at 20 ms must then be
        // skipped although that same advance passes its time.
        scheduler.schedule(&owner, 15ms, [&] { scheduler.cancel(cancelledByTask); });
        QVERIFY(scheduler.isPending(cancelled));
        scheduler.cancel(cancelled);
        QVERIFY(!scheduler.isPending(cancelled));
        scheduler.advance(100ms);
        QCOMPARE(runs, 0);
    }

    void fakeDropsTasksOfADestroyedOwner() {
        FakeScheduler scheduler;
        auto owner = std::make_unique<QObject>();
        int runs = 0;
        // The id stays usable after the owner is gone: asking about it then answers that nothing
        // is pending.
        const auto id = scheduler.schedule(owner.get(), 10ms, [&] { ++runs; });
        owner.reset();
        QVERIFY(!scheduler.isPending(id));
        QCOMPARE(scheduler.runAll(), 0);
        QCOMPARE(runs, 0);
    }

    void debouncerRestartsTheWait() {
        FakeScheduler scheduler;
        QObject owner;
        Debouncer debouncer(scheduler, &owner, 100ms);
        QStringList ran;
        debouncer.restart([&] { ran << "first"; });
        scheduler.advance(60ms);
        debouncer.restart([&] { ran << "second"; });
        scheduler.advance(60ms); // 120 ms: the first wait would have ended
        QVERIFY(ran.isEmpty());
        QVERIFY(debouncer.isPending());
        // Reaches 160 ms, which is the second restart at 60 ms plus the full wait of 100 ms.
        scheduler.advance(40ms);
        QCOMPARE(ran, QStringList{"second"});
        QVERIFY(!debouncer.isPending());

        debouncer.restart([&] { ran << "cancelled"; });
        debouncer.cancel();
        scheduler.advance(1s);
        QCOMPARE(ran, QStringList{"second"});
    }

    void coalescerJoinsAPendingRequest() {
        FakeScheduler scheduler;
        QObject owner;
        int runs = 0;
        Coalescer coalescer(scheduler, &owner, 0ms, [&] { ++runs; });
        coalescer.request();
        coalescer.request();
        coalescer.request();
        // Even a delay of zero waits for an advance, which gives the three requests time to join
        // one pending task and run the action once.
        scheduler.advance(0ms);
        QCOMPARE(runs, 1);
        coalescer.request(); // after the run: a new burst
        scheduler.advance(0ms);
        QCOMPARE(runs, 2);
    }

    void patternsCancelWhenTheyGo() {
        FakeScheduler scheduler;
        QObject owner;
        int runs = 0;
        {
            // Both objects end with the block while their tasks are pending. The owner lives on,
            // so its destruction can't be what drops them; without a cancel of their own, runAll
            // would run both.
            Debouncer debouncer(scheduler, &owner, 10ms);
            debouncer.restart([&] { ++runs; });
            Coalescer coalescer(scheduler, &owner, 10ms, [&] { ++runs; });
            coalescer.request();
        }
        QCOMPARE(scheduler.runAll(), 0);
        QCOMPARE(runs, 0);
    }

    void qtSchedulerRunsOnALaterTurnAndHonoursCancel() {
        QtScheduler scheduler;
        QObject owner;
        QStringList ran;
        const auto kept = scheduler.schedule(&owner, 0ms, [&] { ran << "kept"; });
        const auto dropped = scheduler.schedule(&owner, 0ms, [&] { ran << "dropped"; });
        scheduler.cancel(dropped);
        QVERIFY(ran.isEmpty()); // never inside schedule()
        QVERIFY(scheduler.isPending(kept));
        QVERIFY(!scheduler.isPending(dropped));
        // Turns the event loop until the list matches, which gives the kept task its chance to
        // run.
        QTRY_COMPARE(ran, QStringList{"kept"});
        QVERIFY(!scheduler.isPending(kept));
    }

    void qtSchedulerDropsTasksOfADestroyedOwner() {
        QtScheduler scheduler;
        auto owner = std::make_unique<QObject>();
        int runs = 0;
        // Shared with the task's callable, so the use count tells whether the scheduler still
        // holds that callable.
        const auto captured = std::make_shared<int>(0);
        const auto id = scheduler.schedule(owner.get(), 0ms, [&runs, captured] { ++runs; });
        // A task without an owner, scheduled after the dropped one with the same delay. Waiting
        // for it turns the event loop, so the check that runs is still 0 comes after a time at
        // which the dropped task could have run.
        auto witness = scheduler.schedule(nullptr, 0ms, [] {});
        owner.reset();
        QVERIFY(!scheduler.isPending(id));
        // Nothing the task holds outlives its owner.
        QCOMPARE(captured.use_count(), 1);
        QTRY_VERIFY(!scheduler.isPending(witness));
        QCOMPARE(runs, 0);
    }

    // A key restarts several waits: none of them may cost an object.
    void qtSchedulerMakesNoObjectPerTask() {
        QtScheduler scheduler;
        QObject owner;
        int runs = 0;
        Debouncer debouncer(scheduler, &owner, 0ms);
        // Each restart replaces the debounced task before the event loop gets a turn, so one of
        // those five runs. With the five plain tasks that makes the 6 expected below.
        for (int i = 0; i < 5; ++i) {
            debouncer.restart([&] { ++runs; });
            scheduler.schedule(&owner, 0ms, [&] { ++runs; });
        }
        // Looked at while the tasks are still pending, when a timer object made for each would
        // show up as a child.
        QVERIFY(owner.children().isEmpty());
        QVERIFY(scheduler.children().isEmpty());
        QTRY_COMPARE(runs, 6);
        QVERIFY(!debouncer.isPending());
    }

    void qtSchedulerSurvivesATaskThatDestroysItsOwner() {
        QtScheduler scheduler;
        auto* owner = new QObject;
        bool ran = false;
        // Deleting the owner drops its tasks while this one is still running. The scheduler has to
        // keep the callable alive until it returns, since the write to ran goes through its
        // captures.
        scheduler.schedule(owner, 0ms, [&] {
            delete owner;
            ran = true;
        });
        QTRY_VERIFY(ran);
    }

    void assignIfChangedSignalsOnlyRealChanges() {
        Counter counter;
        QSignalSpy changed(&counter, &Counter::valueChanged);
        // Zero is the value the counter starts with, so this is no change.
        counter.setValue(0);
        QCOMPARE(changed.count(), 0);
        counter.setValue(3);
        counter.setValue(3);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(counter.value(), 3);
        counter.writeValue(3); // stored actions signal on every write
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(SchedulerTest)
#include "scheduler_test.moc"
