/*
 * Runs the application model over a fake core and checks the order of its start, what each failure
 * leaves behind, quitting, shutdown, and the files and folder handed over at launch. The fake
 * starter appends a step for each call made to it, and the fixture adds the model's own change
 * signals to the same list, so one comparison covers core calls and publications together.
 * Failures and stored sessions are set on the starter before the model starts. Deferred work waits
 * in the fake scheduler until a test advances it.
 */
#include "FakeCoreObjects.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/CoreStarter.h"
#include "app/LaunchDocuments.h"
#include "settings/WindowStateStore.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using quillet::api::FfiError;
using quillet::api::testing::RecordingFfiRecovery;
using quillet::api::testing::RecordingFfiStore;
using quillet::app::AppDelegate;
using quillet::app::AppModel;
using quillet::app::FakeCoreRuntime;
using quillet::app::FakeScheduler;
using quillet::app::LogCapture;
using quillet::app::SessionSnapshot;
using quillet::app::TabSnapshot;
using quillet::app::WindowLayoutState;
using quillet::app::WindowStateStore;

namespace {

using Steps = QStringList;

// Starts a fake core and writes each step it takes into a shared list.
class FakeCoreStarter final : public quillet::app::CoreStarter {
public:
    // The handlers set here capture this and live in the fakes, which are shared, so the starter
    // has to outlive any call made to them.
    explicit FakeCoreStarter(Steps& steps) : m_steps(steps) {
        // A fake document cannot stand in for the core's own, which the
        // runtime hands out: every open fails (and shows an alert).
        runtime->onOpenDocument =
            [](const std::string&) -> std::shared_ptr<quillet::api::FfiDocument> {
            throw FfiError{FfiError::Io{"not here"}};
        };
        // A step of its own, so a test can tell whether the model takes the queue before or after
        // it publishes the runtime.
        runtime->onEventQueue = [this] {
            m_steps << "event queue";
            return runtime->queue;
        };
        // The member is read at the call and not when the handler is made, so a test can still
        // store a session after building the fixture.
        store->onSessionGet = [this](const std::string&) {
            m_steps << "session read";
            return storedSession;
        };
        recovery->onList = [this] {
            m_steps << "recovery read";
            return std::vector<quillet::api::FfiRecoveryBuffer>{};
        };
    }

    // Empty means the core matches; a text makes the check fail with it.
    std::optional<std::string> mismatchText;
    // The three failures are independent: each, when set, is thrown by its own opening method
    // alone.
    std::optional<FfiError> runtimeFailure;
    std::optional<FfiError> storeFailure;
    std::shared_ptr<FakeCoreRuntime> runtime = std::make_shared<FakeCoreRuntime>();
    std::shared_ptr<RecordingFfiStore> store = std::make_shared<RecordingFfiStore>();
    std::optional<FfiError> recoveryFailure;
    std::shared_ptr<RecordingFfiRecovery> recovery = std::make_shared<RecordingFfiRecovery>();
    // The session's JSON, or empty for a store that has none yet.
    std::optional<std::string> storedSession;

    std::optional<std::string> mismatch() override {
        m_steps << "check core";
        return mismatchText;
    }
    std::shared_ptr<quillet::api::FfiRuntimeProtocol> startRuntime() override {
        // Noted before the failure is looked at, so an attempt that throws still shows in the
        // list. The two methods below do the same.
        m_steps << "start runtime";
        if (runtimeFailure) {
            throw *runtimeFailure;
        }
        return runtime;
    }
    std::shared_ptr<quillet::api::FfiStoreProtocol> openStore() override {
        m_steps << "open store";
        if (storeFailure) {
            throw *storeFailure;
        }
        return store;
    }
    std::shared_ptr<quillet::api::FfiRecoveryProtocol> openRecovery() override {
        m_steps << "open recovery";
        if (recoveryFailure) {
            throw *recoveryFailure;
        }
        return recovery;
    }

private:
    // Refers to a list owned elsewhere, which must outlive the starter.
    Steps& m_steps;
};

// The member order matters. The settings need the directory's path, the starter needs the step
// list, and the model is given the settings, starter and scheduler. Destruction runs backwards, so
// the model goes first, while everything it was given is still there.
struct Fixture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("settings.ini"), QSettings::IniFormat};
    FakeScheduler scheduler;
    Steps steps;
    std::shared_ptr<FakeCoreStarter> core = std::make_shared<FakeCoreStarter>(steps);
    AppModel model{defaults, core, scheduler};

    Fixture() {
        // The signal comes both at the start and at the shutdown; what runtime() returns at that
        // moment tells the two apart.
        QObject::connect(&model, &AppModel::runtimeChanged, &model, [this] {
            steps << (model.runtime() ? "runtime published" : "runtime gone");
        });
        QObject::connect(&model, &AppModel::workspaceChanged, &model,
                         [this] { steps << "workspace published"; });
    }
    // The file is closed when the function ends, so the text is written out before the caller uses
    // the path.
    QString writeFile(const QString& name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("# Notes\n");
        return path;
    }
    // Has to be called before the start, which reads the session once. The stored session has a
    // single tab on the given path.
    void storeSessionOf(const QString& path) {
        SessionSnapshot snapshot;
        snapshot.tabs.append(TabSnapshot{path, 0, 0, quillet::app::ViewMode::split});
        core->storedSession = snapshot.toJson().toStdString();
    }
};

} // namespace

