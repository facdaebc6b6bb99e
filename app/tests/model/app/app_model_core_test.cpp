// The application model over the real core library: a start that opens the
// core's store in a temporary home, and the quit question that unsaved text
// raises (fakes cannot stand in for the core's documents here).
#include "FakeScheduler.h"
#include "app/AppModel.h"
#include "app/CoreStarter.h"
#include "workspace/Workspace.h"

#include "client/protocols.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillet::app::AppModel;
using quillet::app::ClientCoreStarter;
using quillet::app::FakeScheduler;

class AppModelCoreTest : public QObject {
    Q_OBJECT
private slots:
    void quittingWithUnsavedTextAsksFirst() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("home");
        qputenv("HOME", dir.filePath("home").toUtf8());
        qunsetenv("XDG_DATA_HOME");
        QSettings defaults(dir.filePath("settings.ini"), QSettings::IniFormat);
        FakeScheduler scheduler;
        AppModel model(defaults, std::make_shared<ClientCoreStarter>(), scheduler);
        QFile file(dir.filePath("a.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# A\n");
        file.close();

        QVERIFY(model.requestQuit());
        model.open({QUrl::fromLocalFile(file.fileName())});
        QVERIFY(model.runtime() && model.workspace());
        QVERIFY(model.requestQuit());

        const auto tab = model.workspace()->documents().activeTab();
        tab->document()->applyEdit(4, 4, "more\n");
        tab->syncAfterEdit();
        int approvals = 0;
        connect(&model, &AppModel::quitApproved, [&] { ++approvals; });
        QVERIFY(!model.requestQuit());
        QVERIFY(model.workspace()->prompts().pendingClose());
        QCOMPARE(approvals, 0);

        model.workspace()->documents().resolvePendingClose(true);
        QCOMPARE(approvals, 1);
        QVERIFY(model.requestQuit());
        QCOMPARE(approvals, 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "# A\nmore\n");

        model.shutdown();
        QVERIFY(!model.runtime());
    }
};

QTEST_GUILESS_MAIN(AppModelCoreTest)
#include "app_model_core_test.moc"
