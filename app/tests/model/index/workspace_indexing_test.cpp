/*
 * Checks how WorkspaceIndexing opens, drains and closes the index of a folder, using a fake
 * provider that counts calls and plays back scripted drain results, and a fake scheduler whose
 * time is moved by advance(). An attach opens the index and leaves the first drain to the
 * scheduler, and further cycles follow 250 ms apart. What a drain returns is published as
 * progress, a list of file events and a generation number, which the tests read through getters
 * and signal spies. The last test needs no scheduler: it checks that LiveWorkspaceIndex passes
 * arguments, results and errors through.
 */
#include "FakeIndexProvider.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "index/LiveWorkspaceIndex.h"
#include "index/WorkspaceIndexing.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using quillet::api::FfiError;
using quillet::api::FfiEvent;
using quillet::api::FfiFileEvent;
using quillet::api::FfiFileEventKind;
using quillet::api::FfiIndexProgress;
using quillet::app::FakeIndexProvider;
using quillet::app::FakeScheduler;
using quillet::app::LiveWorkspaceIndex;
using quillet::app::LogCapture;
using quillet::app::WorkspaceIndexing;

namespace {

// Only the done count varies, so two of these are equal exactly when their counts are. The check
// on repeated progress relies on that.
FfiEvent progress(std::uint64_t done) {
    return FfiEvent::indexProgress{FfiIndexProgress{done, 10, std::nullopt}};
}

FfiEvent fileEvent(const std::string& path) {
    return FfiEvent::file{FfiFileEvent{path, FfiFileEventKind::modified}};
}

// Two folders "x" and "y" and a link "link" to "x".
struct Fixture {
    // The order of these members matters. x and y are built from folder, and the bridge from
    // provider and scheduler; destruction runs in reverse, so the bridge goes before the scheduler
    // it runs on.
    QTemporaryDir folder;
    QString x = folder.filePath("x");
    QString y = folder.filePath("y");
    FakeScheduler scheduler;
    std::shared_ptr<FakeIndexProvider> provider = std::make_shared<FakeIndexProvider>();
    std::unique_ptr<WorkspaceIndexing> bridge =
        std::make_unique<WorkspaceIndexing>(provider, scheduler);

    // Real folders are needed because the detour through "y" and the link can be resolved only
    // when their targets exist on disk.
    Fixture() {
        QDir(folder.path()).mkpath("x");
        QDir(folder.path()).mkpath("y");
        QFile::link(x, folder.filePath("link"));
    }
    // Attached and past the first drain.
    void attachX() {
        bridge->attach(QUrl::fromLocalFile(x));
        // attach() does not drain by itself. Advancing by 0 ms runs the drain it scheduled, so a
        // test goes on from here with drainCalls at 1 and the next cycle due in 250 ms.
        scheduler.advance(0ms);
    }
};

} // namespace

