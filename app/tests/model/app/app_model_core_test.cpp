// The application model over the real core library: a start that opens the
// core's store in a temporary home, the quit question that unsaved text
// raises, and the unsaved text an end by a signal keeps for the next start
// (fakes cannot stand in for the core's documents here).
#include "FakeScheduler.h"
#include "app/AppModel.h"
#include "app/CoreStarter.h"
#include "client/protocols.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::AppModel;
using quillet::app::ClientCoreStarter;
using quillet::app::FakeScheduler;

// A home of its own for the core's store, and the settings and clock a model
// is made with.
struct TemporaryHome {
    // Changes the environment of the whole process, so it has to be made before the model whose
    // core looks up its home. With XDG_DATA_HOME unset, the data folder follows from HOME.
    TemporaryHome() {
        QDir(dir.path()).mkpath("home");
        qputenv("HOME", dir.filePath("home").toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }
    // Declared first because the settings path is built from it; it is also destroyed last, after
    // the settings that write into it.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath("settings.ini"), QSettings::IniFormat};
    FakeScheduler scheduler;
};

class AppModelCoreTest : public QObject {
    Q_OBJECT
private slots:
    void quittingWithUnsavedTextAsksFirst() {
        TemporaryHome home;
        const QTemporaryDir& dir = home.dir;
        QSettings& defaults = home.defaults;
        FakeScheduler& scheduler = home.scheduler;
        AppModel model(defaults, std::make_shared<ClientCoreStarter>(), scheduler);
        QFile file(dir.filePath("a.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# A\n");
        file.close();

        // The counter below is connected later, so this approval and the next are not in its
        // counts.
        QVERIFY(model.requestQuit());
        model.open({QUrl::fromLocalFile(file.fileName())});
        QVERIFY(model.runtime() && model.workspace());
        QVERIFY(model.requestQuit());

        const auto tab = model.workspace()->documents().activeTab();
        // The text "# A\n" is 4 characters long, so 4, 4 is an empty range at its end: the edit
        // inserts and replaces nothing.
        tab->document()->applyEdit(4, 4, "more\n");
        tab->syncAfterEdit();
        int approvals = 0;
        connect(&model, &AppModel::quitApproved, &model, [&] { ++approvals; });
        // Unsaved text turns the request into a question: it returns false and the approval is
        // held back.
        QVERIFY(!model.requestQuit());
        QVERIFY(model.workspace()->prompts().pendingClose());
        QCOMPARE(approvals, 0);

        // Answering true saves the file and gives the held approval, with no second request
        // needed.
        model.workspace()->documents().resolvePendingClose(true);
        QCOMPARE(approvals, 1);
        // With the text saved, a new request is approved at once and signals again, hence 2.
        QVERIFY(model.requestQuit());
        QCOMPARE(approvals, 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "# A\nmore\n");

        model.shutdown();
        QVERIFY(!model.runtime());
    }

    // Two models run one after the other over the same home and settings, as two starts of the
    // application would.
    void anEndBySignalKeepsUnsavedTextForTheNextStartToOffer() {
        TemporaryHome home;
        const QTemporaryDir& dir = home.dir;
        QSettings& defaults = home.defaults;
        FakeScheduler& scheduler = home.scheduler;
        const QString path = QDir(dir.path()).canonicalPath() + "/a.md";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# A\n");
        file.close();
        {
            // The block destroys the first model before the second one opens the same store.
            AppModel model(defaults, std::make_shared<ClientCoreStarter>(), scheduler);
            model.open({QUrl::fromLocalFile(path)});
            const auto tab = model.workspace()->documents().activeTab();
            tab->document()->applyEdit(4, 4, "more\n");
            tab->syncAfterEdit();
            // Keeping comes before the shutdown, which takes the runtime away.
            model.keepForNextStart();
            model.shutdown();
        }
        AppModel model(defaults, std::make_shared<ClientCoreStarter>(), scheduler);
        model.start();
        const auto& documents = model.workspace()->documents();
        QCOMPARE(documents.tabs().size(), 1); // the session came back
        // The tab returns with the file's own text; the kept text is only offered, through the
        // notice.
        QVERIFY(!documents.activeTab()->isDirty());
        const auto& notice = model.workspace()->prompts().lastNotice();
        QVERIFY(notice);
        QVERIFY2(notice->message.startsWith("Recovered unsaved changes to “a.md”, kept "),
                 qPrintable(notice->message));
        // Copied out because lastNotice() gives a reference into the prompts, and the notice could
        // be replaced while its action runs.
        const auto restore = notice->action;
        restore();
        // The text goes back into the tab already open, not into a second one.
        QCOMPARE(documents.tabs().size(), 1);
        QVERIFY(documents.activeTab()->isDirty());
        QCOMPARE(documents.activeTab()->document()->text(), "# A\nmore\n");
        // Restoring leaves the file alone: the text is unsaved again until the user saves it.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "# A\n");
        model.shutdown();
    }
};

QTEST_GUILESS_MAIN(AppModelCoreTest)
#include "app_model_core_test.moc"
