// The workspace's tabs, view modes, layout, sidebar, folds and settings.
#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "index/WorkspaceIndexing.h"

#include <QSignalSpy>
#include <QTest>

using quillet::api::FfiTocItem;
using quillet::app::FakeIndexProvider;
using quillet::app::OverlayPresentation;
using quillet::app::ScrollSyncRequest;
using quillet::app::SidebarMode;
using quillet::app::SidebarTab;
using quillet::app::ViewMode;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;
using quillet::app::WorkspaceIndexing;

namespace {

// Opens a.md, b.md, c.md, ... and leaves the last one active.
QList<Workspace::TabPointer> openTabs(WorkspaceHarness& h, int count) {
    QList<Workspace::TabPointer> tabs;
    for (int i = 0; i < count; ++i) {
        tabs.append(h.open(QString(QChar(u'a' + i)) + QStringLiteral(".md")));
    }
    return tabs;
}

QStringList tabNames(const Workspace& workspace) {
    QStringList names;
    for (const auto& tab : workspace.tabs()) {
        names.append(QFileInfo(tab->filePath()).fileName());
    }
    return names;
}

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

bool layoutStored(const WorkspaceHarness& h) {
    return h.settings.contains(quillet::app::WindowStateStore::key(QStringLiteral("main")));
}

} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT
private slots:
    void aNewWorkspaceIsEmpty() {
        WorkspaceHarness h;
        const Workspace& w = h.workspace;
        QVERIFY(w.tabs().isEmpty());
        QCOMPARE(w.activeIndex(), 0);
        QVERIFY(!w.activeTab());
        QCOMPARE(w.sidebarTab(), SidebarTab::toc);
        QVERIFY(w.sidebarVisible());
        QCOMPARE(w.splitRatio(), QList<double>({0.2, 0.4, 0.4}));
        QCOMPARE(w.windowKey(), QString("main"));
        QCOMPARE(w.overlay(), OverlayPresentation::none);
        QVERIFY(w.isEmpty());
        QCOMPARE(w.currentViewMode(), ViewMode::split);

        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        QVERIFY(!w.isEmpty());
        QCOMPARE(w.currentViewMode(), ViewMode::editor);
    }

    void selectingAndCyclingTabs() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 3);
        Workspace& w = h.workspace;
        QCOMPARE(w.activeIndex(), 2);
        qsizetype writes = h.sessionWrites();

        w.nextTab();
        QCOMPARE(w.activeIndex(), 0);
        w.previousTab();
        QCOMPARE(w.activeIndex(), 2);
        w.selectTab(tabs[1]->id());
        QCOMPARE(w.activeTab(), tabs[1]);
        // Selecting the active tab by id still writes the session.
        w.selectTab(tabs[1]->id());
        QCOMPARE(h.sessionWrites(), writes + 4);
        QCOMPARE(h.sessionStore->stored->activeIndex, 1);

        writes = h.sessionWrites();
        w.selectTab(3);
        w.selectTab(-1);
        w.selectTab(QUuid::createUuid());
        QCOMPARE(w.activeIndex(), 1);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void nextAndPreviousNeedTwoTabs() {
        WorkspaceHarness h;
        openTabs(h, 1);
        const qsizetype writes = h.sessionWrites();
        h.workspace.nextTab();
        h.workspace.previousTab();
        QCOMPARE(h.workspace.activeIndex(), 0);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void movingATabKeepsTheActiveDocument_data() {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("activeAfter");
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
        h.workspace.selectTab(active);
        const auto activeTab = h.workspace.activeTab();
        const qsizetype writes = h.sessionWrites();

        h.workspace.moveTab(from, to);
        QTEST(tabNames(h.workspace), "order");
        QTEST(h.workspace.activeIndex(), "activeAfter");
        QCOMPARE(h.workspace.activeTab(), activeTab);
        QCOMPARE(h.sessionWrites(), writes + 1);

        h.workspace.moveTab(1, 1);
        h.workspace.moveTab(0, 3);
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
        const auto loaded = [&] {
            QList<bool> result;
            for (const auto& tab : tabs) {
                result.append(tab->preview().loadedRange().has_value());
            }
            return result;
        };
        loadAll();
        QCOMPARE(loaded(), QList<bool>({true, true, true}));
        // Moving tabs releases nothing.
        h.workspace.moveTab(0, 1);
        QCOMPARE(loaded(), QList<bool>({true, true, true}));
        h.workspace.selectTab(tabs[1]->id());
        QCOMPARE(loaded(), QList<bool>({false, true, false}));

        loadAll();
        h.workspace.nextTab(); // b, a, c: from b to a
        QCOMPARE(loaded(), QList<bool>({true, false, false}));
        loadAll();
        h.workspace.closeTab(tabs[1]->id());
        QCOMPARE(loaded()[0], true);
        QCOMPARE(loaded()[2], false);
    }

    void closingTabsRepairsTheActiveIndex() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 4);
        Workspace& w = h.workspace;

        // The active last tab: the new last one becomes active.
        w.closeTab(3);
        QCOMPARE(w.activeTab(), tabs[2]);
        // A tab left of the active one: the same document stays active.
        w.closeTab(0);
        QCOMPARE(w.activeTab(), tabs[2]);
        QCOMPARE(w.activeIndex(), 1);
        // The active tab in the middle: the tab that took its place.
        w.selectTab(0);
        w.closeTab(0);
        QCOMPARE(w.activeTab(), tabs[2]);
        w.closeTab(0);
        QVERIFY(w.tabs().isEmpty());
        QCOMPARE(w.activeIndex(), 0);
        QCOMPARE(h.sessionStore->stored->tabs.size(), 0);
    }

    void closingOthersAndToTheRight() {
        WorkspaceHarness h;
        openTabs(h, 4);
        Workspace& w = h.workspace;
        w.closeTabsToRight(3);
        w.closeTabsToRight(4);
        QCOMPARE(w.tabs().size(), 4);

        w.closeTabsToRight(1);
        QCOMPARE(tabNames(w), QStringList({"a.md", "b.md"}));
        w.closeOtherTabs(1);
        QCOMPARE(tabNames(w), QStringList({"b.md"}));
        QCOMPARE(w.activeIndex(), 0);

        const qsizetype writes = h.sessionWrites();
        QSignalSpy asked(&w, &Workspace::pendingCloseChanged);
        w.closeOtherTabs(0);
        QCOMPARE(w.tabs().size(), 1);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(h.sessionWrites(), writes);
    }

    void viewModes() {
        WorkspaceHarness h;
        const auto tab = openTabs(h, 1).front();
        Workspace& w = h.workspace;
        const qsizetype writes = h.sessionWrites();

        w.toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::preview);
        QCOMPARE(tab->modeBeforeEditorHidden(), std::optional(ViewMode::split));
        w.toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::split);
        QCOMPARE(tab->modeBeforeEditorHidden(), std::nullopt);

        w.setViewMode(ViewMode::preview);
        w.toggleEditorHidden();
        QCOMPARE(tab->viewMode(), ViewMode::split);

        w.setViewMode(ViewMode::editor);
        w.toggleEditorHidden();
        w.cycleViewMode(); // preview -> editor, forgetting the remembered mode
        QCOMPARE(tab->viewMode(), ViewMode::editor);
        QCOMPARE(tab->modeBeforeEditorHidden(), std::nullopt);
        w.cycleViewMode();
        QCOMPARE(tab->viewMode(), ViewMode::split);
        w.cycleViewMode();
        QCOMPARE(tab->viewMode(), ViewMode::preview);
        QCOMPARE(h.sessionWrites(), writes + 9);
        QCOMPARE(h.sessionStore->stored->tabs.front().viewMode, ViewMode::preview);
    }

    void viewModesWithoutATabDoNothing() {
        WorkspaceHarness h;
        h.workspace.setViewMode(ViewMode::editor);
        h.workspace.cycleViewMode();
        h.workspace.toggleEditorHidden();
        h.workspace.foldAll();
        h.workspace.foldSection();
        QCOMPARE(h.sessionWrites(), 0);
    }

    void splitRatiosAreNormalised_data() {
        QTest::addColumn<QList<double>>("given");
        QTest::addColumn<QList<double>>("stored");
        QTest::newRow("two values") << QList<double>{0.5, 0.5} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("zero sum") << QList<double>{0, 0, 0} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("negative sum")
            << QList<double>{-1, 0.5, 0.1} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("scaled") << QList<double>{1, 2, 2} << QList<double>{0.2, 0.4, 0.4};
        QTest::newRow("new") << QList<double>{1, 1, 2} << QList<double>{0.25, 0.25, 0.5};
    }
    void splitRatiosAreNormalised() {
        QFETCH(QList<double>, given);
        QFETCH(QList<double>, stored);
        WorkspaceHarness h;
        h.workspace.setSplitRatio(given);
        QCOMPARE(h.workspace.splitRatio(), stored);
        // Only a change is saved.
        QCOMPARE(layoutStored(h), stored != QList<double>({0.2, 0.4, 0.4}));
        if (layoutStored(h)) {
            QCOMPARE(h.stateStore.load(QStringLiteral("main")).splitRatio, stored);
        }
    }

    void layoutIsRestoredForTheWindowKey() {
        WorkspaceHarness h;
        h.stateStore.save({{2, 1, 1}, false}, QStringLiteral("other"));
        h.workspace.setWindowKey(QStringLiteral("other"));
        h.workspace.restoreLayout();
        QCOMPARE(h.workspace.splitRatio(), QList<double>({0.5, 0.25, 0.25}));
        QVERIFY(!h.workspace.sidebarVisible());
    }

    void togglingTheSidebarRemembersItsMode() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setSidebarMode(SidebarMode::rail);

        w.toggleSidebar();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::hidden);
        QCOMPARE(w.lastSidebarModeBeforeHidden(), SidebarMode::rail);
        QVERIFY(!w.sidebarVisible());
        QVERIFY(!h.stateStore.load(QStringLiteral("main")).sidebarVisible);

        w.toggleSidebar();
        QCOMPARE(h.preferences.sidebarMode(), SidebarMode::rail);
        QVERIFY(w.sidebarVisible());
        QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
    }

    void theSidebarFollowsTheSetting() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        h.preferences.setSidebarMode(SidebarMode::hidden);
        w.syncSidebarWithPreferences();
        QVERIFY(!w.sidebarVisible());
        h.preferences.setSidebarMode(SidebarMode::rail);
        w.syncSidebarWithPreferences();
        QVERIFY(w.sidebarVisible());
        QCOMPARE(w.lastSidebarModeBeforeHidden(), SidebarMode::rail);
    }

    void workspaceSearchNeedsAnAttachedIndex() {
        WorkspaceHarness h;
        Workspace& w = h.workspace;
        auto indexProvider = std::make_shared<FakeIndexProvider>();
        auto indexing = std::make_shared<WorkspaceIndexing>(indexProvider, h.scheduler);

        w.focusWorkspaceSearch();
        w.setIndexing(indexing);
        indexProvider->openFailure = quillet::api::FfiError{quillet::api::FfiError::Io{"no"}};
        w.openFolder(QUrl::fromLocalFile(h.folder));
        w.setSidebarTab(SidebarTab::toc);
        w.focusWorkspaceSearch();
        QCOMPARE(w.searchFocusGeneration(), 0);
        QCOMPARE(w.sidebarTab(), SidebarTab::toc);

        indexProvider->openFailure.reset();
        w.openFolder(QUrl::fromLocalFile(h.folder));
        h.preferences.setSidebarMode(SidebarMode::hidden);
        w.syncSidebarWithPreferences();
        w.focusWorkspaceSearch();
        QCOMPARE(w.searchFocusGeneration(), 1);
        QCOMPARE(w.sidebarTab(), SidebarTab::search);
        QVERIFY(w.sidebarVisible());
        QVERIFY(h.stateStore.load(QStringLiteral("main")).sidebarVisible);
    }

    void folds() {
        WorkspaceHarness h;
        h.file(QStringLiteral("a.md"));
        // The outline is read when the tab opens.
        const auto path = h.path(QStringLiteral("a.md"));
        const auto tab = h.workspace.open(QUrl::fromLocalFile(path));
        Workspace& w = h.workspace;
        w.foldAll();
        QVERIFY(tab->foldedHeadings().isEmpty());

        h.document(tab)->tocScript.then(
            {heading(10, 1, {heading(20, 2)}), heading(40, 3)});
        tab->refreshToc();
        w.foldSection(); // the caret above the first heading
        QVERIFY(tab->foldedHeadings().isEmpty());

        tab->setCursorOffset(25);
        w.foldSection();
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({2}));
        w.unfoldSection();
        QVERIFY(tab->foldedHeadings().isEmpty());
        w.foldAll();
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1, 2, 3}));
        w.unfoldAll();
        QVERIFY(tab->foldedHeadings().isEmpty());
    }

    void settingsDecideSmartEditingByTheFileKind() {
        WorkspaceHarness h;
        h.preferences.setExperimentalFormatsEnabled(true);
        const auto md = h.open(QStringLiteral("a.md"));
        const auto txt = h.open(QStringLiteral("b.txt"));
        const auto mdx = h.open(QStringLiteral("c.MDX"));
        QVERIFY(md->smartEditingEnabled());
        QVERIFY(!txt->smartEditingEnabled());
        QVERIFY(mdx->smartEditingEnabled());

        h.preferences.setExperimentalFormatsEnabled(false);
        h.preferences.setSmartEditingEnabled(false);
        h.preferences.setSmartEditingForPlainText(true);
        h.workspace.applyPreferences();
        QVERIFY(!md->smartEditingEnabled());
        QVERIFY(txt->smartEditingEnabled());
        QVERIFY(!mdx->smartEditingEnabled());
    }

    void settingsClearScrollSyncRequestsWhenSyncIsOff() {
        WorkspaceHarness h;
        const auto tabs = openTabs(h, 2);
        for (const auto& tab : tabs) {
            tab->setScrollSyncRequest(ScrollSyncRequest{});
        }
        h.workspace.applyPreferences();
        QVERIFY(tabs[0]->scrollSyncRequest());
        h.preferences.setScrollSyncEnabled(false);
        h.workspace.applyPreferences();
        QVERIFY(!tabs[0]->scrollSyncRequest());
        QVERIFY(!tabs[1]->scrollSyncRequest());
    }
};

QTEST_GUILESS_MAIN(WorkspaceTest)
#include "workspace_test.moc"
