// The start view: its texts, the two panels, Return, and the recent files.
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "workspace/EmptyStateView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quillet::app;

namespace {

struct EmptyStateFixture {
    WorkspaceHarness h;
    ScriptedFilePanels panels;
    // Last, because it is built on the workspace, the recent files and the panels above and must
    // go before them.
    EmptyStateView view{h.workspace, h.recents, panels};

    EmptyStateFixture() {
        view.resize(800, 900);
        view.show();
    }
    // The texts of the recent rows from top to bottom, so tests can check order as well as
    // content.
    QStringList rowTexts() const {
        QStringList texts;
        for (PlainButton* row : view.recentRows()) {
            texts << row->text();
        }
        return texts;
    }
};

} // namespace

class EmptyStateViewTest : public QObject {
    Q_OBJECT
private slots:
    void texts() {
        EmptyStateFixture f;
        QStringList labels;
        // Looks through the labels at any depth, so the texts may move within the layout without
        // breaking the test.
        for (QLabel* label : f.view.findChildren<QLabel*>()) {
            labels << label->text();
        }
        QVERIFY(labels.contains("Quillet"));
        QVERIFY(labels.contains("Open a Markdown file to start writing."));
        QCOMPARE(f.view.openFileButton()->text(), QString("Open File…"));
        QVERIFY(f.view.openFileButton()->isDefault());
        QCOMPARE(f.view.openFolderButton()->text(), QString("Open Folder…"));
        // No recent files: no header, no list.
        QVERIFY(f.view.recentList()->isHidden());
    }

    void openFileThroughThePanelAndReturn() {
        EmptyStateFixture f;
        f.h.preferences.setExperimentalFormatsEnabled(true);
        // One answer for each request, in order: the click gets the cancel, and Return gets the
        // file.
        f.panels.answers = {std::nullopt, QUrl::fromLocalFile(f.h.file("a.md"))};
        f.view.openFileButton()->click(); // cancelled
        QVERIFY(f.h.workspace.isEmpty());
        f.view.activateWindow();
        // focusWidget() is null until the window is active, so the key would otherwise have no
        // target.
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        f.view.setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The cancelled request counts too, so index 1 is the one Return made.
        QCOMPARE(f.panels.requests.size(), 2);
        // Follows the preference switched on at the start of the test.
        QVERIFY(f.panels.requests[1].includeExperimental);
        QCOMPARE(f.h.workspace.documents().tabs().size(), 1);
    }

    void openFolder() {
        EmptyStateFixture f;
        f.panels.answers = {QUrl::fromLocalFile(f.h.folder)};
        f.view.openFolderButton()->click();
        QCOMPARE(f.panels.requests[0].panel, ScriptedFilePanels::Panel::openFolder);
        // A folder alone ends the empty state, even though no tab is open.
        QVERIFY(!f.h.workspace.isEmpty());
        QVERIFY(f.h.workspace.documents().tabs().isEmpty());
    }

    void recentRows() {
        EmptyStateFixture f;
        QList<QUrl> urls;
        for (int i = 0; i < 20; ++i) {
            urls << QUrl::fromLocalFile(f.h.file(QStringLiteral("n%1.md").arg(i)));
        }
        f.h.recents.setUrls(urls);
        QVERIFY(!f.view.recentList()->isHidden());
        // All 20 rows are listed, in the order of the recent files and not sorted by name: n19
        // comes last, after n2 to n9.
        QCOMPARE(f.view.recentRows().size(), 20);
        QCOMPARE(f.rowTexts().first(), QString("n0.md"));
        QCOMPARE(f.rowTexts().last(), QString("n19.md"));

        // Same names in two folders: two rows, each opening its own file.
        const QUrl one = QUrl::fromLocalFile(f.h.file("one/same.md"));
        const QUrl two = QUrl::fromLocalFile(f.h.file("two/same.md"));
        f.h.recents.setUrls({one, two});
        QCOMPARE(f.rowTexts(), (QStringList{"same.md", "same.md"}));
        // The rows read the same, so only the opened address tells whether the second row kept its
        // own file.
        f.view.recentRows()[1]->click();
        QCOMPARE(f.h.workspace.documents().activeTab()->url(), two);
    }

    void missingRecentFileLeavesItsRow() {
        EmptyStateFixture f;
        const QUrl gone = QUrl::fromLocalFile(f.h.path("gone.md"));
        const QUrl kept = QUrl::fromLocalFile(f.h.file("kept.md"));
        f.h.recents.setUrls({gone, kept});
        // Opening fails here, so no tab appears, the entry for gone.md drops out of the list, and
        // a notice tells the user.
        f.view.recentRows()[0]->click();
        QVERIFY(f.h.workspace.documents().tabs().isEmpty());
        QCOMPARE(f.rowTexts(), (QStringList{"kept.md"}));
        QVERIFY(f.h.workspace.prompts().lastNotice());
    }
};

QTEST_MAIN(EmptyStateViewTest)
#include "empty_state_view_test.moc"