class AppModelTest : public QObject {
    Q_OBJECT
private slots:
    void startsInOrder() {
        Fixture f;
        // Saved under the key "main" ahead of the start; the workspace must come up with the same
        // key and the same ratios.
        WindowLayoutState layout;
        layout.splitRatio = {0.5, 0.25, 0.25};
        WindowStateStore(f.defaults).save(layout, "main");
        f.model.checkCore();
        QVERIFY(!f.model.startupError());
        f.model.start();
        // The order is what counts: the event queue is taken before the runtime is published, the
        // session is read before the workspace is published, and recovered text is looked for
        // last, when there is a workspace whose notice can offer it.
        QCOMPARE(f.steps, (Steps{"check core", "start runtime", "event queue", "runtime published",
                                 "open store", "open recovery", "session read",
                                 "workspace published", "recovery read"}));
        QVERIFY(f.model.workspace()->indexing());
        QCOMPARE(f.model.workspace()->layout().windowKey(), "main");
        QCOMPARE(f.model.workspace()->layout().splitRatio(), layout.splitRatio);
        QVERIFY(!f.model.startupError());

        // A second start does nothing, so the count stays at 1.
        f.model.start();
        QCOMPARE(f.steps.count("start runtime"), 1);
    }

    void aStoreFailureLeavesNoSession() {
        Fixture f;
        f.core->storeFailure = FfiError{FfiError::Storage{"locked"}};
        LogCapture log;
        f.model.start();
        // Against the full start only "session read" is missing, apart from the core check, which
        // this test doesn't run: the workspace and the recovery go on without a store.
        QCOMPARE(f.steps, (Steps{"start runtime", "event queue", "runtime published", "open store",
                                 "open recovery", "workspace published", "recovery read"}));
        // Unlike a recovery failure, this one writes no log line.
        QVERIFY(log.lines().isEmpty());
        f.model.shutdown();
        // The store was never handed out, so the shutdown has to skip its session write.
        QVERIFY(f.core->store->calls.empty());
    }

    void aRecoveryFolderFailureIsLoggedAndTheStartGoesOn() {
        Fixture f;
        const FfiError error{FfiError::Storage{"no home directory for recovery buffers"}};
        f.core->recoveryFailure = error;
        LogCapture log;
        f.model.start();
        QVERIFY(f.model.workspace());
        // The opening was tried and threw, so there is no recovery object to list.
        QVERIFY(!f.steps.contains("recovery read"));
        QCOMPARE(log.lines(), (QList<LogCapture::Line>{
                                  {"com.quillet.Quillet.app", QtCriticalMsg,
                                   "recovery folder failed: " + quillet::app::describe(error)}}));
        // Nothing to keep into: the end by a signal still writes the session.
        const auto writesBefore = f.core->store->sessionPutCalls.size();
        f.model.keepForNextStart();
        QCOMPARE(f.core->store->sessionPutCalls.size(), writesBefore + 1);
    }

    void aRuntimeFailureIsFinal() {
        Fixture f;
        const FfiError error{FfiError::Runtime{"no threads"}};
        f.core->runtimeFailure = error;
        LogCapture log;
        f.model.start();
        // The start ends at the throw: no event queue, store or recovery step follows.
        QCOMPARE(f.steps, Steps{"start runtime"});
        // One error gives two texts: the window shows the user message, while the log gets the
        // fuller form from describe().
        QCOMPARE(f.model.startupError(), std::optional(quillet::app::userMessage(error)));
        QVERIFY(!f.model.runtime() && !f.model.workspace());
        QCOMPARE(log.lines(), (QList<LogCapture::Line>{
                                  {"com.quillet.Quillet.app", QtCriticalMsg,
                                   "runtime start failed: " + quillet::app::describe(error)}}));

        // Both ways in are tried, because open() also starts a model that hasn't been started.
        // After the failure neither may ask for the runtime again.
        f.model.start();
        f.model.open({QUrl::fromLocalFile(f.writeFile("a.md"))});
        QCOMPARE(f.steps, Steps{"start runtime"});
        QVERIFY(!f.model.workspace());
    }

