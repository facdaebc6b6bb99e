/*
 * Runs the main window through a launch that succeeds or fails, then through closing, reopening,
 * quitting and a change of appearance. The fixture builds the window over a scripted core, and the
 * core has not been started by then: a test sets up failures, files and documents first, shows the
 * window, and waits for the model to hold a workspace or a startup error. The launch finishes
 * while events run, which is why those checks retry. Windows made on one fixture share its
 * settings, so a second window stands for the next launch.
 */
#include "FakeCoreObjects.h"
#include "FakeScheduler.h"
#include "LogCapture.h"
#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/CoreStarter.h"
#include "app/RootWindow.h"
#include "app/StartupFailureView.h"
#include "app/WorkspaceView.h"
#include "client/proxies.h"
#include "editor/EditorTextView.h"
#include "settings/SettingsWindow.h"
#include "settings/WindowStateStore.h"
#include "support/UserMessage.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using quillet::api::FfiError;
using namespace quillet::app;

namespace {

class ScriptedCoreStarter final : public CoreStarter {
public:
    // Set by a test before the window is shown; startRuntime then throws it in place of handing
    // out the runtime.
    std::optional<FfiError> runtimeFailure;
    std::shared_ptr<FakeCoreRuntime> runtime = std::make_shared<FakeCoreRuntime>();

    std::shared_ptr<quillet::api::FfiRuntimeProtocol> startRuntime() override {
        if (runtimeFailure) {
            throw *runtimeFailure;
        }
        return runtime;
    }
    std::shared_ptr<quillet::api::FfiStoreProtocol> openStore() override {
        // No store ever opens here, so the tests that reach a workspace also show that a launch
        // gets there without one.
        throw FfiError{FfiError::Storage{"none here"}};
    }
    std::shared_ptr<quillet::api::FfiRecoveryProtocol> openRecovery() override {
        return std::make_shared<quillet::api::testing::RecordingFfiRecovery>();
    }
};

// Members are built from top to bottom and destroyed in reverse, so the window goes before the
// model, the settings and the folder under it. Keep that order when adding one.
struct RootFixture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("settings.ini"), QSettings::IniFormat};
    FakeScheduler scheduler;
    std::shared_ptr<ScriptedCoreStarter> core = std::make_shared<ScriptedCoreStarter>();
    AppModel model{defaults, core, scheduler};
    AppDelegate delegate{defaults};
    RootWindow window{model, delegate, scheduler};

    QStringList labels() const {
        QStringList texts;
        // The search goes through all descendants and does not ask whether they are visible, so a
        // label left over from an earlier screen would show up in the list.
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                texts << label->text();
            }
        }
        return texts;
    }
};

} // namespace

class RootWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsProgressThenTheWorkspace() {
        RootFixture f;
        QCOMPARE(f.window.size(), f.window.firstSize());
        QCOMPARE(f.window.firstSize(),
                 firstWindowSize(RootWindow::defaultSize,
                                 f.window.screen()->availableGeometry().size()));
        QVERIFY(qobject_cast<StartingView*>(f.window.centralWidget()));
        QCOMPARE(f.labels(), QStringList{StartingView::label});
        QVERIFY(f.window.centralWidget()->minimumSize() == QSize(720, 420));