class WorkspaceIndexingTest : public QObject {
    Q_OBJECT
private slots:
    void attachingOneFolderTwiceOpensItOnce_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("same path") << "x";
        QTest::newRow("trailing slash") << "x/";
        QTest::newRow("detour through the parent") << "y/../x";
        // The rows above could be matched by tidying the path's text; this one needs the file
        // system to tell that both names lead to one folder.
        QTest::newRow("symbolic link") << "link";
    }
    void attachingOneFolderTwiceOpensItOnce() {
        QFETCH(QString, second);
        Fixture f;
        f.attachX();
        QCOMPARE(f.provider->openCalls, QStringList({f.x}));
        QCOMPARE(f.bridge->attachedRoot(), std::optional(QUrl::fromLocalFile(f.x)));
        QVERIFY(f.bridge->index());

        f.bridge->attach(QUrl::fromLocalFile(f.folder.filePath(second)));
        QCOMPARE(f.provider->openCalls, QStringList({f.x}));
        QVERIFY(f.provider->closeCalls.isEmpty());
        // One drain loop: one cycle per interval.
        f.scheduler.advance(1s);
        // One drain from attachX() and four more at 250, 500, 750 and 1000 ms make 5. A second
        // loop started by the repeated attach would push the count higher.
        QCOMPARE(f.provider->drainCalls, 5);
    }

    void aFailedAttachPublishesTheErrorAndRunsNoDrain() {
        Fixture f;
        // The failure stays set until reset() below, and the provider records the refused call
        // too, which is why openCalls reaches 2 after the retry.
        f.provider->openFailure = FfiError{FfiError::Storage{"index database is locked"}};
        LogCapture log;
        f.bridge->attach(QUrl::fromLocalFile(f.x));
        QCOMPARE(f.bridge->openError(), std::optional<QString>("index database is locked"));
        QVERIFY(!f.bridge->index());
        QVERIFY(!f.bridge->attachedRoot());
        QCOMPARE(log.lines(u"com.quillet."),
                 QList<LogCapture::Line>(
                     {{"com.quillet.Quillet.documents", QtCriticalMsg,
                       "index open failed: " +
                           QString::fromStdString(f.provider->openFailure->description())}}));
        f.scheduler.advance(1s);
        QCOMPARE(f.provider->drainCalls, 0);

        // The same folder again is opened again.
        f.provider->openFailure.reset();
        f.attachX();
        QCOMPARE(f.provider->openCalls.size(), 2);
        QVERIFY(!f.bridge->openError());
        QCOMPARE(f.provider->drainCalls, 1);
    }

    void attachingAnotherFolderClosesTheFirst() {
        Fixture f;
        f.attachX();
        f.provider->drainScript.then({progress(3), fileEvent("a.md")});
        f.scheduler.advance(250ms);
        QCOMPARE(f.bridge->fileEventGeneration(), 1);

        f.bridge->attach(QUrl::fromLocalFile(f.y));
        QCOMPARE(f.provider->closeCalls, QStringList({f.x}));
        QCOMPARE(f.provider->openCalls, QStringList({f.x, f.y}));
        QVERIFY(!f.bridge->lastProgress());
        QVERIFY(f.bridge->lastFileEvents().empty());
        // The progress and events of the old folder are dropped, but the generation is not set
        // back, so a reader that remembers the last number it saw never takes a new batch for an
        // old one.
        QCOMPARE(f.bridge->fileEventGeneration(), 1);
        QCOMPARE(f.bridge->attachedRoot(), std::optional(QUrl::fromLocalFile(f.y)));
        // Only the new folder's loop drains: once at once, then every 250 ms.
        const int drains = f.provider->drainCalls;
        f.scheduler.advance(500ms);
        // The new loop drains at 0, 250 and 500 ms, hence 3. Were the loop of "x" still running,
        // its own cycles would add two.
        QCOMPARE(f.provider->drainCalls, drains + 3);
    }

    void detachStopsTheLoopAndKeepsTheGeneration() {
        Fixture f;
        f.attachX();
        f.provider->drainScript.then({fileEvent("a.md")});
        f.scheduler.advance(250ms);
        f.bridge->detach();
        QCOMPARE(f.provider->closeCalls, QStringList({f.x}));
        QVERIFY(!f.bridge->index());
        QVERIFY(!f.bridge->isDraining());
        QCOMPARE(f.bridge->fileEventGeneration(), 1);
        // Taken after detach(), so a cycle still waiting in the scheduler would show up as a
        // difference.
        const int drains = f.provider->drainCalls;
        f.scheduler.advance(1s);
        QCOMPARE(f.provider->drainCalls, drains);
        // Nothing attached: nothing to close.
        f.bridge->detach();
        QCOMPARE(f.provider->closeCalls.size(), 1);
    }

    void batchesPublishProgressAndFileEvents() {
        Fixture f;
        f.attachX();
        QSignalSpy progressSpy(f.bridge.get(), &WorkspaceIndexing::lastProgressChanged);
        QSignalSpy eventsSpy(f.bridge.get(), &WorkspaceIndexing::lastFileEventsChanged);
        QSignalSpy generationSpy(f.bridge.get(), &WorkspaceIndexing::fileEventGenerationChanged);

        // Progress only: the last one stays; an equal repeat is not signalled.
        f.provider->drainScript.then({progress(1), progress(2), progress(2)});
        f.scheduler.advance(250ms);
        QCOMPARE(f.bridge->lastProgress()->done, std::uint64_t{2});
        // The count goes from nothing to 1 and then to 2, which makes two signals; the third event
        // equals the value already held.
        QCOMPARE(progressSpy.count(), 2);
        QCOMPARE(f.bridge->fileEventGeneration(), 0);
        QCOMPARE(eventsSpy.count(), 0);

        // Two file events around a progress event: one batch.
        f.provider->drainScript.then({fileEvent("a.md"), progress(5), fileEvent("b.md")});
        f.scheduler.advance(250ms);
        QVERIFY(f.bridge->lastFileEvents() ==
                (std::vector<FfiFileEvent>{{"a.md", FfiFileEventKind::modified},
                                           {"b.md", FfiFileEventKind::modified}}));
        // The generation counts batches with file events, not the events themselves: two events
        // raise it by one, and the batch of progress alone left it at 0.
        QCOMPARE(f.bridge->fileEventGeneration(), 1);
        QCOMPARE(f.bridge->lastProgress()->done, std::uint64_t{5});

        // An equal batch raises the generation without a new list.
        f.provider->drainScript.then({fileEvent("a.md"), fileEvent("b.md")});
        f.scheduler.advance(250ms);
        QCOMPARE(f.bridge->fileEventGeneration(), 2);
        QCOMPARE(generationSpy.count(), 2);
        QCOMPARE(eventsSpy.count(), 1);
    }

    void aFailedDrainRetriesAtTheNextCycle() {
        Fixture f;
        f.attachX();
        // The throw uses up one drain and the event waits for the next, so the generation stays at
        // 0 until the retry.
        f.provider->drainScript.thenThrow(FfiError{FfiError::Internal{"queue lock poisoned"}})
            .then({fileEvent("a.md")});
        LogCapture log;
        f.scheduler.advance(250ms);
        QCOMPARE(f.provider->drainCalls, 2);
        QCOMPARE(f.bridge->fileEventGeneration(), 0);
        // Splitting the interval into 249 ms and 1 ms proves that the retry keeps the usual pace
        // and does not come early.
        f.scheduler.advance(249ms);
        QCOMPARE(f.provider->drainCalls, 2);
        f.scheduler.advance(1ms);
        QCOMPARE(f.provider->drainCalls, 3);
        QCOMPARE(f.bridge->fileEventGeneration(), 1);
        QVERIFY(log.lines().isEmpty());
    }

    void aReaderDetachingDuringABatchEndsTheLoop() {
        Fixture f;
        f.attachX();
        // The slot runs while the bridge is still handling the batch, so the loop is ended from
        // inside its own cycle and must not schedule another afterwards.
        connect(f.bridge.get(), &WorkspaceIndexing::fileEventGenerationChanged, f.bridge.get(),
                [&] { f.bridge->detach(); });
        f.provider->drainScript.then({fileEvent("a.md")});
        f.scheduler.advance(250ms);
        QVERIFY(!f.bridge->isDraining());
        const int drains = f.provider->drainCalls;
        f.scheduler.advance(1s);
        QCOMPARE(f.provider->drainCalls, drains);
    }

    void aDiscardedBridgeDrainsNoMore() {
        Fixture f;
        f.attachX();
        // The scheduler outlives the bridge here, so a cycle left waiting would run against a
        // destroyed object. The count stays at the one drain of attachX().
        f.bridge.reset();
        f.scheduler.advance(1s);
        QCOMPARE(f.provider->drainCalls, 1);
    }

    void liveIndexForwardsCallsAndErrors() {
        auto core = std::make_shared<quillet::api::testing::RecordingFfiWorkspaceIndex>();
        LiveWorkspaceIndex live(core);
        // The first call gets one entry and the second an error. The failing call is recorded as
        // well, which lets its argument be checked below.
        core->listChildrenScript.then({{"notes", "notes", true}})
            .thenThrow(FfiError{FfiError::Io{"not a folder"}});
        QCOMPARE(live.listChildren("").size(), std::size_t{1});
        QVERIFY_THROWS_EXCEPTION(FfiError, live.listChildren("a.md"));
        // The two lists hold different values so that swapping them on the way to the core would
        // be noticed.
        live.applyRename({}, {"/w"}, {"open.md"});
        QCOMPARE(core->listChildrenCalls.back().dir, std::string("a.md"));
        QVERIFY(core->applyRenameCalls.back().allowRoots == std::vector<std::string>{"/w"});
        QVERIFY(core->applyRenameCalls.back().skipPaths == std::vector<std::string>{"open.md"});
    }
};

QTEST_GUILESS_MAIN(WorkspaceIndexingTest)
#include "workspace_indexing_test.moc"
