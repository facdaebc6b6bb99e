// The workspace's tabs, view modes, layout, sidebar, folds and settings.
#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "index/WorkspaceIndexing.h"
#include "workspace/VisiblePanes.h"

#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiTocItem;
using quillet::app::FakeIndexProvider;
using quillet::app::OverlayPresentation;
using quillet::app::ScrollSyncRequest;
using quillet::app::SidebarMode;
using quillet::app::SidebarTab;
using quillet::app::ViewMode;
using quillet::app::visiblePanes;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;
using quillet::app::WorkspaceIndexing;
using quillet::app::WorkspacePrompts;

namespace {

// Opens a.md, b.md, c.md, ... and leaves the last one active.
QList<Workspace::TabPointer> openTabs(WorkspaceHarness& h, int count) {
    // The returned list keeps the opening order, so a test can still reach a.md as tabs[0] after
    // tabs have been moved or closed.
    QList<Workspace::TabPointer> tabs;
    for (int i = 0; i < count; ++i) {
        // The index is added to the letter a, so 0 gives a.md and 2 gives c.md. A count above 26
        // would run past z into other characters.
        tabs.append(h.open(QString(QChar(u'a' + i)) + QStringLiteral(".md")));
    }
    return tabs;
}

// Gives bare file names in the current tab order, so that order checks don't depend on the folder
// the harness uses.
QStringList tabNames(const Workspace& workspace) {
    QStringList names;
    for (const auto& tab : workspace.documents().tabs()) {
        names.append(QFileInfo(tab->filePath()).fileName());
    }
    return names;
}

// Builds one outline entry whose section spans ten units from its offset: heading(20, 2) covers 20
// to 30. The level is 1 even for a nested entry, so the nesting comes from the children alone. The
// block id is the value the fold tests later find in foldedHeadings().
FfiTocItem heading(std::uint64_t offset, std::uint64_t blockId,
                   std::vector<FfiTocItem> children = {}) {
    return FfiTocItem{.level = 1,
                      .text = "H",
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = offset + 10,
                      .blockId = blockId,
                      .children = std::move(children)};
}

// Looks for the key of the window "main", the window key a new workspace starts with. It tells
// whether a layout was written at all, which loading the layout and comparing values would not
// show.
bool layoutStored(const WorkspaceHarness& h) {
    return h.settings.contains(quillet::app::WindowStateStore::key(QStringLiteral("main")));
}

} // namespace

// Qt Test calls the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. The tests build their own harness, so no tabs, settings or stored state
// pass from one to the next. Many take the session write count first and compare it afterwards,
// because an unwanted or missing save would not show in the workspace's own state.
class WorkspaceTest : public QObject {
    Q_OBJECT
private slots:
    void aNewWorkspaceIsEmpty() {
        WorkspaceHarness h;
        const Workspace& w = h.workspace;
        QVERIFY(w.documents().tabs().isEmpty());
        // The index is 0 both with no tabs and with the first tab active, so it can't tell the two
        // apart; the null active tab does.
        QCOMPARE(w.documents().activeIndex(), 0);
        QVERIFY(!w.documents().activeTab());
        QCOMPARE(w.layout().sidebarTab(), SidebarTab::toc);
        QVERIFY(w.layout().sidebarVisible());
        QCOMPARE(w.layout().splitRatio(), QList<double>({0.2, 0.4, 0.4}));
        QCOMPARE(w.layout().windowKey(), QString("main"));
        QCOMPARE(w.prompts().overlay(), OverlayPresentation::none);
        QVERIFY(w.isEmpty());
        QCOMPARE(w.currentViewMode(), ViewMode::split);

        // A folder without any open tab is enough to end the empty state, and it changes the view
        // mode reported without a tab from split to editor.
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        QVERIFY(!w.isEmpty());
        QCOMPARE(w.currentViewMode(), ViewMode::editor);
    }

