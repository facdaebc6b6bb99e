// The tab strip and its tabs over a workspace: buttons, live drag reorder,
// close button, dirty dot, clicks, the context menu, Copy Path and
// scrolling the row with the wheel.
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "support/DesktopServices.h"
#include "support/ElidedLabel.h"
#include "support/UiEnvironment.h"
#include "workspace/TabBarView.h"
#include "workspace/TabItemView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace quillet::app;

namespace {

// Keeps the URLs it is asked to reveal in call order, so a test can compare them without a file
// manager opening.
struct RecordingRevealer final : FileRevealer {
    QList<QUrl> revealed;
    void reveal(const QUrl& file) override { revealed << file; }
};

// The members are built from the top down and destroyed from the bottom up. The strip takes the
// workspace and the panels by reference, so it has to stay last: it is built once they exist and
// goes before they do.
struct Fixture {
    WorkspaceHarness h;
    ScriptedFilePanels panels;
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    TabBarView strip{h.workspace, panels, revealer};

    // Reduced motion is switched on before any event is sent, so the tests can check a widget's
    // state straight after an event, with no animation to wait for.
    Fixture() {
        UiEnvironment::setReduceMotion(true);
        strip.resize(900, 32);
        strip.show();
    }
    // The switch is a static one, not part of the fixture, so it is cleared here or it would carry
    // over into the next test.
    ~Fixture() { UiEnvironment::setReduceMotion(std::nullopt); }

