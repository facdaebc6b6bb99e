// The tab strip's buttons, their actions, the drag reorder and the tab menu.
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "workspace/TabStripRules.h"

#include <QMimeData>
#include <QTest>

using namespace quillet::app;

namespace {

// Opens a.md, b.md and so on. The returned list keeps the opening order even after the workspace
// moves its tabs, so tabs[2] stays the tab of c.md wherever it stands in the strip.
QList<Workspace::TabPointer> openLetterTabs(WorkspaceHarness& h, int count) {
    QList<Workspace::TabPointer> tabs;
    for (int i = 0; i < count; ++i) {
        tabs.append(h.open(QString(QChar(u'a' + i)) + QStringLiteral(".md")));
    }
    return tabs;
}

// Reads the strip's order at the time of the call. Tests call it again after a move or a close and
// compare by id, since positions change.
QList<QUuid> ids(const Workspace& workspace) {
    QList<QUuid> result;
    for (const auto& tab : workspace.documents().tabs()) {
        result.append(tab->id());
    }
    return result;
}

struct Expected {
    bool enabled;
    ButtonTint tint;
    QString help;
};

// A failed QCOMPARE returns from this helper and not from the calling test, which goes on to its
// next comparison. Symbol and accessible name are not compared here; labelsAndSymbols() covers
// them.
void compareButton(const TabStripState& state, TabStripButton button, const Expected& expected) {
    const TabStripButtonState shown = tabStripButton(button, state);
    QCOMPARE(shown.enabled, expected.enabled);
    QCOMPARE(shown.tint, expected.tint);
    QCOMPARE(shown.help, expected.help);
}

} // namespace

class TabStripRulesTest : public QObject {
    Q_OBJECT
private slots:
    // One workspace is taken through its states in sequence, so the steps build on each other and
    // their order matters. The state is taken again with TabStripState::of after each change
    // before a button is compared.
    void buttonsFollowTheWorkspace() {
        using enum ButtonTint;
        WorkspaceHarness h;
        h.preferences.setScrollSyncEnabled(true);

        // No tab, no folder: nothing works, and no disabled button looks on.
        TabStripState state = TabStripState::of(h.workspace);
        // The help text says "Hide" because the sidebar counts as shown, yet the tint is secondary
        // instead of accent, since the button is disabled.
        compareButton(state, TabStripButton::sidebar, {false, secondary, "Hide Sidebar"});
        compareButton(state, TabStripButton::editor, {false, secondary, "Hide Editor"});
        compareButton(state, TabStripButton::scrollSync,
                      {false, secondary, "Turn Off Scroll Sync"});
        compareButton(state, TabStripButton::newTab, {false, foreground, "New Tab"});

        // A folder without a tab: editor mode, so no scroll sync.
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        state = TabStripState::of(h.workspace);
        compareButton(state, TabStripButton::sidebar, {true, accent, "Hide Sidebar"});
        compareButton(state, TabStripButton::editor, {false, secondary, "Hide Editor"});
        // The two properties have different sources: the help follows the preference, which is on,
        // while enabling follows the view mode, which shows no preview here.
        compareButton(state, TabStripButton::scrollSync,
                      {false, secondary, "Turn Off Scroll Sync"});
        compareButton(state, TabStripButton::newTab, {true, foreground, "New Tab"});

        // The icon rail counts as a visible sidebar.
        h.preferences.setSidebarMode(SidebarMode::rail);
        compareButton(TabStripState::of(h.workspace), TabStripButton::sidebar,
                      {true, accent, "Hide Sidebar"});
        h.preferences.setSidebarMode(SidebarMode::hidden);
        compareButton(TabStripState::of(h.workspace), TabStripButton::sidebar,
                      {true, secondary, "Show Sidebar"});

        // Preview only.
        h.open(QStringLiteral("a.md"));
        h.workspace.documents().setViewMode(ViewMode::preview);
        h.preferences.setScrollSyncEnabled(false);
        state = TabStripState::of(h.workspace);
        compareButton(state, TabStripButton::editor, {true, secondary, "Show Editor"});
        compareButton(state, TabStripButton::scrollSync, {false, secondary, "Turn On Scroll Sync"});
        // Split mode makes the button usable again. Its tint stays secondary because the
        // preference was switched off above.
        h.workspace.documents().setViewMode(ViewMode::split);
        compareButton(TabStripState::of(h.workspace), TabStripButton::scrollSync,
                      {true, secondary, "Turn On Scroll Sync"});
    }

    void labelsAndSymbols() {
        // A default state has no visible sidebar, hence "Show Sidebar" below, whereas the
        // workspace in the test above starts with "Hide Sidebar".
        const TabStripState state;
        QCOMPARE(tabStripButton(TabStripButton::sidebar, state).symbol, "sidebar.left");
        QCOMPARE(tabStripButton(TabStripButton::editor, state).symbol, "rectangle.split.2x1");
        QCOMPARE(tabStripButton(TabStripButton::scrollSync, state).symbol, "arrow.up.arrow.down");
        QCOMPARE(tabStripButton(TabStripButton::newTab, state).symbol, "plus");
        QCOMPARE(tabStripButton(TabStripButton::sidebar, state).accessibleName, "Show Sidebar");
        QVERIFY(tabStripButton(TabStripButton::newTab, state).accessibleName.isEmpty());
    }

