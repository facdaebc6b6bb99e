/*
 * Drives quick open from an attached folder index to an open tab. The host wraps the workspace,
 * the folder is opened to get its index, and the index's answer is scripted before the model
 * refreshes, since refreshing is what asks for it. Submitting then leads back through the host
 * into the workspace's tabs.
 */
#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "commands/QuickOpenModel.h"
#include "index/WorkspaceIndexing.h"
#include "workspace/WorkspaceOverlayHost.h"

#include <QTest>

using namespace quillet::app;

// Quick open over a real workspace: the folder's index, its recent files and
// opening a hit all go through the window's model.
class WorkspaceOverlayHostTest : public QObject {
    Q_OBJECT
private slots:
    void quickOpenOpensTheHitInTheWorkspaceAndCloses() {
        WorkspaceHarness h;
        auto provider = std::make_shared<FakeIndexProvider>();
        h.workspace.setIndexing(std::make_shared<WorkspaceIndexing>(provider, h.scheduler));
        QStringList performed;
        WorkspaceOverlayHost host(h.workspace, h.recents, [&](const MenuCommand& command) {
            performed << menuCommandID(command);
        });
        // Indexing is set up, but no folder is open yet, so the host has no index to offer.
        QVERIFY(!host.folderIndex());

        // Opening old.md is what makes it a recent file; new.md is merely put on disk.
        h.open(QStringLiteral("notes/old.md"));
        h.file(QStringLiteral("notes/new.md"));
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        auto core = provider->indexes.value(h.folder);
        QVERIFY(core);
        core->quickOpenScript.then({{.path = "notes/new.md", .score = 1, .matchRanges = {}}});
        h.workspace.prompts().setOverlay(OverlayPresentation::quickOpen);

        QuickOpenModel quickOpen(host);
        quickOpen.refresh();
        // Recents reach the index relative to the folder, not as absolute paths.
        QCOMPARE(core->quickOpenCalls.at(0).recents, std::vector<std::string>{"notes/old.md"});
        quickOpen.submit();
        QCOMPARE(h.workspace.documents().tabs().size(), 2);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/new.md")));
        QCOMPARE(h.workspace.prompts().overlay(), OverlayPresentation::none);

        // The host passes commands on to the callback it was built with.
        host.performCommand(AppCommandID::bold);
        QCOMPARE(performed, QStringList{"bold"});
    }
};

QTEST_MAIN(WorkspaceOverlayHostTest)
#include "workspace_overlay_host_test.moc"