    void aMismatchedCoreFailsBeforeTheStart() {
        Fixture f;
        // Given without a capital or a full stop, to show what the model makes of it.
        f.core->mismatchText =
            "the core library's contract version differs from the client's (9, expected 30); "
            "clean the project and build it again";
        int errorSignals = 0;
        QObject::connect(&f.model, &AppModel::startupErrorChanged, &f.model,
                         [&] { ++errorSignals; });
        // The delegate holds a file and a folder before the check fails, so that attaching it
        // later has something to hand over.
        AppDelegate delegate(f.defaults);
        delegate.finishLaunching(
            quillet::app::parseCommandLine({"quillet", f.writeFile("a.md"), f.dir.path()}, "/"));
        LogCapture log;
        f.model.checkCore();
        // The text is made into a sentence, with its first letter raised and a full stop added;
        // the log below keeps it as it came.
        QCOMPARE(f.model.startupError(),
                 "The core library's contract version differs from the client's (9, expected 30); "
                 "clean the project and build it again.");
        QCOMPARE(errorSignals, 1);
        QCOMPARE(log.lines(),
                 (QList<LogCapture::Line>{{"com.quillet.Quillet.app", QtCriticalMsg,
                                           "core library check failed: " +
                                               QString::fromStdString(*f.core->mismatchText)}}));

        // Final: neither the window's start nor the launch's folder and
        // documents reach the core.
        f.model.checkCore();
        delegate.attach(&f.model);
        f.model.start();
        // A single step after two checks, an attach and a start: the first failure settled them
        // all.
        QCOMPARE(f.steps, Steps{"check core"});
        QVERIFY(!f.model.runtime() && !f.model.workspace());
        // The repeated check doesn't announce the error again.
        QCOMPARE(errorSignals, 1);
    }

    void shutdownSavesTheSessionAndStopsTheCore() {
        Fixture f;
        f.model.start();
        f.model.workspace()->openFolder(QUrl::fromLocalFile(f.dir.path()));
        // Drops the calls made by the start and the folder, so the comparison below sees only
        // those of the shutdown. The session writes are counted from here for the same reason.
        f.core->runtime->calls.clear();
        const auto writesBefore = f.core->store->sessionPutCalls.size();
        f.model.shutdown();
        QCOMPARE(f.core->store->sessionPutCalls.size(), writesBefore + 1);
        // The index is detached while the runtime still works, and only then is the runtime
        // stopped.
        QCOMPARE(f.core->runtime->calls, (std::vector<std::string>{"detachIndex", "shutdown"}));
        QCOMPARE(f.steps.last(), "runtime gone");
        // The workspace outlives the runtime, so having one doesn't show that the core is running.
        QVERIFY(f.model.workspace());

        // A shutdown is final too: the model can't be started again.
        f.model.start();
        QCOMPARE(f.steps.count("start runtime"), 1);
    }

    void aQuitWithNothingUnsavedIsApprovedAtOnce() {
        Fixture f;
        int approvals = 0;
        connect(&f.model, &AppModel::quitApproved, &f.model, [&] { ++approvals; });
        // Asked before the start, when there is no workspace that could hold unsaved text. The
        // approval comes twice over, as the return value and as the signal.
        QVERIFY(f.model.requestQuit());
        QCOMPARE(approvals, 1);
        f.model.start();
        QVERIFY(f.model.workspace());
        QVERIFY(f.model.requestQuit());
        QCOMPARE(approvals, 2);
    }

    void shutdownDuringARestoreWritesNoSession() {
        Fixture f;
        f.storeSessionOf(f.writeFile("a.md"));
        LogCapture log;
        // Replaces the starter's failing handler with one that shuts the model down from inside
        // the restore, while the stored tab's file is being opened, and then fails as well.
        f.core->runtime->onOpenDocument =
            [&f](const std::string&) -> std::shared_ptr<quillet::api::FfiDocument> {
            f.model.shutdown();
            throw FfiError{FfiError::Io{"gone"}};
        };
        f.model.start();
        // The tab isn't back at that moment, so a write would put a session without it in place of
        // the stored one.
        QVERIFY(f.core->store->sessionPutCalls.empty());
        // The core is stopped once, although start() is still running around the shutdown.
        QVERIFY(f.core->runtime->shutdownCalls.size() == 1);
    }

