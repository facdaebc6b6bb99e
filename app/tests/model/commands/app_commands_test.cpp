/*
 * Runs application commands and checks what each does to the workspace, the file panels, the
 * preferences and the window. AppCommands asks a function for the workspace, which may be null
 * before start-up, and calls a second function to start the application when a command needs a
 * panel. The origin of a run matters: from the overlay, the command also takes the overlay off,
 * while a run without an origin leaves it alone unless the command sets one itself. Workspace
 * effects are read from the harness, and calls to the window and the panels from recording fakes.
 */
#include "RecordingWindowActions.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "commands/AppCommands.h"

#include <QTest>

using namespace quillet::app;

// Lets a command id be a column type in the test table.
Q_DECLARE_METATYPE(AppCommandID)

namespace {

// A window's dispatcher over a workspace, fake panels and recorded actions.
struct Fixture {
    // The dispatcher below is built from the harness, the panels and the actions, so they come
    // first; being last, it is also destroyed before them.
    WorkspaceHarness h;
    ScriptedFilePanels panels;
    RecordingWindowActions actions;
    // The workspace function captures this fixture's address, so a fixture must stay where it was
    // built. That is why the tests bind references to its members. The start function is empty
    // because the workspace is there from the outset.
    AppCommands commands{[this] { return &h.workspace; }, [] {}, panels, h.preferences, actions};
};

} // namespace

class AppCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void commandsForTheWindow_data() {
        QTest::addColumn<AppCommandID>("command");
        QTest::addColumn<QStringList>("expected");
        using enum AppCommandID;
        // The expected text is what the recording fake writes, or the "panel" text the test makes
        // below. Two pairs deserve a look: open and newTab ask for the same panel, and exportPDF
        // goes to the window as a print.
        const QList<std::pair<AppCommandID, QString>> rows{
            {open, "panel openFile"},
            {newTab, "panel openFile"},
            {openFolder, "panel openFolder"},
            {closeWindow, "closeWindow"},
            {find, "finder 1"},
            {findNext, "finder 2"},
            {findPrevious, "finder 3"},
            {useSelectionForFind, "finder 7"},
            {bold, "editor 0"},
            {italic, "editor 1"},
            {link, "editor 2"},
            {toggleTask, "editor 3"},
            {alignTable, "editor 4"},
            {pastePlain, "editor 5"},
            {exportHTML, "exportHTML a.md"},
            {exportPDF, "print a.md"},
            {exportDiagnostics, "diagnostics"},
        };
        for (const auto& [command, call] : rows) {
            QTest::newRow(qPrintable(rawValue(command))) << command << QStringList{call};
        }
    }
    void commandsForTheWindow() {
        QFETCH(AppCommandID, command);
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        h.open("a.md");
        commands.run(command, AppCommands::Origin::overlay);
        // Window calls and panel requests are joined in one list, so a command that does its own
        // work and something else besides fails its row.
        QStringList calls = actions.calls;
        for (const ScriptedFilePanels::Request& request : panels.requests) {
            calls << (request.panel == ScriptedFilePanels::Panel::openFile ? "panel openFile"
                                                                           : "panel openFolder");
        }
        // Compares with the column of that name directly, without fetching it first.
        QTEST(calls, "expected");
    }

    void switchingCommandsReportTheirState() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        using enum AppCommandID;
        // Gives the states in a fixed order: scroll sync, editor, split, preview. Taking the value
        // demands that each of these four commands has a state at all.
        const auto states = [&] {
            QStringList out;
            for (const AppCommandID command :
                 {toggleScrollSync, editorOnly, splitView, previewOnly}) {
                out << (commands.checkedState(command).value() ? "on" : "off");
            }
            return out;
        };
        // No tab: no mode is the current one.
        QCOMPARE(states(), (QStringList{"on", "off", "off", "off"}));
        h.open("a.md");
        commands.run(previewOnly);
        commands.run(toggleScrollSync);
        QCOMPARE(states(), (QStringList{"off", "off", "off", "on"}));
        // Cycling from preview wraps round to the editor, so "on" moves from the last place to the
        // second, while scroll sync stays off.
        commands.run(cycleViewMode);
        QCOMPARE(states(), (QStringList{"off", "on", "off", "off"}));
        // Commands that switch nothing have no state.
        QVERIFY(!commands.checkedState(save));
        QVERIFY(!commands.checkedState(cycleViewMode));
    }

    void commandsOnTheWorkspace() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        const auto a = h.open("a.md");
        const auto b = h.open("b.md");
        const auto c = h.open("c.md");

        // Opening a document makes it the active tab, so the third, index 2, is active here and
        // the previous one is index 1.
        commands.run(AppCommandID::previousTab, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.documents().activeIndex(), 1);
        commands.run(AppCommandID::nextTab, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.documents().activeIndex(), 2);

        // The tab switches above ended on c, so save applies to it; the edit makes it dirty first.
        h.edit(c);
        commands.run(AppCommandID::save, AppCommands::Origin::overlay);
        QCOMPARE(h.document(c)->saveCalls.size(), 1u);
        QVERIFY(!c->isDirty());

        commands.run(AppCommandID::previewOnly, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.currentViewMode(), ViewMode::preview);
        // Each mode command starts from a different mode, so each check sees a real change:
        // preview, then editor by cycling, then split, then editor again.
        commands.run(AppCommandID::cycleViewMode, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.currentViewMode(), ViewMode::editor);
        commands.run(AppCommandID::splitView, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.currentViewMode(), ViewMode::split);
        commands.run(AppCommandID::editorOnly, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.currentViewMode(), ViewMode::editor);

        // The starting value is read and not assumed, so the test holds whatever the default is.
        const bool sidebar = h.workspace.layout().sidebarVisible();
        commands.run(AppCommandID::toggleSidebar, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.layout().sidebarVisible(), !sidebar);

        const bool smart = c->smartEditingEnabled();
        commands.run(AppCommandID::toggleSmartEditingForFile, AppCommands::Origin::overlay);
        QCOMPARE(c->smartEditingEnabled(), !smart);
        // The setting belongs to one file: c was toggled and a keeps its value.
        QCOMPARE(a->smartEditingEnabled(), smart);

        // With b selected, index 1 of a, b and c, closing to the right removes c, closing the
        // others removes a, and closing the tab leaves none.
        h.workspace.documents().selectTab(1);
        commands.run(AppCommandID::closeTabsToRight, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.documents().tabs(), (QList<Workspace::TabPointer>{a, b}));
        commands.run(AppCommandID::closeOthers, AppCommands::Origin::overlay);
        QCOMPARE(h.workspace.documents().tabs(), (QList<Workspace::TabPointer>{b}));
        commands.run(AppCommandID::closeTab, AppCommands::Origin::overlay);
        QVERIFY(h.workspace.documents().tabs().isEmpty());
        // All of the above is done on the workspace; none of it may reach the window.
        QVERIFY(actions.calls.isEmpty());
    }

    void saveAllCancelsAPendingAutosaveEvenWithNothingDirty() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        h.preferences.setAutosaveEnabled(true);
        const auto a = h.open("a.md");
        h.workspace.documents().scheduleAutosave();
        // Makes sure an autosave really is waiting, or the check after saveAll would pass without
        // proving anything.
        QVERIFY(h.workspace.documents().isAutosavePending());
        commands.run(AppCommandID::saveAll, AppCommands::Origin::overlay);
        QVERIFY(!h.workspace.documents().isAutosavePending());
        // The document was never edited, so the autosave is cancelled without a save taking its
        // place.
        QCOMPARE(h.document(a)->saveCalls.size(), 0u);
    }

    void scrollSyncToggles() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        const auto a = h.open("a.md");
        const auto b = h.open("b.md");
        const bool initial = h.preferences.scrollSyncEnabled();
        // The steps below rely on scroll sync being on at first, so that the first toggle turns it
        // off.
        QVERIFY(initial);
        // Both tabs get a waiting request, because turning scroll sync off has to clear it in
        // background tabs too, not just in the active one.
        a->setScrollSyncRequest(ScrollSyncRequest{});
        b->setScrollSyncRequest(ScrollSyncRequest{});

        commands.run(AppCommandID::toggleScrollSync, AppCommands::Origin::overlay);
        QCOMPARE(h.preferences.scrollSyncEnabled(), false);
        QVERIFY(!a->scrollSyncRequest());
        QVERIFY(!b->scrollSyncRequest());
        commands.run(AppCommandID::toggleScrollSync, AppCommands::Origin::overlay);
        QCOMPARE(h.preferences.scrollSyncEnabled(), initial);
    }

    void withoutTabsNothingHappensButThePaletteCloses() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        using enum AppCommandID;
        // These commands act on a tab, and here there is none: they must do nothing and raise no
        // error, yet still close the palette.
        for (const AppCommandID command : {save, closeTab, closeOthers, closeTabsToRight,
                                           exportHTML, exportPDF, toggleSmartEditingForFile}) {
            // The previous turn closed the palette, so it is opened again for each command.
            h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
            commands.run(command, AppCommands::Origin::overlay);
            QCOMPARE(h.workspace.prompts().overlay(), OverlayPresentation::none);
        }
        QVERIFY(actions.calls.isEmpty());
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void theOverlayClosesAfterEveryOtherCommand() {
        for (const AppCommandID command : allAppCommands()) {
            // Commands such as closeTab or toggleSidebar change the workspace, so each one gets a
            // fixture of its own.
            Fixture f;
            auto& [h, panels, actions, commands] = f;
            h.open("a.md");
            h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
            commands.run(command, AppCommands::Origin::overlay);
            // Two commands end with an overlay of their own: quickOpen replaces the palette, and
            // commandPalette leaves it showing. After any other command there is none.
            const OverlayPresentation expected =
                command == AppCommandID::quickOpen        ? OverlayPresentation::quickOpen
                : command == AppCommandID::commandPalette ? OverlayPresentation::commandPalette
                                                          : OverlayPresentation::none;
            // The loop covers many commands, so the message names the one that failed.
            QVERIFY2(h.workspace.prompts().overlay() == expected, qPrintable(rawValue(command)));
        }
    }

    // Taking the overlay off hands the keyboard back, so the window is
    // asked only once it is off.
    void overlayCommandsRunOnceTheOverlayIsOff() {
        using enum AppCommandID;
        // Two editor commands, one finder command and one export stand for the calls that go to
        // the window.
        for (const AppCommandID command : {bold, pastePlain, find, exportHTML}) {
            Fixture f;
            auto& [h, panels, actions, commands] = f;
            h.open("a.md");
            h.workspace.prompts().setOverlay(OverlayPresentation::commandPalette);
            // Connected after the palette was opened, so that opening is not logged. Overlay
            // changes go into the same list as the window's calls, which makes their order
            // visible.
            QObject::connect(&h.workspace.prompts(), &WorkspacePrompts::overlayChanged, [&] {
                actions.calls
                    << QStringLiteral("overlay %1").arg(int(h.workspace.prompts().overlay()));
            });
            commands.run(command, AppCommands::Origin::overlay);
            // Exactly two entries are allowed, the overlay going off and then the window's call. A
            // call made too early would come first and fail the check.
            QVERIFY2(actions.calls.size() == 2 &&
                         actions.calls.first() ==
                             QStringLiteral("overlay %1").arg(int(OverlayPresentation::none)),
                     qPrintable(actions.calls.join(", ")));
        }
    }

    // The menu bar's side: the effect without closing the overlay, the open
    // panels before start-up, the fixed items.
    void menuItemsBeforeStartUp() {
        // The harness has a workspace, but the commands see only the pointer below, which stays
        // null until the test sets it.
        WorkspaceHarness h;
        Workspace* workspace = nullptr;
        int starts = 0;
        ScriptedFilePanels panels;
        RecordingWindowActions actions;
        h.preferences.setExperimentalFormatsEnabled(true);
        // Both functions capture by reference, so a later change of the pointer is seen by the
        // same dispatcher. The start function only counts and provides no workspace.
        AppCommands commands([&] { return workspace; }, [&] { ++starts; }, panels, h.preferences,
                             actions);

        // Queues the answer for the next panel. With no workspace to open it in, the chosen file
        // leads to no tab, as the empty tab list below confirms.
        panels.answers.push_back(QUrl::fromLocalFile(h.file("a.md")));
        commands.run(AppCommandID::open);
        QCOMPARE(starts, 1);
        QCOMPARE(panels.requests.size(), 1);
        // The preference turned on above has to reach the panel even before start-up.
        QCOMPARE(panels.requests[0].includeExperimental, true);
        // The three panel commands are left out because they would add to the count of starts and
        // to the panel requests.
        for (const AppCommandID command : allAppCommands()) {
            if (command != AppCommandID::open && command != AppCommandID::newTab &&
                command != AppCommandID::openFolder) {
                commands.run(command);
            }
        }
        // The fixed items must also cope with a null workspace.
        commands.print();
        commands.selectTab(0);
        commands.toggleFocusMode();
        // Only these two commands reach the window without a workspace; they are logged in the
        // order in which allAppCommands lists them.
        QCOMPARE(actions.calls, (QStringList{"closeWindow", "diagnostics"}));
        QVERIFY(h.workspace.documents().tabs().isEmpty());

        // From here on the application counts as started, and the same commands open what the
        // panels answer.
        workspace = &h.workspace;
        panels.answers.push_back(QUrl::fromLocalFile(h.file("a.md")));
        commands.run(AppCommandID::newTab);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        panels.answers.push_back(QUrl::fromLocalFile(h.folder));
        commands.run(AppCommandID::openFolder);
        QVERIFY(h.workspace.workspaceRoot());
        // One start each for open, newTab and openFolder, the last two with a workspace already
        // present. The other commands added none.
        QCOMPARE(starts, 3);
    }

    void menuItemsWithAWorkspace() {
        Fixture f;
        auto& [h, panels, actions, commands] = f;
        // With no tab there is nothing to print, so the window is not asked.
        commands.print();
        QVERIFY(actions.calls.isEmpty());

        const auto a = h.open("a.md");
        h.open("b.md");
        h.open("c.md");
        // Index 4 lies beyond the three tabs, so the active one stays at 2, where opening c.md
        // left it.
        commands.selectTab(4);
        QCOMPARE(h.workspace.documents().activeIndex(), 2);
        commands.selectTab(0);
        QCOMPARE(h.workspace.documents().activeIndex(), 0);
        commands.print();
        QCOMPARE(actions.calls, QStringList{"print a.md"});
        // Tab 0 was selected above, so focus mode applies to a.
        commands.toggleFocusMode();
        QVERIFY(a->focusModeEnabled());

        h.workspace.prompts().setOverlay(OverlayPresentation::quickOpen);
        // Asking for the overlay that is already showing keeps it; the command does not switch it
        // off.
        commands.run(AppCommandID::quickOpen);
        QCOMPARE(h.workspace.prompts().overlay(), OverlayPresentation::quickOpen);
        commands.run(AppCommandID::nextTab);
        QCOMPARE(h.workspace.prompts().overlay(), OverlayPresentation::quickOpen);
        // An open overlay gives way to the one that is asked for.
        commands.run(AppCommandID::commandPalette);
        QCOMPARE(h.workspace.prompts().overlay(), OverlayPresentation::commandPalette);
    }
};

QTEST_MAIN(AppCommandsTest)
#include "app_commands_test.moc"