    void selectingAndCyclingTabs() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 3);
        Workspace& w = h.workspace;
        QCOMPARE(w.documents().activeIndex(), 2);
        // Opening the tabs may already have written the session, so the checks below count from
        // here.
        qsizetype writes = h.sessionWrites();

        // The last of three tabs is active, so next wraps from 2 to 0, and previous then wraps
        // from 0 back to 2.
        w.documents().nextTab();
        QCOMPARE(w.documents().activeIndex(), 0);
        w.documents().previousTab();
        QCOMPARE(w.documents().activeIndex(), 2);
        w.documents().selectTab(tabs[1]->id());
        QCOMPARE(w.documents().activeTab(), tabs[1]);
        // Selecting the active tab by id still writes the session.
        w.documents().selectTab(tabs[1]->id());
        // The four writes are next, previous and the two selections by id.
        QCOMPARE(h.sessionWrites(), writes + 4);
        QCOMPARE(h.sessionStore->stored->activeIndex, 1);

        writes = h.sessionWrites();
        // With three tabs the valid indexes are 0 to 2. An index past the end, a negative one and
        // an unknown id leave the selection alone and write nothing.
        w.documents().selectTab(3);
        w.documents().selectTab(-1);
        w.documents().selectTab(QUuid::createUuid());
        QCOMPARE(w.documents().activeIndex(), 1);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void nextAndPreviousNeedTwoTabs() {
        WorkspaceHarness h;
        openTabs(h, 1);
        // With one tab, wrapping would land on the same tab; the calls must then also skip the
        // session write.
        const qsizetype writes = h.sessionWrites();
        h.workspace.documents().nextTab();
        h.workspace.documents().previousTab();
        QCOMPARE(h.workspace.documents().activeIndex(), 0);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void movingATabKeepsTheActiveDocument_data() {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("activeAfter");
        // The target is the index the tab has after the move: taking a.md from 0 to 2 gives b, c,
        // a. In the second row b.md is active and slides from 1 to 0; in the third, c.md lands in
        // front and pushes the active a.md from 0 to 1.
        QTest::newRow("the active tab to the end")
            << 0 << 0 << 2 << QStringList{"b.md", "c.md", "a.md"} << 2;
        QTest::newRow("another tab past the active one")
            << 1 << 0 << 2 << QStringList{"b.md", "c.md", "a.md"} << 0;
        QTest::newRow("another tab before the active one")
            << 0 << 2 << 0 << QStringList{"c.md", "a.md", "b.md"} << 1;
    }
    void movingATabKeepsTheActiveDocument() {
        QFETCH(int, active);
        QFETCH(int, from);
        QFETCH(int, to);
        WorkspaceHarness h;
        openTabs(h, 3);
        h.workspace.documents().selectTab(active);
        const auto activeTab = h.workspace.documents().activeTab();
        const qsizetype writes = h.sessionWrites();

        h.workspace.documents().moveTab(from, to);
        // QTEST compares with the named column of the current data row, so order and activeAfter
        // need no QFETCH.
        QTEST(tabNames(h.workspace), "order");
        QTEST(h.workspace.documents().activeIndex(), "activeAfter");
        QCOMPARE(h.workspace.documents().activeTab(), activeTab);
        QCOMPARE(h.sessionWrites(), writes + 1);

        // A move onto the same place and a move to index 3 of three tabs are both ignored, so the
        // count stays at the one write of the real move.
        h.workspace.documents().moveTab(1, 1);
        h.workspace.documents().moveTab(0, 3);
        QCOMPARE(h.sessionWrites(), writes + 1);
    }

    void onlyTheVisibleTabKeepsItsPreview() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 3);
        const auto loadAll = [&] {
            for (const auto& tab : tabs) {
                tab->preview().load(0, 10, 1);
            }
        };
        // Reports in opening order, not tab order, so the positions in the lists below stay a, b,
        // c after the move.
        const auto loaded = [&] {
            QList<bool> result;
            for (const auto& tab : tabs) {
                result.append(tab->preview().loadedRange().has_value());
            }
            return result;
        };
        loadAll();
        // Loading in background tabs is allowed; the previews are released when the active tab
        // changes, not when they load.
        QCOMPARE(loaded(), QList<bool>({true, true, true}));
        // Moving tabs releases nothing.
        h.workspace.documents().moveTab(0, 1);
        QCOMPARE(loaded(), QList<bool>({true, true, true}));
        // The active tab goes from c to b, and a loses its preview as well, although it was not
        // the tab being left.
        h.workspace.documents().selectTab(tabs[1]->id());
        QCOMPARE(loaded(), QList<bool>({false, true, false}));

        loadAll();
        h.workspace.documents().nextTab(); // b, a, c: from b to a
        QCOMPARE(loaded(), QList<bool>({true, false, false}));
        loadAll();
        // Closing b, which lies left of the active a, keeps a active yet still releases c. The
        // entry of the closed tab itself is left unchecked.
        h.workspace.documents().closeTab(tabs[1]->id());
        QCOMPARE(loaded()[0], true);
        QCOMPARE(loaded()[2], false);
    }

    void closingTabsRepairsTheActiveIndex() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 4);
        Workspace& w = h.workspace;

        // The active last tab: the new last one becomes active.
        w.documents().closeTab(3);
        QCOMPARE(w.documents().activeTab(), tabs[2]);
        // A tab left of the active one: the same document stays active.
        w.documents().closeTab(0);
        QCOMPARE(w.documents().activeTab(), tabs[2]);
        QCOMPARE(w.documents().activeIndex(), 1);
        // The active tab in the middle: the tab that took its place.
        w.documents().selectTab(0);
        // With b and c left, closing the active b at index 0 lets c move into its place and become
        // active.
        w.documents().closeTab(0);
        QCOMPARE(w.documents().activeTab(), tabs[2]);
        w.documents().closeTab(0);
        QVERIFY(w.documents().tabs().isEmpty());
        // After the last tab closes, the index is 0 again as in a new workspace, and the stored
        // session holds an empty tab list rather than the last tab.
        QCOMPARE(w.documents().activeIndex(), 0);
        QCOMPARE(h.sessionStore->stored->tabs.size(), 0);
    }

    void closingOthersAndToTheRight() {
        WorkspaceHarness h;
        openTabs(h, 4);
        Workspace& w = h.workspace;
        // Index 3 is the last of four tabs and has nothing to its right, and 4 is out of range, so
        // both calls close nothing.
        w.documents().closeTabsToRight(3);
        w.documents().closeTabsToRight(4);
        QCOMPARE(w.documents().tabs().size(), 4);

        // Index 1 itself stays, so a and b remain. This also closes the active d.md.
        w.documents().closeTabsToRight(1);
        QCOMPARE(tabNames(w), QStringList({"a.md", "b.md"}));
        w.documents().closeOtherTabs(1);
        QCOMPARE(tabNames(w), QStringList({"b.md"}));
        // The kept b.md moves from index 1 to 0, and the active index must follow it.
        QCOMPARE(w.documents().activeIndex(), 0);

        const qsizetype writes = h.sessionWrites();
        // Closing the others of a lone tab has no tabs to act on, so it must neither raise a
        // pending close nor write the session.
        QSignalSpy asked(&w.prompts(), &WorkspacePrompts::pendingCloseChanged);
        w.documents().closeOtherTabs(0);
        QCOMPARE(w.documents().tabs().size(), 1);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void viewModes() {
        WorkspaceHarness h;
        const auto tab = openTabs(h, 1).front();
        Workspace& w = h.workspace;
        const qsizetype writes = h.sessionWrites();

        w.documents().toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::preview);
        // Hiding the editor keeps the earlier mode in the tab, and showing it again uses that mode
        // and clears it.
        QCOMPARE(tab->modeBeforeEditorHidden(), std::optional(ViewMode::split));
        w.documents().toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::split);
        QCOMPARE(tab->modeBeforeEditorHidden(), std::nullopt);

        w.documents().setViewMode(ViewMode::preview);
        // Preview was chosen directly here, so there is no remembered mode and toggling falls back
        // to split.
        w.documents().toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::split);

        w.documents().setViewMode(ViewMode::editor);
        w.documents().toggleEditorHidden();
        // The cycle runs editor, split, preview and back to editor. Had the remembered mode
        // survived this step, a later toggle could return to an outdated mode.
        w.documents().cycleViewMode(); // preview -> editor, forgetting the remembered mode
        QCOMPARE(tab->viewMode(), ViewMode::editor);
        QCOMPARE(tab->modeBeforeEditorHidden(), std::nullopt);
        w.documents().cycleViewMode();
        QCOMPARE(tab->viewMode(), ViewMode::split);
        w.documents().cycleViewMode();
        QCOMPARE(tab->viewMode(), ViewMode::preview);
        // Nine calls changed the mode since the count was taken: four toggles, two direct settings
        // and three cycles, with one write for each.
        QCOMPARE(h.sessionWrites(), writes + 9);
        QCOMPARE(h.sessionStore->stored->tabs.front().viewMode, ViewMode::preview);
    }

    void viewModesWithoutATabDoNothing() {
        WorkspaceHarness h;
        h.workspace.documents().setViewMode(ViewMode::editor);
        h.workspace.documents().cycleViewMode();
        h.workspace.documents().toggleEditorHidden();
        h.workspace.documents().foldAll();
        h.workspace.documents().foldSection();
        // The count is compared with 0 itself, so this also shows that creating the workspace
        // writes no session.
        QCOMPARE(h.sessionWrites(), 0);
    }

    void splitRatiosAreNormalised_data() {
        QTest::addColumn<QList<double>>("given");
        QTest::addColumn<QList<double>>("stored");
        // A list of the wrong length or with a sum of zero or less can't be scaled to a total of
        // 1. The result is then 0.2, 0.4, 0.4, which is also what a new workspace has.
        QTest::newRow("two values") << QList<double>{0.5, 0.5} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("zero sum") << QList<double>{0, 0, 0} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("negative sum")
            << QList<double>{-1, 0.5, 0.1} << QList<double>{0.2, 0.4, 0.4};
        // Each value is divided by the sum: 1, 2, 2 over 5 gives the starting ratios, while 1, 1,
        // 2 over 4 gives 0.25, 0.25, 0.5.
        QTest::newRow("scaled") << QList<double>{1, 2, 2} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("new") << QList<double>{1, 1, 2} << QList<double>{0.25, 0.25, 0.5};
    }
    void splitRatiosAreNormalised() {
        QFETCH(QList<double>, given);
        QFETCH(QList<double>, stored);
        WorkspaceHarness h;
        h.workspace.layout().setSplitRatio(given);
        QCOMPARE(h.workspace.layout().splitRatio(), stored);
        // Only a change is saved.
        QCOMPARE(layoutStored(h), stored != QList<double>({0.2, 0.4, 0.4}));
        if (layoutStored(h)) {
            QCOMPARE(h.stateStore.load(QStringLiteral("main")).splitRatio, stored);
        }
    }

    void layoutIsRestoredForTheWindowKey() {
        WorkspaceHarness h;
        // The ratios are saved unscaled on purpose: 2, 1, 1 over 4 must come back as 0.5, 0.25,
        // 0.25.
        h.stateStore.save({{2, 1, 1}, false}, QStringLiteral("other"));
        // The key has to be set before restoring, because the layout is looked up under the
        // current key and nothing was saved under "main".
        h.workspace.layout().setWindowKey(QStringLiteral("other"));
        h.workspace.layout().restoreLayout();
        QCOMPARE(h.workspace.layout().splitRatio(), QList<double>({0.5, 0.25, 0.25}));
        QVERIFY(!h.workspace.layout().sidebarVisible());
    }

    void togglingTheSidebarRemembersItsMode() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setSidebarMode(SidebarMode::rail);

        // One toggle changes three places that must agree: the sidebar setting, the window's
        // visible flag and the stored layout. The mode before hiding is kept so that the second
        // toggle returns to the rail instead of the expanded form.
        w.layout().toggleSidebar();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::hidden);
        QCOMPARE(w.layout().lastSidebarModeBeforeHidden(), SidebarMode::rail);
        QVERIFY(!w.layout().sidebarVisible());
        QVERIFY(!h.stateStore.load(QStringLiteral("main")).sidebarVisible);

        w.layout().toggleSidebar();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::rail);
        QVERIFY(w.layout().sidebarVisible());
        QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
    }

    void searchAndOpeningAFolderBringBackASidebarHiddenByToggle() {
        // Hidden by Toggle Sidebar (its setting), from either form.
        for (const SidebarMode mode : {SidebarMode::expanded, SidebarMode::rail}) {
            for (const bool search : {true, false}) {
                // A fresh harness for each of the four combinations keeps the remembered mode and
                // the stored layout of one from affecting the next.
                WorkspaceHarness h;
                Workspace& w = h.workspace;
                auto indexProvider = std::make_shared<FakeIndexProvider>();
                // Search needs an attached index, so without this the search half would do
                // nothing.
                w.setIndexing(std::make_shared<WorkspaceIndexing>(indexProvider, h.scheduler));
                w.openFolder(QUrl::fromLocalFile(h.folder));
                h.preferences.setSidebarMode(mode);
                w.layout().syncSidebarWithPreferences();
                w.layout().toggleSidebar();
                // Whether the sidebar shows depends on the window's flag and the setting together,
                // so the test asks visiblePanes instead of trusting either one.
                QVERIFY(!visiblePanes(w.layout().sidebarVisible(), ViewMode::split,
                                      h.preferences.sidebarMode())
                             .sidebar);
                // The generation is a counter that rises with a request to focus the search field,
                // so the test compares it with its value before the action.
                const int focusRequests = w.layout().searchFocusGeneration();
                if (search) {
                    w.focusWorkspaceSearch();
                } else {
                    // This is the folder that is already open; opening it again must still bring
                    // the sidebar back.
                    w.openFolder(QUrl::fromLocalFile(h.folder));
                }
                QCOMPARE(h.preferences.sidebarMode(), mode);
                QVERIFY(visiblePanes(w.layout().sidebarVisible(), ViewMode::split,
                                     h.preferences.sidebarMode())
                            .sidebar);
                QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
                QCOMPARE(w.layout().sidebarTab(), search ? SidebarTab::search : SidebarTab::files);
                // Opening the folder shows the files tab without asking for search focus, so the
                // counter rises by one for search and stays put otherwise.
                QCOMPARE(w.layout().searchFocusGeneration(), focusRequests + (search ? 1 : 0));
                // Toggle Sidebar hides it again from there.
                w.layout().toggleSidebar();
                QCOMPARE(h.preferences.sidebarMode(), SidebarMode::hidden);
                QCOMPARE(w.layout().lastSidebarModeBeforeHidden(), mode);
            }
        }
    }

    // Reopening the last session's folder is no Open Folder: a sidebar the
    // user hid (its setting hidden) stays hidden with its setting as the
    // window's own layout has it, so the first Toggle Sidebar shows it.
    void aRestoredFolderLeavesTheSidebarAsTheWindowHadIt() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setSidebarMode(SidebarMode::hidden);
        const QString windowKey = QStringLiteral("QuilletMain");
        // The flag and the setting both say hidden here. The layout is stored under the window's
        // own key, so the first restore below, still under "main", does not find it.
        h.stateStore.save({{0.2, 0.4, 0.4}, false}, windowKey);
        // The stored session has no tabs, active index 0 and just the folder, so restoring it
        // exercises the folder path alone.
        h.sessionStore->stored = SessionSnapshot{{}, 0, h.folder};

        w.layout().restoreLayout();
        w.documents().restoreSession();
        QCOMPARE(w.workspaceRoot(), QUrl::fromLocalFile(h.folder));
        QCOMPARE(w.layout().sidebarTab(), SidebarTab::files);
        // The window's hook-up loads the layout kept under its name.
        w.layout().setWindowKey(windowKey);
        w.layout().restoreLayout();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::hidden);
        QVERIFY(!w.layout().sidebarVisible());

        // No visible mode was in use before this toggle, so the sidebar comes back in its expanded
        // form.
        w.layout().toggleSidebar();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::expanded);
        QVERIFY(w.layout().sidebarVisible());
    }

    void theSidebarFollowsTheSetting() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setSidebarMode(SidebarMode::hidden);
        // The test syncs after each change of the setting, as this call carries the setting over
        // to the window's visible flag.
        w.layout().syncSidebarWithPreferences();
        QVERIFY(!w.layout().sidebarVisible());
        h.preferences.setSidebarMode(SidebarMode::rail);
        w.layout().syncSidebarWithPreferences();
        QVERIFY(w.layout().sidebarVisible());
        // No toggle took place here: syncing to a visible mode also records it as the one to
        // return to after hiding.
        QCOMPARE(w.layout().lastSidebarModeBeforeHidden(), SidebarMode::rail);
    }

    void workspaceSearchNeedsAnAttachedIndex() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        auto indexProvider = std::make_shared<FakeIndexProvider>();
        auto indexing = std::make_shared<WorkspaceIndexing>(indexProvider, h.scheduler);

        // The first call has no indexing at all, and the second, further down, has indexing whose
        // index failed to open. Both must be ignored.
        w.focusWorkspaceSearch();
        w.setIndexing(indexing);
        indexProvider->openFailure = quillet::api::FfiError{quillet::api::FfiError::Io{"no"}};
        w.openFolder(QUrl::fromLocalFile(h.folder));
        // Sets a known tab other than search, so that the check below would notice if the refused
        // request switched tabs.
        w.layout().setSidebarTab(SidebarTab::toc);
        w.focusWorkspaceSearch();
        QCOMPARE(w.layout().searchFocusGeneration(), 0);
        QCOMPARE(w.layout().sidebarTab(), SidebarTab::toc);

        indexProvider->openFailure.reset();
        // Opening the same folder again tries the index once more, so an earlier failure does not
        // rule out search for good.
        w.openFolder(QUrl::fromLocalFile(h.folder));
        // The sidebar is hidden through the setting this time, not by a toggle, and a search
        // request must still show it and store that.
        h.preferences.setSidebarMode(SidebarMode::hidden);
        w.layout().syncSidebarWithPreferences();
        w.focusWorkspaceSearch();
        QCOMPARE(w.layout().searchFocusGeneration(), 1);
        QCOMPARE(w.layout().sidebarTab(), SidebarTab::search);
        QVERIFY(w.layout().sidebarVisible());
        QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
    }

    void folds() {
        WorkspaceHarness h;
        h.file(QStringLiteral("a.md"));
        // The outline is read when the tab opens.
        const auto path = h.path(QStringLiteral("a.md"));
        const auto tab = h.workspace.documents().open(QUrl::fromLocalFile(path));
        Workspace& w = h.workspace;
        // The outline has no headings yet, so folding all leaves the set empty.
        w.documents().foldAll();
        QVERIFY(tab->foldedHeadings().isEmpty());

        // The scripted outline has heading 1 at offset 10 with heading 2 nested at 20, then
        // heading 3 at 40. It must be queued before refreshToc(), which is what reads it into the
        // tab.
        h.document(tab)->tocScript.then({heading(10, 1, {heading(20, 2)}), heading(40, 3)});
        tab->refreshToc();
        w.documents().foldSection(); // the caret above the first heading
        QVERIFY(tab->foldedHeadings().isEmpty());

        // Offset 25 lies in the section of the nested heading, 20 to 30, so heading 2 is folded
        // and its parent is not.
        tab->setCursorOffset(25);
        w.documents().foldSection();
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({2}));
        w.documents().unfoldSection();
        QVERIFY(tab->foldedHeadings().isEmpty());
        w.documents().foldAll();
        // Folding all reaches nested headings too: id 2 is in the set although it is a child of 1.
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1, 2, 3}));
        w.documents().unfoldAll();
        QVERIFY(tab->foldedHeadings().isEmpty());
    }

    void settingsDecideSmartEditingByTheFileKind() {
        WorkspaceHarness h;
        // Experimental formats are on before the tabs open, so the MDX tab starts with smart
        // editing. Its upper-case extension shows that the file kind ignores case.
        h.preferences.setExperimentalFormatsEnabled(true);
        const auto md = h.open(QStringLiteral("a.md"));
        const auto txt = h.open(QStringLiteral("b.txt"));
        const auto mdx = h.open(QStringLiteral("c.MDX"));
        QVERIFY(md->smartEditingEnabled());
        QVERIFY(!txt->smartEditingEnabled());
        QVERIFY(mdx->smartEditingEnabled());

        // The settings are turned round so that Markdown and plain text must swap results, which
        // shows that each follows its own setting.
        h.preferences.setExperimentalFormatsEnabled(false);
        h.preferences.setSmartEditingEnabled(false);
        h.preferences.setSmartEditingForPlainText(true);
        // The tabs are already open, so the changed settings reach them through this call.
        h.workspace.documents().applyPreferences();
        QVERIFY(!md->smartEditingEnabled());
        QVERIFY(txt->smartEditingEnabled());
        // MDX stays off although the plain text setting is on, so that setting alone does not
        // enable it.
        QVERIFY(!mdx->smartEditingEnabled());
    }

    void settingsClearScrollSyncRequestsWhenSyncIsOff() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 2);
        for (const auto& tab : tabs) {
            // Both tabs get a request, including the background tab a.md, to check later that
            // clearing is not limited to the active one.
            tab->setScrollSyncRequest(ScrollSyncRequest{});
        }
        // Applying the settings while scroll sync is still on must keep pending requests;
        // otherwise any settings change would drop them.
        h.workspace.documents().applyPreferences();
        QVERIFY(tabs[0]->scrollSyncRequest());
        h.preferences.setScrollSyncEnabled(false);
        h.workspace.documents().applyPreferences();
        QVERIFY(!tabs[0]->scrollSyncRequest());
        QVERIFY(!tabs[1]->scrollSyncRequest());
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WorkspaceTest)
#include "workspace_test.moc"