    void followsSettingsOncePerTurn() {
        Fixture f;
        f.model.preferences().setExperimentalFormatsEnabled(true);
        // Without a runtime there is nothing to update, so no work is scheduled; the start takes
        // the setting over itself.
        QCOMPARE(f.scheduler.pendingCount(), 0);
        f.model.start();
        QVERIFY(f.model.runtime()->experimentalFormatsEnabled());

        // Four changes in one turn, three of them to the formats: false, true, false. They leave
        // one pending task, and the runtime keeps its old value, true, until the task runs and
        // applies the last one, false.
        f.model.preferences().setExperimentalFormatsEnabled(false);
        f.model.preferences().setFontSize(20);
        f.model.preferences().setExperimentalFormatsEnabled(true);
        f.model.preferences().setExperimentalFormatsEnabled(false);
        QVERIFY(f.model.runtime()->experimentalFormatsEnabled());
        QCOMPARE(f.scheduler.pendingCount(), 1);
        // No time has to pass: the task is due in the next turn.
        f.scheduler.advance(0ms);
        QVERIFY(!f.model.runtime()->experimentalFormatsEnabled());
        QCOMPARE(f.scheduler.pendingCount(), 0);

        // A change after the task has run schedules a new one.
        f.model.preferences().setExperimentalFormatsEnabled(true);
        f.scheduler.advance(0ms);
        QVERIFY(f.model.runtime()->experimentalFormatsEnabled());
    }

    void launchDocumentsWaitForTheFirstWindow() {
        Fixture f;
        const QString a = f.writeFile("a.md");
        const QString b = f.writeFile("b.md");
        AppDelegate delegate(f.defaults);
        LogCapture log;
        delegate.finishLaunching(
            quillet::app::parseCommandLine({"quillet", a, "c.pdf", "b.md"}, f.dir.path()));
        // Three names give two URLs in their given order: c.pdf is left out, and the relative b.md
        // is resolved against the folder passed to the parser.
        QCOMPARE(delegate.pendingURLs(),
                 (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
        // With no model attached, the files wait in the delegate and the core isn't touched.
        QVERIFY(f.steps.isEmpty());

        // Nothing else here starts the model, so attaching has to start it as well as hand over
        // the files.
        delegate.attach(&f.model);
        QVERIFY(delegate.pendingURLs().isEmpty());
        QVERIFY(f.model.workspace());
        // The fake's opens throw and leave no documents to look at, so the attempts are compared
        // instead.
        const auto opened = [&f] {
            QStringList paths;
            for (const auto& call : f.core->runtime->openDocumentCalls) {
                paths << QString::fromStdString(call.path);
            }
            return paths;
        };
        QCOMPARE(opened(), (QStringList{a, b}));

        // Once attached, files are passed on at once, and the PDF is still left out: only a is
        // added, as the third attempt.
        delegate.openFiles({QUrl::fromLocalFile(f.dir.filePath("x.pdf")), QUrl::fromLocalFile(a)});
        QCOMPARE(opened(), (QStringList{a, b, a}));
        // The waiting list is empty by now, so attaching again opens nothing twice.
        delegate.attach(&f.model);
        QCOMPARE(opened().size(), 3);
        // Ending the application goes through the delegate to the model, which stops the core.
        delegate.willTerminate();
        QCOMPARE(f.core->runtime->shutdownCalls.size(), 1u);
    }

    void aLaunchFolderBecomesTheWorkspaceFolder() {
        Fixture f;
        const QString a = f.writeFile("a.md");
        QVERIFY(QDir(f.dir.path()).mkdir("notes"));
        AppDelegate delegate(f.defaults);
        LogCapture log;
        delegate.finishLaunching(
            quillet::app::parseCommandLine({"quillet", "notes/", a}, f.dir.path()));
        // The relative name is resolved like a file's, and its trailing slash is gone from the
        // URL.
        QCOMPARE(delegate.pendingFolder(), QUrl::fromLocalFile(f.dir.filePath("notes")));

        delegate.attach(&f.model);
        QVERIFY(!delegate.pendingFolder());
        // The workspace keeps the canonical path, which differs from the temporary one where that
        // leads through a symbolic link.
        const QString notes = QFileInfo(f.dir.filePath("notes")).canonicalFilePath();
        QCOMPARE(f.model.workspace()->workspaceRoot(), QUrl::fromLocalFile(notes));
        // Only the file is opened as a document; the folder becomes the root.
        QCOMPARE(f.core->runtime->openDocumentCalls.size(), 1u);

        // Once attached, a folder goes straight to the model.
        delegate.finishLaunching(quillet::app::parseCommandLine({"quillet", "."}, f.dir.path()));
        // The folder "." is the temporary directory itself, and it takes the place of the notes
        // folder without waiting for another attach.
        QVERIFY(!delegate.pendingFolder());
        QCOMPARE(f.model.workspace()->workspaceRoot(),
                 QUrl::fromLocalFile(QFileInfo(f.dir.path()).canonicalFilePath()));
    }
};

QTEST_GUILESS_MAIN(AppModelTest)
#include "app_model_test.moc"