    // Names the files by letter, so open(3) gives a.md, b.md and c.md in that order, with the last
    // one active. Counts above 26 would run past the letter z.
    QList<Workspace::TabPointer> open(int count) {
        QList<Workspace::TabPointer> tabs;
        for (int i = 0; i < count; ++i) {
            tabs << h.open(QString(QChar(u'a' + i)) + QStringLiteral(".md"));
        }
        return tabs;
    }
    TabItemView* item(const Workspace::TabPointer& tab) const { return strip.tabItem(tab->id()); }
    // Reads the order from the workspace, not from the widgets, so comparing it with shownTabs()
    // tells whether the row has followed.
    QList<QUuid> ids() const {
        QList<QUuid> result;
        for (const auto& tab : h.workspace.documents().tabs()) {
            result << tab->id();
        }
        return result;
    }
};

// Delivers the event straight to the widget, with no real drag running. The mime data can live on
// the stack because sendEvent returns only once the event is handled. A failed QVERIFY in here
// returns from this helper alone: the test is marked as failed but its calling function runs on.
void dragEnter(QWidget* target, const QString& text) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent event(QPoint(2, 2), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    QVERIFY(event.isAccepted());
}

// Works like dragEnter, but for the release that ends a drag. It too requires the target to accept
// the event, whatever the text is.
void drop(QWidget* target, const QString& text) {
    QMimeData data;
    data.setText(text);
    QDropEvent event(QPointF(2, 2), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    QVERIFY(event.isAccepted());
}

// Only tells the widget that the pointer came or went; the real cursor stays where it was. A test
// that depends on the cursor's position has to move it as well.
void hover(QWidget* target, bool inside) {
    if (inside) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(target, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace

class TabStripTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsFollowTheWorkspace() {
        Fixture f;
        IconButton* sidebar = f.strip.button(TabStripButton::sidebar);
        IconButton* newTab = f.strip.button(TabStripButton::newTab);
        IconButton* scrollSync = f.strip.button(TabStripButton::scrollSync);
        // With neither a folder nor a file open, both buttons start out disabled.
        QVERIFY(!sidebar->isEnabled());
        QVERIFY(!newTab->isEnabled());
        // Nothing to keep in step on the start view.
        QVERIFY(!scrollSync->isEnabled());
        QCOMPARE(scrollSync->tint(), ButtonTint::secondary);
        QCOMPARE(newTab->toolTip(), QString("New Tab"));

        // A folder alone is enough for the sidebar button, while scroll sync stays disabled
        // because there is still no tab.
        f.h.workspace.openFolder(QUrl::fromLocalFile(f.h.folder));
        QVERIFY(sidebar->isEnabled());
        QVERIFY(!scrollSync->isEnabled());

        // The tooltip names what a click would do next, so hiding the sidebar turns it into
        // "Show". The checks follow without running the event loop, so the button has to update
        // within the setter's call.
        f.h.preferences.setSidebarMode(SidebarMode::hidden);
        QCOMPARE(sidebar->toolTip(), QString("Show Sidebar"));
        QCOMPARE(sidebar->accessibleName(), QString("Show Sidebar"));
        QCOMPARE(sidebar->tint(), ButtonTint::secondary);

        // The active tab's own view mode reaches the editor button.
        const auto tab = f.h.open("a.md");
        IconButton* editor = f.strip.button(TabStripButton::editor);
        QCOMPARE(editor->toolTip(), QString("Hide Editor"));
        // In preview mode the editor is hidden, which turns the tooltip round and leaves scroll
        // sync with only one pane, hence disabled.
        tab->setViewMode(ViewMode::preview);
        QCOMPARE(editor->toolTip(), QString("Show Editor"));
        QVERIFY(!scrollSync->isEnabled());

        // New Tab runs the panel; a cancel changes nothing.
        f.panels.answers = {QUrl::fromLocalFile(f.h.file("b.md")), std::nullopt};
        // The first click takes the b.md answer and makes a second tab, the next takes the empty
        // answer and leaves two. The two requests prove that the second click did reach the panel
        // and was not simply ignored.
        QTest::mouseClick(newTab, Qt::LeftButton);
        QCOMPARE(f.h.workspace.documents().tabs().size(), 2);
        QTest::mouseClick(newTab, Qt::LeftButton);
        QCOMPARE(f.h.workspace.documents().tabs().size(), 2);
        QCOMPARE(f.panels.requests.size(), 2);
    }

    void pressedButtonShrinksAtOnceWithReducedMotion() {
        Fixture f;
        // Scroll sync is disabled without a tab, and a disabled button would not react to the
        // press.
        f.h.open("a.md");
        IconButton* scrollSync = f.strip.button(TabStripButton::scrollSync);
        QTest::mousePress(scrollSync, Qt::LeftButton);
        // Checked right after the press with no waiting, so a scale that is still animating
        // towards 0.97 would fail here.
        QCOMPARE(scrollSync->scale(), 0.97);
        QTest::mouseRelease(scrollSync, Qt::LeftButton);
        QCOMPARE(scrollSync->scale(), 1.0);
    }

    void dragReordersLiveAndKeepsTheActiveTab() {
        Fixture f;
        const auto tabs = f.open(5);
        // The active tab e is not the dragged one, c, so the test can tell a kept selection from
        // one that follows the moved tab or sticks to an index.
        f.h.workspace.documents().selectTab(4);
        const auto dragged = tabs[2];
        TabItemView* draggedItem = f.item(dragged);
        // The caller owns what start() returns and deletes it here, as no real drag is run. The
        // enter events below still move the tab, so the drag lasts beyond that object.
        delete f.strip.drag().start(dragged->id());

        // Entering a neighbour moves the dragged tab to that place at once, before any drop: a b c
        // d e becomes a c b d e, and entering a then gives c a b d e.
        dragEnter(f.item(tabs[1]), dragged->id().toString(QUuid::WithoutBraces));
        QCOMPARE(f.ids().indexOf(dragged->id()), 1);
        dragEnter(f.item(tabs[0]), dragged->id().toString(QUuid::WithoutBraces));
        QCOMPARE(f.ids().indexOf(dragged->id()), 0);
        // The row follows, reusing the dragged tab's widget.
        QCOMPARE(f.strip.shownTabs(), f.ids());
        QCOMPARE(f.item(dragged), draggedItem);
        // Widgets get their new positions only when the layout runs, so the posted layout request
        // is delivered before the x positions are compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVERIFY(draggedItem->x() < f.item(tabs[0])->x());

        // By now the dragged tab lies under the pointer, so the drop lands on its own widget. It
        // ends the drag and leaves the order as the enter events made it.
        drop(draggedItem, dragged->id().toString(QUuid::WithoutBraces));
        QVERIFY(!f.strip.drag().draggingID());
        QCOMPARE(f.ids().indexOf(dragged->id()), 0);
        QCOMPARE(f.h.workspace.documents().activeTab(), tabs[4]);
        QVERIFY(f.item(tabs[4])->isActive());
        QVERIFY(!draggedItem->isActive());
    }

    // No drag was started in the strip, so this text names no tab. The helpers still require both
    // events to be accepted; what must not change is the order.
    void foreignDropChangesNothing() {
        Fixture f;
        const auto tabs = f.open(3);
        const QList<QUuid> before = f.ids();
        dragEnter(f.item(tabs[0]), "some text");
        drop(f.item(tabs[0]), "some text");
        QCOMPARE(f.ids(), before);
    }

    void closeButtonAndDirtyDot() {
        Fixture f;
        const auto tabs = f.open(2); // b is active
        TabItemView* inactive = f.item(tabs[0]);
        TabItemView* active = f.item(tabs[1]);
        QVERIFY(active->closeButton()->isShown());
        QVERIFY(!inactive->closeButton()->isShown());
        // Taken before the hover, to show that the close button's room is reserved even while it
        // is not shown. Otherwise the tabs would shift as the pointer passes over them.
        const QSize before = inactive->sizeHint();
        hover(inactive, true);
        QVERIFY(inactive->closeButton()->isShown());
        QCOMPARE(inactive->sizeHint(), before);
        hover(inactive, false);
        QVERIFY(!inactive->closeButton()->isShown());
        // The tooltip is the same for each of these buttons, but the accessible name carries the
        // file name, so a screen reader can tell them apart.
        QCOMPARE(inactive->closeButton()->toolTip(), QString("Close Tab"));
        QCOMPARE(inactive->closeButton()->accessibleName(), QString("Close a.md"));

        QVERIFY(inactive->dirtyDot()->isHidden());
        QCOMPARE(inactive->accessibleValue(), QString("Saved"));
        // The edited tab is the inactive one, so the dot has to follow the tab's own state and not
        // that of the active tab.
        f.h.edit(tabs[0]);
        QVERIFY(!inactive->dirtyDot()->isHidden());
        QCOMPARE(inactive->dirtyDot()->accessibleName(), QString("Unsaved changes"));
        // Qt owns the returned interface, so it is not deleted here. The checks go through it to
        // cover what assistive tools read, beyond the widget's own properties.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(inactive);
        QCOMPARE(accessible->text(QAccessible::Name), QString("a.md"));
        QCOMPARE(accessible->text(QAccessible::Value), QString("Edited"));
        QVERIFY(!accessible->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(active)->state().selected);
        // The dot sits between the title and the close button.
        QVERIFY(inactive->title()->geometry().right() < inactive->dirtyDot()->x());
        QVERIFY(inactive->dirtyDot()->geometry().right() < inactive->closeButton()->x());
    }

    void clicksSelectAndClose() {
        Fixture f;
        const auto tabs = f.open(3);
        QTest::mouseClick(f.item(tabs[0]), Qt::LeftButton);
        QCOMPARE(f.h.workspace.documents().activeTab(), tabs[0]);

        // Other buttons do nothing; the middle one closes, also over the close button.
        QTest::mouseClick(f.item(tabs[1]), Qt::RightButton);
        QTest::mouseClick(f.item(tabs[1]), Qt::ExtraButton1);
        QCOMPARE(f.h.workspace.documents().tabs().size(), 3);
        // The close button is a child widget and gets the middle click first, so the click has to
        // close the tab from there too. Of a, b and c this leaves a and c.
        QTest::mouseClick(f.item(tabs[1])->closeButton(), Qt::MiddleButton);
        QCOMPARE(f.h.workspace.documents().tabs(),
                 (QList<Workspace::TabPointer>{tabs[0], tabs[2]}));

        QTest::mouseClick(f.item(tabs[2])->closeButton(), Qt::LeftButton);
        QCOMPARE(f.h.workspace.documents().tabs(), (QList<Workspace::TabPointer>{tabs[0]}));
    }

    void contextMenuActsOnTheTabWhereItIsNow() {
        Fixture f;
        // The folder and the file name both contain spaces, so an escaped path or a URL on the
        // clipboard would not match.
        const QString spaced = f.h.file("my notes/a b.md");
        const auto first = f.h.workspace.documents().open(QUrl::fromLocalFile(spaced));
        const auto tabs = f.open(2);
        TabItemView* item = f.item(first);

        // The test owns the menu and triggers its actions without showing it.
        std::unique_ptr<QMenu> menu(item->makeContextMenu());
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles << (action->isSeparator() ? "-" : action->text());
        }
        // The separator counts as an action too: it is number 3, which makes "Show in Folder"
        // number 4 and "Copy Path" number 5 in the triggers below.
        QCOMPARE(titles, (QStringList{"Close Tab", "Close Others", "Close Tabs to the Right", "-",
                                      "Show in Folder", "Copy Path"}));
        QVERIFY(menu->actions()[2]->isEnabled());

        // A known old text makes sure that the path found afterwards was put there by the action.
        QApplication::clipboard()->setText("old");
        menu->actions()[5]->trigger();
        QCOMPARE(QApplication::clipboard()->text(), spaced);
        menu->actions()[4]->trigger();
        QCOMPARE(f.revealer->revealed, (QList<QUrl>{QUrl::fromLocalFile(spaced)}));

        // The tab moved to the end after the menu was made: "Close Tabs to the
        // Right" now closes nothing rather than the tabs after its old place.
        f.h.workspace.documents().moveTab(0, 2);
        menu->actions()[2]->trigger();
        QCOMPARE(f.h.workspace.documents().tabs().size(), 3);
        // A menu made now, with the tab in last place, offers the action disabled.
        std::unique_ptr<QMenu> last(item->makeContextMenu());
        QVERIFY(!last->actions()[2]->isEnabled());
        // The old menu still closes its own tab, now at index 2, and leaves a and b.
        menu->actions()[0]->trigger();
        QCOMPARE(f.h.workspace.documents().tabs(), tabs);
    }

    // While a menu is open the pointer's leaving the tab goes unreported: the
    // tab takes where the pointer is when the menu closes.
    void aClosedMenuLeavesNoCloseButtonOnATabThePointerLeft() {
        Fixture f;
        const auto tabs = f.open(2); // b is active
        TabItemView* inactive = f.item(tabs[0]);
        // Each round starts hovered, so the close button is shown before the menu opens and only
        // the pointer's place at closing decides whether it stays.
        for (const bool inside : {false, true}) {
            hover(inactive, true);
            // The outside point is left of the tab and 200 pixels down, well below a strip 32
            // pixels high.
            const QPoint pointer = inside ? inactive->rect().center() : QPoint(-40, 200);
            // Moves the real cursor, since hover() only sends an event and leaves no position to
            // look up when the menu closes.
            QCursor::setPos(inactive->mapToGlobal(pointer));
            std::unique_ptr<QMenu> menu(inactive->makeContextMenu());
            // popup() returns at once, unlike exec(), so the test itself can hide the menu on the
            // next line.
            menu->popup(inactive->mapToGlobal(inactive->rect().center()));
            menu->hide();
            QCOMPARE(inactive->closeButton()->isShown(), inside);
        }
    }

    void titlesShowWholeWhenThereIsRoom() {
        Fixture f;
        const QStringList names{QString(60, u'x') + QStringLiteral(".md"), "ideas.md", "README.md",
                                "Meeting notes.md", "a.md"};
        for (const QString& name : names) {
            f.h.open(name);
        }
        // The tabs get their final widths from the layout, and the shown text depends on the
        // width, so the layout has to run first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const auto& tab : f.h.workspace.documents().tabs()) {
            // An elided title would differ from the file name, so equality means that nothing was
            // cut, even for the name of 63 characters.
            QCOMPARE(f.item(tab)->title()->shownText(), QFileInfo(tab->filePath()).fileName());
        }
    }

    void wheelScrollsTheRowSideways() {
        Fixture f;
        f.open(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* scroll = f.strip.findChild<QScrollArea*>();
        QScrollBar* bar = scroll->horizontalScrollBar();
        // Without overflow the bar could not move and the wheel checks would prove nothing.
        QVERIFY(bar->maximum() > 0);
        f.h.workspace.documents().selectTab(0);
        // Selecting the first tab brings the row back to its start, perhaps only after some
        // events, so the test waits for 0 before it counts from there.
        QTRY_COMPARE(bar->value(), 0);
        // One notch is an angle delta of 120, given on the vertical axis only, as a plain mouse
        // wheel sends it. The row has to turn that into sideways movement.
        const auto turn = [&](int notches) {
            const QPointF at(10, 10);
            QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &event);
        };
        // A notch moves the row by 20 pixels, and turning down moves it to the right: two notches
        // go from 0 to 40, one back gives 20, and five more would give -80, which the bar stops at
        // 0.
        turn(-2);
        QCOMPARE(bar->value(), 40);
        turn(1);
        QCOMPARE(bar->value(), 20);
        turn(5);
        QCOMPARE(bar->value(), 0);
    }

    // However the active tab changes (a new tab, a selection, a closed tab,
    // a narrower window), the row shows it whole.
    void theActiveTabIsAlwaysScrolledWhollyIntoView() {
        Fixture f;
        f.strip.resize(600, 32);
        auto* scroll = f.strip.findChild<QScrollArea*>();
        QScrollBar* bar = scroll->horizontalScrollBar();
        // Tells whether the tab's span lies fully within the viewport. QRect::right() is the last
        // pixel inside, so in a viewport 100 wide a span may end at 99 but not at 100. QTRY calls
        // this again and again, and each call settles the layout anew.
        const auto wholeInSight = [&](const Workspace::TabPointer& tab) {
            // The row's layout and the scroll bar's range settle first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QRect span = f.strip.shownSpan(tab->id());
            return span.left() >= 0 && span.right() < scroll->viewport()->width();
        };
        QList<Workspace::TabPointer> tabs;
        for (int i = 0; i < 14; ++i) {
            tabs << f.h.open(QStringLiteral("a rather long note name %1.md").arg(i));
            // Checked after each opening, as the row may start to overflow at any of them; the
            // message gives the index of the tab that failed.
            QTRY_VERIFY2(wholeInSight(tabs.last()), qPrintable(QString::number(i)));
        }
        // Makes sure that the row has overflowed and scrolled, since with room for all tabs the
        // checks would pass without any scrolling.
        QVERIFY(bar->maximum() > 0);
        QVERIFY(bar->value() > 0);
        f.h.workspace.documents().selectTab(0);
        QTRY_VERIFY(wholeInSight(tabs[0]));
        QCOMPARE(bar->value(), 0);

        // A tab half cut at the left edge comes in whole when selected.
        bar->setValue(f.strip.tabItem(tabs[5]->id())->geometry().center().x());
        f.h.workspace.documents().selectTab(5);
        QTRY_VERIFY(wholeInSight(tabs[5]));

        // Quick open or a followed link opens a file already in a tab.
        f.h.workspace.documents().open(QUrl::fromLocalFile(tabs[12]->filePath()));
        QTRY_VERIFY(wholeInSight(tabs[12]));
        f.strip.resize(450, 32);
        QTRY_VERIFY(wholeInSight(tabs[12]));
        // Tab 12 is the active one, so closing it makes another tab active, and that one has to
        // come into view without being selected by hand.
        f.h.workspace.documents().closeTab(12);
        QTRY_VERIFY(wholeInSight(f.h.workspace.documents().activeTab()));
    }
};

// Supplies a main() with the QApplication that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TabStripTest)
#include "tab_strip_test.moc"
