/*
 * Checks a menu bar against a live workspace: which items each menu holds, which shortcut each
 * item carries as bindings change or clash, what an item does when triggered and how checkable
 * items show their state. Most tests build a MenuFixture, find items by text or by command id,
 * change preferences or trigger an action, and then compare shortcuts, texts, workspace state or
 * the calls the window actions recorded. The last two tests put the same parts together by hand,
 * since they pass settings and quit callbacks where the fixture passes none. Tests that press real
 * keys first wait for the window to become active.
 */
#include "RecordingWindowActions.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "commands/AppCommands.h"
#include "commands/MenuBar.h"
#include "commands/WindowCommandActions.h"
#include "preview/DocumentPrinter.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutRecorder.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

using namespace quillet::app;

namespace {

// A window with the menu bar over a harness workspace.
struct MenuFixture {
    // Declaration order matters: commands is built from h, panels and actions, and menus from
    // window and commands, so each of these must be constructed before what takes it.
    WorkspaceHarness h;
    ScriptedFilePanels panels;
    RecordingWindowActions actions;
    AppCommands commands{[this] { return &h.workspace; }, [] {}, panels, h.preferences, actions};
    QMainWindow window;
    MenuBar* menus = new MenuBar(*window.menuBar(), commands, h.preferences, {});

