/*
 * Runs AppRuntime against a fake core and compares the order of the core calls it makes when
 * folders are opened, closed and shut down. The fixture shares one fake between the test and the
 * runtime, so a failure scripted on the fake reaches the runtime's next call of that kind.
 * Building the runtime already logs "eventQueue", so a test that compares the whole log either
 * lists that entry or clears the log first. Work done on an index, such as indexNow, is counted on
 * the fake index and not in that log.
 */
#include "FakeCoreObjects.h"
#include "app/AppRuntime.h"

#include <QTest>

using quillet::api::FfiError;
using quillet::app::AppRuntime;
using quillet::app::FakeCoreRuntime;

namespace {

using Calls = std::vector<std::string>;

// The tests check that an FfiError comes out or is held back, not which text it carries, so one
// error serves them all.
FfiError ioError() {
    return FfiError{FfiError::Io{"disk gone"}};
}

struct RuntimeFixture {
    // Declared before the runtime because members are initialised in this order and the runtime's
    // initialiser uses the core.
    std::shared_ptr<FakeCoreRuntime> core = std::make_shared<FakeCoreRuntime>();
    // The flag starts as false, which is why the first folder in
    // theFlagAppliesToIndexesOpenedLater opens without experimental formats.
    AppRuntime runtime{core, false};
};

} // namespace

class AppRuntimeTest : public QObject {
    Q_OBJECT
private slots:
    void opensAFolderOnceUntilItIsClosed() {
        RuntimeFixture f;
        const auto first = f.runtime.openIndex("/w");
        // The second open has to come from the cache: the log below holds one round of calls, not
        // two.
        QCOMPARE(f.runtime.openIndex("/w"), first);
        QCOMPARE(f.core->calls,
                 (Calls{"eventQueue", "openWorkspaceIndexWith", "attachIndex", "watchWorkspace"}));
        QCOMPARE(f.core->attachIndexCalls.front().index, f.core->indexes.front().get());
        QCOMPARE(f.core->watchWorkspaceCalls.front().path, "/w");
        QCOMPARE(f.core->indexes.front()->indexNowCalls, 1);

        f.core->calls.clear();
        f.runtime.closeIndex("/w");
        QCOMPARE(f.core->calls, (Calls{"detachIndex", "unwatch"}));
        QVERIFY(f.runtime.openIndex("/w") != first);
        QCOMPARE(f.core->indexes.size(), 2u);
    }

    void closingAnUnknownFolderCallsNothing() {
        RuntimeFixture f;
        f.runtime.closeIndex("/w");
        QCOMPARE(f.core->calls, Calls{"eventQueue"});
    }

    void aFailedDetachStillUnwatches() {
        RuntimeFixture f;
        f.runtime.openIndex("/w");
        // Both steps fail here, and neither error may leave closeIndex, since an exception would
        // end the test. The folder is forgotten all the same.
        f.core->detachIndexScript.thenThrow(ioError());
        f.core->unwatchScript.thenThrow(ioError());
        f.runtime.closeIndex("/w");
        QCOMPARE(f.core->unwatchCalls.size(), 1u);
        QVERIFY(f.runtime.indexes().isEmpty());
    }

