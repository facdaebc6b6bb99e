/*
 * Runs a print job against a progress panel with fake background work and a fake scheduler, so no
 * thread or real clock is involved. Starting the run only queues it; the pages go by inside
 * `runAll()`, and the job's `atPage` hook is where each test looks at the panel or acts on it
 * mid-run. What the panel shows after the run ends is checked once `runAll()` returns.
 */
#include "FakeBackgroundWork.h"
#include "FakePrintJob.h"
#include "FakeScheduler.h"
#include "preview/PrintProgressPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>

using quillet::app::FakeBackgroundWork;
using quillet::app::FakePrintJob;
using quillet::app::FakeScheduler;
using quillet::app::PrintProgressPanel;
using quillet::app::PrintRun;

class PrintProgressPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Busy while the pages are laid out, then the page being printed of
    // how many, and closed when the run ends.
    void followsTheRun() {
        FakeBackgroundWork background;
        FakeScheduler scheduler;
        PrintRun run(background, scheduler);
        auto job = std::make_shared<FakePrintJob>();
        job->pages = 1200;
        run.start(job);
        PrintProgressPanel panel(run);
        panel.show();
        QCOMPARE(panel.status()->text(), "Preparing pages…");
        // A maximum of 0 makes QProgressBar show its busy state, as there is no page count yet.
        QCOMPARE(panel.bar()->maximum(), 0);
        QString midway;
        job->atPage = [&](int index) {
            if (index == 600) {
                // Progress reaches the panel on the scheduler's clock, which stands still unless
                // moved on here.
                scheduler.advance(std::chrono::milliseconds(PrintRun::progressIntervalMs));
                midway = panel.status()->text();
                QCOMPARE(panel.bar()->maximum(), 1200);
                QCOMPARE(panel.bar()->value(), 600);
            }
        };
        background.runAll();
        // Page indexes start at 0, so index 600 reads as page 601 while the bar stands at 600.
        // Were the hook never to reach that index, `midway` would stay empty and fail here.
        QCOMPARE(midway, "Printing page 601 of 1,200");
        QVERIFY(!panel.isVisible());
        QCOMPARE(panel.result(), int(QDialog::Accepted));
    }

    // Cancel and Escape stop the run: no page after it, and the panel waits
    // for the run to stop before it closes.
    void cancelStopsTheRun_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelStopsTheRun() {
        QFETCH(bool, escape);
        FakeBackgroundWork background;
        FakeScheduler scheduler;
        PrintRun run(background, scheduler);
        auto job = std::make_shared<FakePrintJob>();
        job->pages = 5;
        run.start(job);
        PrintProgressPanel panel(run);
        panel.show();
        job->atPage = [&](int index) {
            if (index == 1) {
                if (escape) {
                    QTest::keyClick(&panel, Qt::Key_Escape);
                } else {
                    panel.cancelButton()->click();
                }
                // Still inside page 1, so the run has not yet stopped.
                QVERIFY(panel.isVisible());
                QVERIFY(!panel.cancelButton()->isEnabled());
                QCOMPARE(panel.status()->text(), "Cancelling…");
            }
        };
        background.runAll();
        // Page 1 was under way when cancelled and stays in the list; pages 2 to 4 never start.
        QCOMPARE(job->calls, (QStringList{"layOut", "page 0", "page 1", "dropped"}));
        QVERIFY(!run.printed());
        QVERIFY(!panel.isVisible());
    }
};

QTEST_MAIN(PrintProgressPanelTest)
#include "print_progress_panel_test.moc"