    // Every item of every menu, in order, as "Menu/Item".
    QList<QAction*> items() const {
        // Holds the actions themselves rather than path strings, so callers can trigger them.
        // Separators are skipped, and a submenu would count as one item, as its contents are not
        // entered.
        QList<QAction*> all;
        for (QAction* menuAction : window.menuBar()->actions()) {
            // Every action on the bar must carry a menu, as the pointer is used unchecked.
            for (QAction* item : menuAction->menu()->actions()) {
                if (!item->isSeparator()) {
                    all.append(item);
                }
            }
        }
        return all;
    }
    // Matches the whole text, including any key appended after a tab. While Unfold All reads
    // "Unfold All\tCtrl+B", a lookup of "Unfold All" gives null, and the callers use the result
    // unchecked.
    QAction* item(const QString& text) const {
        for (QAction* action : items()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }
    // The title is compared with its mnemonic, as in "F&ind". A title that matches no menu gives
    // an empty list, which then fails the comparison in the caller.
    QStringList titles(const QString& menuTitle) const {
        QStringList titles;
        for (QAction* menuAction : window.menuBar()->actions()) {
            if (menuAction->text() == menuTitle) {
                for (QAction* item : menuAction->menu()->actions()) {
                    // Separators become "-", so the grouping of a menu is compared along with its
                    // order.
                    titles.append(item->isSeparator() ? "-" : item->text());
                }
            }
        }
        return titles;
    }
};

} // namespace

class MenuBarTest : public QObject {
    Q_OBJECT
private slots:
    void everyCommandHasOneItemWithItsShortcut() {
        MenuFixture f;
        for (const AppCommandID command : allAppCommands()) {
            int found = 0;
            for (QAction* action : f.items()) {
                // The comparison adds 1 or 0, so found ends as the number of items carrying this
                // command's raw value.
                found += action->objectName() == rawValue(command);
            }
            // A count of 0 means the command is missing from the menus, 2 or more that it was
            // added twice. The message names the command.
            QVERIFY2(found == 1, qPrintable(rawValue(command)));
            QAction* action = f.menus->action(command);
            QCOMPARE(action->text(), title(command));
            const auto binding = defaultKeyBinding(command);
            // A command without a default binding must have an empty shortcut.
            QCOMPARE(action->shortcut(), binding ? binding->keyboardShortcut() : QKeySequence());
        }
        // The loop takes its expected keys from the bindings, so these literal ones also pin how a
        // binding turns into a key sequence. Tab 9 is looked up by text, as the numbered tab items
        // are fixed and not bindable here.
        QCOMPARE(f.menus->action(AppCommandID::save)->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(f.item("Print…")->shortcut(), QKeySequence("Ctrl+Alt+Shift+P"));
        QCOMPARE(f.item("Tab 9")->shortcut(), QKeySequence("Ctrl+9"));
    }

    // Each list is compared whole, so an added, dropped or moved item fails. The fixture passes no
    // callbacks, and none of these lists holds Quit or Settings…; appItems passes both callbacks
    // and finds both items.
    void menusInOrder() {
        MenuFixture f;
        QCOMPARE(
            f.titles("&File"),
            (QStringList{"Open…", "Open Folder…", "-", "New Tab", "-", "Save", "Save All", "-",
                         "Compare with Disk…", "-", "Close Tab", "Close Window", "-",
                         "Command Palette…", "-", "Export as HTML…", "Export as PDF…", "Print…"}));
        QCOMPARE(f.titles("F&ind"),
                 (QStringList{"Find…", "Find Next", "Find Previous", "Use Selection for Find", "-",
                              "Search Workspace…", "Quick Open…"}));
        QCOMPARE(f.titles("&View"),
                 (QStringList{"Toggle Sidebar", "-", "Editor Only", "Split", "Preview Only",
                              "Cycle View Mode", "-", "Synchronised Scrolling",
                              "Check Spelling While Typing"}));
        QCOMPARE(f.titles("F&ormat"),
                 (QStringList{"Bold", "Italic", "Link", "-", "Toggle Task", "Align Table Columns",
                              "-", "Paste Plain Text", "-", "Smart Editing for This File"}));
        // Only the first seven entries are compared, up to the first of the numbered tab items.
        QCOMPARE(f.titles("&Tabs").mid(0, 7),
                 (QStringList{"Next Tab", "Previous Tab", "-", "Close Others",
                              "Close Tabs to the Right", "-", "Tab 1"}));
        QCOMPARE(f.titles("Fol&ding"), (QStringList{"Fold Section", "Unfold Section", "Fold All",
                                                    "Unfold All", "-", "Focus Mode"}));
        QCOMPARE(f.titles("&Help"), (QStringList{"Export Diagnostics…", "Open Releases Page"}));
        QCOMPARE(f.titles("&Edit"),
                 (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
    }

    void shortcutsFollowTheBindings() {
        MenuFixture f;
        QAction* save = f.menus->action(AppCommandID::save);
        QAction* saveAll = f.menus->action(AppCommandID::saveAll);
        // An empty key with no modifiers unbinds the command. It must not fall back to the default
        // Ctrl+S.
        f.h.preferences.setKeyBindings({{"save", KeyBinding{"", 0}}});
        QVERIFY(save->shortcut().isEmpty());
        // The freed key must not turn up on another item either.
        for (QAction* action : f.items()) {
            QVERIFY(action->shortcut() != QKeySequence("Ctrl+S"));
        }
        f.h.preferences.setKeyBindings(
            {{"save", KeyBinding{"s", KeyBinding::optionBit | KeyBinding::commandBit}}});
        QCOMPARE(save->shortcut(), QKeySequence("Ctrl+Alt+S"));
        // Save All's own key now belongs to Save, the first in menu order.
        QVERIFY(saveAll->shortcut().isEmpty());
        // A menu draws the text after a tab in its shortcut column, so the user still sees the key
        // bound to Save All although the action no longer holds it.
        QCOMPARE(saveAll->text(), QString("Save All\tCtrl+Alt+S"));

        // Suspending empties every shortcut, including those of fixed items. Resuming must bring
        // back the current bindings, not the defaults: Save returns as Ctrl+Alt+S and Tab 1 as
        // Ctrl+1.
        f.menus->setShortcutsSuspended(true);
        for (QAction* action : f.items()) {
            QVERIFY(action->shortcut().isEmpty());
        }
        f.menus->setShortcutsSuspended(false);
        QCOMPARE(save->shortcut(), QKeySequence("Ctrl+Alt+S"));
        QCOMPARE(f.item("Tab 1")->shortcut(), QKeySequence("Ctrl+1"));
    }

    // Qt triggers neither action when two in one window hold the same shortcut. So just one of
    // them may hold the key, and the other only shows it in its text.
    void aKeyTwoCommandsShareRunsTheFirstInMenuOrder() {
        MenuFixture f;
        f.h.open("a.md");
        f.window.show();
        f.window.activateWindow();
        // Window shortcuts are matched only while their window is active, so the key press further
        // down depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QAction* bold = f.menus->action(AppCommandID::bold);
        QAction* unfoldAll = f.menus->action(AppCommandID::unfoldAll);
        // The recorder logs an editor command as "editor " and the number of its action.
        const QString boldCall = QString("editor %1").arg(int(EditorAction::toggleStrong));
        // Unfold All (Folding menu) takes Bold's key (Format menu, earlier).
        f.h.preferences.setKeyBindings({{"unfoldAll", KeyBinding{"b", KeyBinding::commandBit}}});
        QCOMPARE(bold->shortcut(), QKeySequence("Ctrl+B"));
        QVERIFY(unfoldAll->shortcut().isEmpty());
        QCOMPARE(unfoldAll->text(), QString("Unfold All\tCtrl+B"));
        QTest::keyClick(&f.window, Qt::Key_B, Qt::ControlModifier);
        // Exactly one entry: Bold ran once and Unfold All did not run beside it.
        QCOMPARE(f.actions.calls, QStringList{boldCall});

        // Bold moves away: the key is Unfold All's alone.
        f.h.preferences.setKeyBindings(
            {{"unfoldAll", KeyBinding{"b", KeyBinding::commandBit}}, {"bold", KeyBinding{"", 0}}});
        // The shortcut is back on the action, so the key after the tab must be gone from the text
        // as well.
        QCOMPARE(unfoldAll->shortcut(), QKeySequence("Ctrl+B"));
        QCOMPARE(unfoldAll->text(), QString("Unfold All"));
        QVERIFY(bold->shortcut().isEmpty());
        QCOMPARE(bold->text(), QString("Bold"));
        // A fixed item's key counts too: Ctrl+1 stays Tab 1's, which comes first.
        f.h.preferences.setKeyBindings({{"unfoldAll", KeyBinding{"1", KeyBinding::commandBit}}});
        QCOMPARE(f.item("Tab 1")->shortcut(), QKeySequence("Ctrl+1"));
        QCOMPARE(unfoldAll->text(), QString("Unfold All\tCtrl+1"));
    }

    void itemsRunTheirCommands() {
        MenuFixture f;
        f.h.open("a.md");
        f.h.open("b.md");
        // Opening a.md and then b.md gives tabs 0 and 1, with b.md at index 1. Tab 1 selects index
        // 0.
        f.item("Tab 1")->trigger();
        QCOMPARE(f.h.workspace.documents().activeIndex(), 0);
        // With two tabs open there is no fifth, so the active index stays at 0.
        f.item("Tab 5")->trigger();
        QCOMPARE(f.h.workspace.documents().activeIndex(), 0);
        // Moves from index 0 to 1, which makes b.md the document the next two commands act on.
        f.menus->action(AppCommandID::nextTab)->trigger();
        QCOMPARE(f.h.workspace.documents().activeIndex(), 1);
        f.item("Print…")->trigger();
        f.menus->action(AppCommandID::exportPDF)->trigger();
        f.menus->action(AppCommandID::findNext)->trigger();
        // Print… and Export as PDF… reach the window actions as the same print call, hence the two
        // equal entries.
        QCOMPARE(f.actions.calls, (QStringList{"print b.md", "print b.md", "finder 2"}));
    }

    void switchingItemsShowTheirState() {
        MenuFixture f;
        f.h.open("a.md");
        QAction* sync = f.menus->action(AppCommandID::toggleScrollSync);
        QAction* split = f.menus->action(AppCommandID::splitView);
        QAction* preview = f.menus->action(AppCommandID::previewOnly);
        for (QAction* action : {sync, split, preview, f.item("Check Spelling While Typing")}) {
            QVERIFY2(action->isCheckable(), qPrintable(action->text()));
        }
        // Cycling has no state of its own to show, so its item must not be checkable.
        QVERIFY(!f.menus->action(AppCommandID::cycleViewMode)->isCheckable());
        // An exclusive group unchecks the other view modes when one is checked. The pointer is
        // tested first, so a missing group fails the check instead of crashing.
        QVERIFY(split->actionGroup() && split->actionGroup()->isExclusive());
        QCOMPARE(preview->actionGroup(), split->actionGroup());

        preview->trigger();
        // Rereads the states, so the checks below reflect the workspace and preferences and not
        // just Qt's own toggling of the triggered item.
        f.menus->showCheckedStates();
        QVERIFY(preview->isChecked() && !split->isChecked());
        // Nothing has changed this setting yet, so it is on by default.
        QVERIFY(sync->isChecked());
        // A change made elsewhere shows when the menu opens next.
        f.h.workspace.documents().setViewMode(ViewMode::split);
        f.h.preferences.setScrollSyncEnabled(false);
        // Emits the signal by hand, so no menu has to open on screen. It relies on the item's
        // parent being its menu; the split item is refreshed by the same signal, as both stand in
        // View.
        emit qobject_cast<QMenu*>(sync->parent())->aboutToShow();
        QVERIFY(split->isChecked() && !preview->isChecked());
        QVERIFY(!sync->isChecked());
        QVERIFY(!f.item("Check Spelling While Typing")->isChecked());
    }

    void appItems() {
        WorkspaceHarness h;
        ScriptedFilePanels panels;
        RecordingWindowActions actions;
        AppCommands commands([&] { return &h.workspace; }, [] {}, panels, h.preferences, actions);
        QMenuBar bar;
        int settings = 0;
        int quits = 0;
        // The braces fill the callbacks by position: settings first, then quit.
        new MenuBar(bar, commands, h.preferences, {[&] { ++settings; }, [&] { ++quits; }});
        QStringList titles;
        for (QAction* menu : bar.actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (item->text() == "Settings…" || item->text() == "Quit") {
                    // Text and key are joined before the trigger, so the list also records the
                    // order in which the two items are found.
                    titles.append(item->text() + " " + item->shortcut().toString());
                    item->trigger();
                }
            }
        }
        // Quit comes first because its menu stands earlier on the bar. Exactly two entries also
        // rule out duplicates.
        QCOMPARE(titles, (QStringList{"Quit Ctrl+Q", "Settings… Ctrl+,"}));
        QCOMPARE(settings, 1);
        QCOMPARE(quits, 1);
    }

    // Quit, Close Window, Settings… and the Help menu concern the program:
    // their keys work in the settings window too; the document's do not.
    void programItemsAnswerWhileTheSettingsWindowHasTheFocus() {
        WorkspaceHarness h;
        ScriptedFilePanels panels;
        QMainWindow window;
        QtPrintPanel printPanel(&window);
        // These are the real window actions, not the recorder, so Close Window really closes a
        // window at the end of the test.
        WindowCommandActions actions(
            window, [&] { return &h.workspace; }, panels, printPanel);
        AppCommands commands([&] { return &h.workspace; }, [] {}, panels, h.preferences, actions);
        ShortcutRecorder recorder(h.preferences);
        int quits = 0;
        int diagnostics = 0;
        auto* menus =
            new MenuBar(*window.menuBar(), commands, h.preferences,
                        {.showSettings = [&] { SettingsWindow::present(h.preferences, recorder); },
                         .quit = [&] { ++quits; }});
        // A second listener on the action counts its triggers, whatever else the command does.
        connect(menus->action(AppCommandID::exportDiagnostics), &QAction::triggered, this,
                [&] { ++diagnostics; });
        // Gives the command a known key, Ctrl+Shift+D, to press below.
        h.preferences.setKeyBindings(
            {{"exportDiagnostics",
              KeyBinding{"d", KeyBinding::shiftBit | KeyBinding::commandBit}}});
        h.open("a.md");
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        // The guarded pointer turns null when the window is deleted, which the end of the test
        // waits for.
        QPointer<SettingsWindow> settings = SettingsWindow::current();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits, 1);
        QTest::keyClick(settings, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(diagnostics, 1);
        // Ctrl+2 and Ctrl+W belong to the document window. Had Ctrl+W got through as Close Tab,
        // the one open tab would be gone.
        QTest::keyClick(settings, Qt::Key_2, Qt::ControlModifier);
        QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);

        // Close Window closes the window the user is in.
        QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        // Waits with the event loop running, as the window need not be deleted within the key
        // press itself.
        QTRY_VERIFY(!settings);
        // The document window must survive, although the shortcut comes from its menu bar.
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(MenuBarTest)
#include "menu_bar_test.moc"
