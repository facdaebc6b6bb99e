/*
 * Checks a plain-text diagnostics report from redaction to file. A snapshot of the workspace is
 * rendered together with an environment, and exportReport writes that text to the file picked in a
 * panel. Fixed environment values let whole reports be compared as strings, while a harness, a
 * scripted panel and a log capture show what an export did and how it told the user.
 */
#include "LogCapture.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "commands/DiagnosticsExport.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace quillet::app;
using namespace quillet::app::DiagnosticsExport;

namespace {

// The time carries 789 milliseconds, yet the expected header below ends in 12:34:56Z, so fractions
// of a second are dropped and UTC is written as Z.
const Environment environment{"1.2.0", "Debian GNU/Linux 12 (bookworm)",
                              QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC)};

const QString header = "Quillet diagnostics\n"
                       "===================\n"
                       "App version: 1.2.0\n"
                       "OS: Debian GNU/Linux 12 (bookworm)\n"
                       "Date: 2024-05-01T12:34:56Z\n"
                       "\n";

} // namespace

class DiagnosticsExportTest : public QObject {
    Q_OBJECT
private slots:
    // Equal paths must give equal text and different paths different text, so entries in one
    // report can be matched without showing any folder or file name.
    void hiddenPathsKeepNothingOfThePath() {
        QCOMPARE(redactedPath("/tmp/a.md"), "~/…/15f9566a84264471");
        QCOMPARE(redactedPath("/tmp/a.md"), redactedPath("/tmp/a.md"));
        QVERIFY(redactedPath("/tmp/b.md") != redactedPath("/tmp/a.md"));
    }

    void reportWithoutWorkspace() {
        QCOMPARE(render(std::nullopt, environment), header + "Open tabs: 0 (no workspace)\n");
    }

    void reportOfTabs() {
        // Two tabs, the second active: index 1 is what puts the star before b.md, while a.md gets
        // two spaces.
        Snapshot snapshot{2, 1, std::nullopt, {{"/w/a.md", true, 7}, {"/w/b.md", false, 1}}};
        QCOMPARE(render(snapshot, environment),
                 header + "Open tabs: 2\n\n  " + redactedPath("/w/a.md") +
                     " dirty=true revision=7\n* " + redactedPath("/w/b.md") +
                     " dirty=false revision=1\n");

        snapshot.workspaceRootPath = "/w";
        snapshot.tabs.clear();
        snapshot.tabCount = 0;
        // Index 0 points at no tab here, so an empty list must render without a starred row.
        snapshot.activeIndex = 0;
        QCOMPARE(render(snapshot, environment),
                 header + "Open tabs: 0\nWorkspace root: " + redactedPath("/w") + "\n\n");
    }

    void snapshotOfAWorkspace() {
        // No workspace gives no snapshot at all, which render words differently from a workspace
        // with zero tabs.
        QVERIFY(!DiagnosticsExport::snapshot(nullptr));
        WorkspaceHarness h;
        const auto a = h.open("a.md");
        h.open("b.md");
        // The edit makes a.md dirty and lifts its revision from 1 to 2. The tab opened last, b.md,
        // stays active at index 1.
        h.edit(a);
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));

        const auto taken = DiagnosticsExport::snapshot(&h.workspace);
        QVERIFY(taken);
        QCOMPARE(
            *taken,
            (Snapshot{2, 1, h.folder, {{h.path("a.md"), true, 2}, {h.path("b.md"), false, 1}}}));
        const QString report = render(taken, environment);
        QVERIFY(!report.contains(h.folder));
    }

    void exportWritesTheReport() {
        WorkspaceHarness h;
        h.open("a.md");
        ScriptedFilePanels panels;
        const QString target = h.path("report.txt");
        panels.answers.push_back(QUrl::fromLocalFile(target));
        LogCapture log;

        QVERIFY(exportReport(&h.workspace, panels, environment));

        QCOMPARE(panels.requests.size(), 1);
        QCOMPARE(panels.requests[0].suggestedName, "Quillet-diagnostics.txt");
        QCOMPARE(panels.requests[0].exportType, ExportFileType::plainText);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 render(DiagnosticsExport::snapshot(&h.workspace), environment));
        QCOMPARE(log.lines(u"com.quillet.Quillet.app"),
                 (QList<LogCapture::Line>{
                     {"com.quillet.Quillet.app", QtInfoMsg, "diagnostics exported"}}));
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void cancelAndFailure() {
        WorkspaceHarness h;
        ScriptedFilePanels panels;
        LogCapture log;
        // A cancel returns false just as a failure does; only the absent log line and alert tell
        // them apart.
        QVERIFY(!exportReport(&h.workspace, panels, environment)); // cancelled
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!h.workspace.prompts().errorAlert());

        // The folder "missing" does not exist, so the file cannot be created.
        panels.answers.push_back(QUrl::fromLocalFile(h.path("missing/report.txt")));
        QVERIFY(!exportReport(&h.workspace, panels, environment));
        QVERIFY(h.workspace.prompts().errorAlert());
        QCOMPARE(h.workspace.prompts().errorAlert()->title, "Couldn’t export diagnostics");
        const auto lines = log.lines(u"com.quillet.Quillet.app");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].type, QtCriticalMsg);
        QCOMPARE(lines[0].message,
                 "diagnostics export failed: " + h.workspace.prompts().errorAlert()->message);

        // Without a workspace the failure is only logged.
        panels.answers.push_back(QUrl::fromLocalFile(h.path("missing/report.txt")));
        QVERIFY(!exportReport(nullptr, panels, environment));
        // The capture spans the whole test, so the count includes the earlier failure: 1 + 1 = 2.
        QCOMPARE(log.lines(u"com.quillet.Quillet.app").size(), 2);
    }
};

QTEST_MAIN(DiagnosticsExportTest)
#include "diagnostics_export_test.moc"
