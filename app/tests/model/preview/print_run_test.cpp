#include "FakeBackgroundWork.h"
#include "FakePrintJob.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "preview/PrintRun.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>

using quillet::app::FakeBackgroundWork;
using quillet::app::FakePrintJob;
using quillet::app::FakeScheduler;
using quillet::app::LogCapture;
using quillet::app::PrintJob;
using quillet::app::PrintRun;

namespace {

const QList<LogCapture::Line> cancelledLine{
    {"com.quillet.Quillet.export", QtInfoMsg, "print cancelled"}};

} // namespace

class PrintRunTest : public QObject {
    Q_OBJECT
private slots:
    // How a run ends: every page printed, or stopped by a cancel, a failing
    // printer or a printer that takes no page; nothing is printed after the
    // stop, and a run that did not print is logged once.
    void outcomes_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<int>("failsAt");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("printed");
        QTest::newRow("printed") << 3 << -1 << -1
                                 << QStringList{"layOut", "page 0", "page 1", "page 2", "sent"}
                                 << true;
        QTest::newRow("cancelled on a page")
            << 3 << 1 << -1 << QStringList{"layOut", "page 0", "page 1", "dropped"} << false;
        QTest::newRow("cancelled on the last page")
            << 3 << 2 << -1 << QStringList{"layOut", "page 0", "page 1", "page 2", "dropped"}
            << false;
        QTest::newRow("printer fails")
            << 3 << -1 << 0 << QStringList{"layOut", "page 0", "dropped"} << false;
        QTest::newRow("no page") << 0 << -1 << -1 << QStringList{"layOut", "dropped"} << false;
    }
    void outcomes() {
        QFETCH(int, pages);
        QFETCH(int, cancelAt);
        QFETCH(int, failsAt);
        FakeBackgroundWork background;
        FakeScheduler scheduler;
        PrintRun run(background, scheduler);
        auto job = std::make_shared<FakePrintJob>();
        job->pages = pages;
        job->failsAt = failsAt;
        job->atPage = [&](int index) {
            if (index == cancelAt) {
                run.cancel();
            }
        };
        QSignalSpy finished(&run, &PrintRun::finished);
        LogCapture log;

        run.start(job);
        QVERIFY(run.isRunning());
        QCOMPARE(background.runAll(), 1);

        QTEST(job->calls, "calls");
        QFETCH(bool, printed);
        QCOMPARE(run.printed(), printed);
        QVERIFY(!run.isRunning());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), printed);
        QCOMPARE(log.lines(u"com.quillet.Quillet.export"),
                 printed ? QList<LogCapture::Line>{} : cancelledLine);
        // Cancelling after the end changes nothing.
        run.cancel();
        QCOMPARE(run.printed(), printed);
    }

    // The panel learns the page count and the pages printed while the run
    // goes on, at the polling pace, and the final count when it ends.
    void progressShowsWhileRunning() {
        FakeBackgroundWork background;
        FakeScheduler scheduler;
        PrintRun run(background, scheduler);
        auto job = std::make_shared<FakePrintJob>();
        job->pages = 4;
        QList<std::pair<int, int>> seen;
        connect(&run, &PrintRun::progressChanged, this, [&] {
            seen.append({run.pagesPrinted(), run.pageCount()});
        });
        job->atPage = [&](int index) {
            if (index == 2) {
                scheduler.advance(std::chrono::milliseconds(PrintRun::progressIntervalMs));
                // Nothing new since: no signal.
                scheduler.advance(std::chrono::milliseconds(PrintRun::progressIntervalMs));
            }
        };
        run.start(job);
        QCOMPARE(run.pageCount(), 0);
        background.runAll();
        QCOMPARE(seen, (QList<std::pair<int, int>>{{2, 4}, {4, 4}}));
        // No polling after the end.
        QCOMPARE(scheduler.runAll(), 1);
        QCOMPARE(seen.size(), 2);
    }

    // A run whose owner is gone before it ran prints nothing and tells
    // nobody.
    void aRunDroppedBeforeItStartsPrintsNothing() {
        FakeBackgroundWork background;
        FakeScheduler scheduler;
        auto job = std::make_shared<FakePrintJob>();
        {
            PrintRun run(background, scheduler);
            run.start(job);
        }
        background.runAll();
        QVERIFY(job->calls.isEmpty());
    }
};

QTEST_MAIN(PrintRunTest)
#include "print_run_test.moc"