    // Switching off has to clear the pending request of both tabs, not just the active one.
    // Switching on leaves a request alone, which the second half checks by setting one while sync
    // is off.
    void turningScrollSyncOffClearsRequests() {
        WorkspaceHarness h;
        h.preferences.setScrollSyncEnabled(true);
        const auto tabs = openLetterTabs(h, 2);
        for (const auto& tab : tabs) {
            tab->setScrollSyncRequest(ScrollSyncRequest{});
        }
        toggleScrollSync(h.workspace);
        QVERIFY(!h.preferences.scrollSyncEnabled());
        for (const auto& tab : tabs) {
            QVERIFY(!tab->scrollSyncRequest());
        }

        tabs[0]->setScrollSyncRequest(ScrollSyncRequest{});
        toggleScrollSync(h.workspace);
        QVERIFY(h.preferences.scrollSyncEnabled());
        QVERIFY(tabs[0]->scrollSyncRequest());
    }

    void newTabOpensThroughThePanel() {
        WorkspaceHarness h;
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        h.preferences.setExperimentalFormatsEnabled(true);
        ScriptedFilePanels panels;
        // The answers are used in order: the first call gets a file, the second gets nullopt,
        // which stands for a cancelled panel.
        panels.answers = {QUrl::fromLocalFile(h.file(QStringLiteral("note.md"))), std::nullopt};

        performTabStripButton(TabStripButton::newTab, h.workspace, panels);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("note.md")));

        performTabStripButton(TabStripButton::newTab, h.workspace, panels); // cancelled
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        // Two recorded requests show that the second press did ask the panel, so the unchanged tab
        // count comes from the cancel and not from a press that did nothing.
        QCOMPARE(panels.requests.size(), 2);
        QCOMPARE(panels.requests[0].panel, ScriptedFilePanels::Panel::openFile);
        QVERIFY(panels.requests[0].includeExperimental);
    }

    void openFolderThroughThePanel() {
        WorkspaceHarness h;
        ScriptedFilePanels panels;
        panels.answers = {std::nullopt, QUrl::fromLocalFile(h.folder)};
        openFolderFromPanel(h.workspace, panels);
        // A cancelled panel must leave the workspace empty. After the second answer it is no
        // longer empty although it has no tab: an open folder is enough.
        QVERIFY(h.workspace.isEmpty());
        openFolderFromPanel(h.workspace, panels);
        QVERIFY(!h.workspace.isEmpty());
        QVERIFY(h.workspace.documents().tabs().isEmpty());
    }

    void dragMovesLiveAndKeepsTheActiveTab() {
        WorkspaceHarness h;
        const auto tabs = openLetterTabs(h, 5);
        // The active tab is d and the dragged one is c, so the test can tell whether a move
        // changes the selection.
        h.workspace.documents().selectTab(3);
        const QUuid active = tabs[3]->id();
        const QUuid dragged = tabs[2]->id();

        TabDrag drag;
        // start() hands over a QMimeData that the caller must free. The drag remembers the id
        // itself, and the text is the UUID without braces: 32 hex digits and 4 hyphens, 36
        // characters.
        std::unique_ptr<QMimeData> data(drag.start(dragged));
        QCOMPARE(data->text(), dragged.toString(QUuid::WithoutBraces));
        QCOMPARE(data->text().size(), 36);

        // Entering a tab moves the dragged one to that tab's place at once. From a b c d e,
        // entering b gives a c b d e, and entering a then gives c a b d e.
        drag.enter(h.workspace, tabs[1]->id());
        QCOMPARE(ids(h.workspace).indexOf(dragged), 1);
        drag.enter(h.workspace, dragged); // now under the pointer: nothing
        QCOMPARE(ids(h.workspace).indexOf(dragged), 1);
        drag.enter(h.workspace, tabs[0]->id());
        QCOMPARE(ids(h.workspace), (QList<QUuid>{dragged, tabs[0]->id(), tabs[1]->id(),
                                                 tabs[3]->id(), tabs[4]->id()}));
        QCOMPARE(h.workspace.documents().activeTab()->id(), active);

        // The order was already settled by the enter calls. The drop reports success and clears
        // the dragged id, and c stays at index 0.
        QVERIFY(drag.drop());
        QVERIFY(!drag.draggingID());
        QCOMPARE(ids(h.workspace).indexOf(dragged), 0);
        QCOMPARE(h.workspace.documents().activeTab()->id(), active);
    }

    void foreignDropChangesNothing() {
        WorkspaceHarness h;
        const auto tabs = openLetterTabs(h, 3);
        const QList<QUuid> before = ids(h.workspace);
        TabDrag drag;
        // No start() came before, so there is no dragged id and entering a tab has nothing to
        // move. The drop still returns true.
        drag.enter(h.workspace, tabs[0]->id());
        QVERIFY(drag.drop());
        QCOMPARE(ids(h.workspace), before);

        // A dragged tab that closed meanwhile moves nothing either.
        const QUuid gone = QUuid::createUuid();
        // The mime data is not needed here, just the id that start() stores, so it is deleted
        // straight away. A freshly created UUID matches no open tab.
        delete drag.start(gone);
        drag.enter(h.workspace, tabs[0]->id());
        QCOMPARE(ids(h.workspace), before);
        QCOMPARE(drag.draggingID(), gone); // kept until a drop on a tab
    }

    void menuItems() {
        const QList<TabMenuItem> middle = tabMenuItems(1, 3);
        QStringList titles;
        for (const TabMenuItem& item : middle) {
            titles << item.title;
            QVERIFY(item.enabled);
            // One separator is expected, before "Show in Folder"; it parts the closing commands
            // from the other two.
            QCOMPARE(item.startsGroup, item.action == TabMenuAction::reveal);
        }
        QCOMPARE(titles, (QStringList{"Close Tab", "Close Others", "Close Tabs to the Right",
                                      "Show in Folder", "Copy Path"}));
        // The arguments are the tab's index and the tab count, and entry 2 is "Close Tabs to the
        // Right". It is disabled for the last tab, whether that is the third of three or the only
        // one.
        QVERIFY(!tabMenuItems(2, 3)[2].enabled);
        QVERIFY(!tabMenuItems(0, 1)[2].enabled);
        // "Close Others" stays enabled even for a single tab; choosing it then closes nothing, as
        // the next test checks.
        QVERIFY(tabMenuItems(0, 1)[1].enabled);
    }

    void menuClosesTheTabByIdAfterAReorder() {
        WorkspaceHarness h;
        const auto tabs = openLetterTabs(h, 4);
        // The strip was drawn with c at index 2; then c moved to the front.
        const QUuid c = tabs[2]->id();
        h.workspace.documents().moveTab(2, 0);
        // The order is now c a b d, so closing to the right of b removes d alone. By the index b
        // had when the strip was drawn, 1, the call would start from a and close b as well.
        closeFromMenu(TabMenuAction::closeTabsToRight, h.workspace, tabs[1]->id());
        QCOMPARE(ids(h.workspace), (QList<QUuid>{c, tabs[0]->id(), tabs[1]->id()}));
        closeFromMenu(TabMenuAction::closeTab, h.workspace, c);
        QCOMPARE(ids(h.workspace), (QList<QUuid>{tabs[0]->id(), tabs[1]->id()}));
        closeFromMenu(TabMenuAction::closeOthers, h.workspace, tabs[1]->id());
        QCOMPARE(ids(h.workspace), (QList<QUuid>{tabs[1]->id()}));
        closeFromMenu(TabMenuAction::closeOthers, h.workspace, tabs[1]->id()); // only tab
        QCOMPARE(ids(h.workspace), (QList<QUuid>{tabs[1]->id()}));
        // An id that is no longer in the strip is ignored, so a menu that outlives its tab closes
        // nothing else.
        closeFromMenu(TabMenuAction::closeTab, h.workspace, c); // gone already
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    void theRowScrollsOnlyAsFarAsTheActiveTabNeeds_data() {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("expected");
        // A view 300 wide; 4 of room beyond the tab.
        QTest::newRow("in sight") << 100 << 150 << 250 << 100;
        QTest::newRow("cut at the left edge") << 100 << 80 << 180 << 76;
        QTest::newRow("wholly left") << 500 << 10 << 90 << 6;
        QTest::newRow("first tab") << 50 << 2 << 90 << 0;
        // The view covers 100 to 400 and the tab ends at 420. Its right edge plus the 4 of room
        // must fit: 420 + 4 - 300 = 124. On the left side the target is the left edge minus 4, so
        // 80 gives 76, and a tab at 2 gives 0 instead of -2.
        QTest::newRow("cut at the right edge") << 100 << 350 << 420 << 124;
        QTest::newRow("wholly right") << 0 << 900 << 1000 << 704;
        // A tab 400 wide cannot fit into 300. Aligning its right edge would give 604 and hide its
        // beginning, so the left edge wins: 500 - 4 = 496.
        QTest::newRow("wider than the view: its start") << 0 << 500 << 900 << 496;
    }
    void theRowScrollsOnlyAsFarAsTheActiveTabNeeds() {
        QFETCH(int, scroll);
        QFETCH(int, left);
        QFETCH(int, right);
        // QTEST fetches the "expected" column by name and compares it with the result, so that
        // column needs no QFETCH.
        QTEST(scrollRevealingTab(scroll, 300, left, right, 4), "expected");
    }
};

QTEST_MAIN(TabStripRulesTest)
#include "tab_strip_rules_test.moc"