        f.window.show();
        QTRY_VERIFY(f.model.workspace());
        QVERIFY(qobject_cast<WorkspaceView*>(f.window.centralWidget()));
        QVERIFY(f.window.close());
    }

    // The launch's note takes the keyboard, and keys typed while the window
    // still said "Starting Quillet…" go into it, before any typed later.
    void keysTypedWhileStartingReachTheLaunchedNote() {
        RootFixture f;
        QVERIFY(f.dir.isValid());
        const QString path = f.dir.filePath("a.md");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# A\n");
        file.close();
        const auto core = quillet::api::FfiRuntime::start();
        core->addAllowedRoot(f.dir.path().toStdString());
        // A real core opens the note, so the editor holds the file's text. The lambda's copy of
        // the pointer keeps that core alive as long as the fake runtime can call it.
        f.core->runtime->onOpenDocument = [core](const std::string& opened) {
            return core->openDocument(opened);
        };
        f.delegate.openFiles({QUrl::fromLocalFile(path)});

        f.window.show();
        QTest::keyClicks(f.window.centralWidget(), "xy");
        // Still the starting view: the keys were sent before the launch could finish, so they have
        // to be held for the editor.
        QVERIFY(qobject_cast<StartingView*>(f.window.centralWidget()));
        QTRY_VERIFY(f.window.findChild<EditorTextView*>());
        auto* editor = f.window.findChild<EditorTextView*>();
        QTRY_COMPARE(f.window.focusWidget(), editor);
        // The held keys go in at the start of the text and leave the caret behind them, so the z
        // typed next makes xyz.
        QTRY_COMPARE(editor->toPlainText(), QString("xy# A\n"));
        QTest::keyClicks(editor, "z");
        QCOMPARE(editor->toPlainText(), QString("xyz# A\n"));
    }

    void keepsItsFrameForTheNextLaunch() {
        RootFixture f;
        f.window.show();
        QTRY_VERIFY(f.model.workspace());
        f.window.resize(900, 610);
        QVERIFY(f.window.close());

        RootWindow next{f.model, f.delegate, f.scheduler};
        QCOMPARE(next.size(), QSize(900, 610));
        QCOMPARE(f.defaults.value("com.quillet.frame.QuilletMain").typeId(), QMetaType::QByteArray);
    }

    // A termination signal (logging out) ends the program without closing
    // the window: its frame is kept all the same.
    void keepsItsFrameWhenTheProgramEndsWithoutClosing() {
        RootFixture f;
        f.window.show();
        QTRY_VERIFY(f.model.workspace());
        f.window.resize(900, 610);
        f.window.keepForNextStart();

        RootWindow next{f.model, f.delegate, f.scheduler};
        QCOMPARE(next.size(), QSize(900, 610));
    }

    void startsAtItsDefaultSizeWhenTheStoredFrameIsUnreadable() {
        RootFixture first;
        // The fixture's own window was built before this value was stored, so a second window has
        // to read it. The value is a byte array like a real frame, which leaves only its content
        // to be refused.
        first.defaults.setValue("com.quillet.frame.QuilletMain", QByteArray("\x01garbage"));
        RootWindow window{first.model, first.delegate, first.scheduler};
        QCOMPARE(window.size(), window.firstSize());
    }

    void showsTheFailureScreen() {
        RootFixture f;
        const FfiError error{FfiError::Runtime{"no worker threads"}};
        f.core->runtimeFailure = error;
        LogCapture log;
        f.window.show();
        QTRY_VERIFY(f.model.startupError());
        auto* failure = qobject_cast<StartupFailureView*>(f.window.centralWidget());
        QVERIFY(failure);
        // An exact match, so the starting label has to be gone as well.
        QCOMPARE(f.labels(), (QStringList{StartupFailureView::title, userMessage(error)}));
        auto* quit = failure->findChild<QPushButton*>();
        QCOMPARE(quit->text(), "Quit Quillet");
        QVERIFY(quit->isDefault());
        QVERIFY(failure->minimumSize() == QSize(720, 420));
    }

    void quitClosesTheSettingsWindowWithTheMainWindow() {
        RootFixture f;
        f.window.show();
        QTRY_VERIFY(f.model.workspace());
        QPointer<SettingsWindow> settings =
            SettingsWindow::present(f.model.preferences(), f.model.shortcutRecorder());
        QVERIFY(settings->isVisible());
        QAction* quit = nullptr;
        for (QAction* action : f.window.menuBar()->findChildren<QAction*>()) {
            if (action->text() == "Quit") {
                quit = action;
            }
        }
        QVERIFY(quit);
        quit->trigger();
        QVERIFY(!f.window.isVisible());
        // The settings window may be deleted already or only hidden at this point; the retry below
        // waits until it is deleted.
        QVERIFY(!settings || !settings->isVisible());
        QTRY_VERIFY(!settings);
    }

    void followsTheAppearanceSetting() {
        RootFixture f;
        const QPalette system = QApplication::palette();
        f.model.preferences().setAppearance(AppearancePreference::dark);
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);
        // The application's palette changes at once; the window's may need events to run before it
        // follows.
        QTRY_COMPARE(f.window.palette().color(QPalette::Window),
                     QApplication::palette().color(QPalette::Window));
        f.model.preferences().setAppearance(AppearancePreference::light);
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 180);
        f.model.preferences().setAppearance(AppearancePreference::system);
        // Going back to the system's look has to restore the very palette found at the start,
        // which also leaves the shared application palette as it was.
        QCOMPARE(QApplication::palette(), system);
    }
};

QTEST_MAIN(RootWindowTest)
#include "root_window_test.moc"