    // A failure at any step is thrown, caches nothing and leaves the earlier
    // steps done; the next call starts again by opening.
    void aFailedOpenCachesNothing_data() {
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<Calls>("calls");
        QTest::newRow("open") << "open" << Calls{"openWorkspaceIndexWith"};
        QTest::newRow("attach") << "attach" << Calls{"openWorkspaceIndexWith", "attachIndex"};
        QTest::newRow("watch") << "watch"
                               << Calls{"openWorkspaceIndexWith", "attachIndex", "watchWorkspace"};
        // Expects the same core calls as the watch row, because indexNow is called on the index
        // and leaves no entry in the core's log.
        QTest::newRow("index") << "index"
                               << Calls{"openWorkspaceIndexWith", "attachIndex", "watchWorkspace"};
    }
    void aFailedOpenCachesNothing() {
        QFETCH(QString, failingStep);
        QFETCH(Calls, calls);
        RuntimeFixture f;
        // Drops the "eventQueue" entry so that the rows list only what openIndex does.
        f.core->calls.clear();
        if (failingStep == "open") {
            f.core->openIndexScript.thenThrow(ioError());
        } else if (failingStep == "attach") {
            f.core->attachIndexScript.thenThrow(ioError());
        } else if (failingStep == "watch") {
            f.core->watchWorkspaceScript.thenThrow(ioError());
        } else {
            // The hook builds the indexes itself, and only the first gets a failing indexNow, so
            // the retry below succeeds. It holds a plain pointer because the core stores the hook,
            // and a shared pointer would keep the core alive for ever.
            f.core->onOpenWorkspaceIndexWith = [core = f.core.get()](const std::string&, bool) {
                core->indexes.push_back(std::make_shared<quillet::app::FakeCoreIndex>());
                if (core->indexes.size() == 1) {
                    core->indexes.back()->indexNowScript.thenThrow(ioError());
                }
                return core->indexes.back();
            };
        }
        QVERIFY_THROWS_EXCEPTION(FfiError, f.runtime.openIndex("/w"));
        QCOMPARE(f.core->calls, calls);
        QVERIFY(f.runtime.indexes().isEmpty());
        // Nothing is rolled back: even when attach had succeeded, the failed open does not detach.
        QVERIFY(f.core->detachIndexCalls.empty());

        f.core->calls.clear();
        // Each scripted error is used up by the first attempt. The retry begins at the open step,
        // whichever step failed before.
        f.runtime.openIndex("/w");
        QCOMPARE(f.core->calls.front(), "openWorkspaceIndexWith");
        QCOMPARE(f.runtime.indexes().size(), 1);
    }

    void theFlagAppliesToIndexesOpenedLater() {
        RuntimeFixture f;
        f.runtime.openIndex("/a");
        f.runtime.setExperimentalFormatsEnabled(true);
        // "/a" is still open, so this call opens nothing and the new flag does not touch it: three
        // more or less equal calls give two opens, false for "/a" and true for "/b".
        f.runtime.openIndex("/a");
        f.runtime.openIndex("/b");
        QCOMPARE(f.core->openWorkspaceIndexWithCalls.size(), 2u);
        QCOMPARE(f.core->openWorkspaceIndexWithCalls[0].experimentalFormats, false);
        QCOMPARE(f.core->openWorkspaceIndexWithCalls[1].experimentalFormats, true);
    }

    void shutdownDetachesEveryIndexThenStopsTheCore() {
        RuntimeFixture f;
        f.runtime.openIndex("/a");
        f.runtime.openIndex("/b");
        f.core->calls.clear();
        // Only the first detach throws; the second one and the core's shutdown must still follow.
        f.core->detachIndexScript.thenThrow(ioError());
        f.runtime.shutdown();
        QCOMPARE(f.core->calls, (Calls{"detachIndex", "detachIndex", "shutdown"}));
        QVERIFY(f.runtime.indexes().isEmpty());
    }

    void forwardsDocumentsFilesAndEvents() {
        RuntimeFixture f;
        f.runtime.allowRoot("/w");
        f.runtime.openDocument("/w/a.md");
        // The fake records a call even when it is scripted to throw, so the arguments can still be
        // checked at the end.
        f.core->createFileScript.thenThrow(ioError());
        QVERIFY_THROWS_EXCEPTION(FfiError, f.runtime.createFile("/w/b.md", "# B\n"));
        f.core->queue->drainScript.thenThrow(ioError());
        QVERIFY_THROWS_EXCEPTION(FfiError, f.runtime.drainEvents());
        QCOMPARE(f.core->addAllowedRootCalls.front().path, "/w");
        QCOMPARE(f.core->openDocumentCalls.front().path, "/w/a.md");
        QCOMPARE(f.core->createFileCalls.front().initialText, "# B\n");
    }
};

// No window or display is needed, so the test runs on a QCoreApplication alone.
QTEST_GUILESS_MAIN(AppRuntimeTest)
#include "app_runtime_test.moc"
