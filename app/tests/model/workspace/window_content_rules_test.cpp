/*
 * Checks the functions that work out a window's visible parts, the titles of its questions and its
 * saved layout from the workspace's state. The first test takes one workspace from empty, through
 * an open folder, to an open document with a notice. The second feeds rows of tab and change
 * counts to the title function, and the last hooks one workspace up under three names in turn. In
 * the first and last tests the order of steps matters, because each comparison builds on the state
 * the steps before it left.
 */
#include "WorkspaceHarness.h"
#include "workspace/WindowContentRules.h"

#include <QTest>

using namespace quillet::app;

namespace {

// The arguments are bare booleans in the order strip, start view, notice bar, status bar, so
// shown(true, false, false, false) expects the tab strip alone.
WindowComposition shown(bool tabStrip, bool startView, bool noticeBar, bool statusBar) {
    return {.tabStrip = tabStrip,
            .startView = startView,
            .noticeBar = noticeBar,
            .statusBar = statusBar};
}

// The local variable hides the function's own name inside the body. Only the message is set here.
WorkspaceNotice notice(const QString& message) {
    WorkspaceNotice notice;
    notice.message = message;
    return notice;
}

} // namespace

class WindowContentRulesTest : public QObject {
    Q_OBJECT
private slots:
    void compositionFollowsTheWorkspace() {
        WorkspaceHarness h;
        // Empty: the start view with the strip, no status bar.
        QCOMPARE(windowComposition(h.workspace, false), shown(true, true, false, false));
        // Passing true as the second argument takes the tab strip away and leaves the start view
        // as it was.
        QCOMPARE(windowComposition(h.workspace, true), shown(false, true, false, false));

        // A folder without a tab: the split layout, still no status bar.
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        QCOMPARE(windowComposition(h.workspace, false), shown(true, false, false, false));

        h.open(QStringLiteral("notes.md"));
        // The notice is set only now, so the comparisons above expect no notice bar and the next
        // one does.
        h.workspace.prompts().setLastNotice(notice(QStringLiteral("Saved elsewhere")));
        QCOMPARE(windowComposition(h.workspace, true), shown(false, false, true, true));
    }

    void closeQuestionTitles_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("one dirty tab") << 1 << 1 << "notes.md"
                                       << "Do you want to save the changes made to “notes.md”?";
        // Only the tabs with unsaved changes count, not every tab closing.
        QTest::newRow("three tabs, one changed")
            << 3 << 1 << "notes.md"
            << "Do you want to save the changes made to “notes.md”?";
        // The name already reads "2 changed documents", yet the title says "2 documents": above
        // one change the title comes from the count and not from the name.
        QTest::newRow("three tabs, two changed")
            << 3 << 2 << "2 changed documents"
            << "Do you want to save the changes made to 2 documents?";
        QTest::newRow("two tabs, two changed")
            << 2 << 2 << "2 changed documents"
            << "Do you want to save the changes made to 2 documents?";
    }
    void closeQuestionTitles() {
        QFETCH(int, tabs);
        QFETCH(int, changed);
        QFETCH(QString, name);
        QFETCH(QString, title);
        PendingClose question;
        question.name = name;
        question.changedCount = changed;
        // The ids belong to no tab; only how many there are varies between the rows.
        for (int i = 0; i < tabs; ++i) {
            question.tabIDs << QUuid::createUuid();
        }
        QCOMPARE(closeQuestionTitle(question), title);
        // Without a pending question the title is an empty string.
        QCOMPARE(closeQuestionTitle(std::nullopt), QString());
        QCOMPARE(createLinkQuestionTitle(PendingCreateLink{QUuid::createUuid(), "notes/new.md"}),
                 QStringLiteral("Create “notes/new.md”?"));
    }

    void hookUpNamesTheWindowAndRestoresItsLayoutOnce() {
        WorkspaceHarness h;
        // The two stored layouts differ in ratios and in the sidebar flag, so the checks can tell
        // which one was loaded.
        h.stateStore.save({.splitRatio = {0.5, 0.25, 0.25}, .sidebarVisible = false},
                          QStringLiteral("QuilletMain"));
        h.stateStore.save({.splitRatio = {0.25, 0.5, 0.25}, .sidebarVisible = true},
                          QStringLiteral("Second"));

        // An unnamed window becomes "QuilletMain", whose layout loads.
        const WindowHookUp first = hookUpWindow(h.workspace, QString(), false);
        QCOMPARE(first.autosaveName, QStringLiteral("QuilletMain"));
        // The last argument decides the mode: false gives 2 here, true gives 1 in the second call.
        QCOMPARE(first.tabbingMode, 2);
        QCOMPARE(h.workspace.layout().windowKey(), QStringLiteral("QuilletMain"));
        QCOMPARE(h.workspace.layout().splitRatio(), (QList<double>{0.5, 0.25, 0.25}));
        QVERIFY(!h.workspace.layout().sidebarVisible());

        // The same key again loads nothing: the window's own changes stay.
        h.workspace.layout().setSplitRatio({0.5, 0.5, 0.0});
        QCOMPARE(hookUpWindow(h.workspace, QStringLiteral("QuilletMain"), true).tabbingMode, 1);
        QCOMPARE(h.workspace.layout().splitRatio(), (QList<double>{0.5, 0.5, 0.0}));

        // A window already named keeps its name as the key.
        QCOMPARE(hookUpWindow(h.workspace, QStringLiteral("Second"), false).autosaveName,
                 QStringLiteral("Second"));
        QCOMPARE(h.workspace.layout().windowKey(), QStringLiteral("Second"));
        QCOMPARE(h.workspace.layout().splitRatio(), (QList<double>{0.25, 0.5, 0.25}));
    }
};

QTEST_MAIN(WindowContentRulesTest)
#include "window_content_rules_test.moc"
