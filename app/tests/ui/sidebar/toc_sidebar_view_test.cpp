/*
 * Tests the contents section of the sidebar as a whole, from a fake document through its tab to
 * the rows, breadcrumb and filter. A test scripts headings or changes, calls refreshToc on the tab
 * and reads the tree; clicks, menus, renames and drops travel the other way, to the tab or the
 * document's planner. The tab owns the caret, the expanded set and the folded headings.
 * Incremental changes need a second refresh first, which reads the outline whole and learns the
 * generation that later changes build on.
 */
#include "TocItems.h"
#include "WorkspaceHarness.h"
#include "sidebar/SidebarEmptyState.h"
#include "sidebar/TocOutlineView.h"
#include "sidebar/TocSidebarView.h"
#include "support/ElidedLabel.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <random>

using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiReplacement;
using quillet::api::FfiSectionPlacement;
using quillet::api::FfiTocItem;
using quillet::app::FakeDocument;
using quillet::app::SidebarEmptyState;
using quillet::app::tocHeading;
using quillet::app::TocNode;
using quillet::app::TocOutline;
using quillet::app::TocOutlineModel;
using quillet::app::TocOutlineView;
using quillet::app::TocSidebarView;
using quillet::app::WorkspaceHarness;
namespace Theme = quillet::app::Theme;

namespace {

// The ids that follow are "/0#0" for Guide, "/0#0/10#0" for Setup, "/0#0/10#0/20#0" for Linux and
// "/50#1" for Appendix. A caret from 20 to 49 is in Linux.
std::vector<FfiTocItem> guideItems() {
    return {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10, {tocHeading("Linux", 3, 20)})}),
            tocHeading("Appendix", 1, 50)};
}

// Harness and headings come before the view, which is built on the workspace, and the tree
// reference and the model tester come after it because they reach into it.
struct TocSidebarFixture {
    WorkspaceHarness h;
    std::vector<FfiTocItem> toc = guideItems();
    TocSidebarView view{h.workspace};
    TocOutlineView& tree = *view.outline();
    QAbstractItemModelTester tester{tree.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};

    TocSidebarFixture() {
        // The headings are read when a document is prepared, so a test changes toc before calling
        // open. Later changes must go into the document's own script, which holds its own copy.
        h.provider->prepareDocument = [this](const QString&, FakeDocument& document) {
            document.tocScript.fallback = toc;
        };
        view.resize(240, 400);
    }
    quillet::app::Workspace::TabPointer open() {
        auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.file("a.md")));
        // Asks for the outline at once, so a test can read rows without waiting.
        tab->refreshToc();
        return tab;
    }
    std::shared_ptr<FakeDocument> document(const quillet::app::Workspace::TabPointer& tab) {
        return h.document(tab);
    }
    // The changes the tab's document reports from now on: whatever the test
    // puts there, as the next generation after the one asked about.
    std::shared_ptr<quillet::api::FfiTocChanges>
    scriptTocChanges(const quillet::app::Workspace::TabPointer& tab) {
        // The test and the document's callback share this object, so whatever the test writes
        // later is what the next refresh reads.
        auto next = std::make_shared<quillet::api::FfiTocChanges>();
        document(tab)->onTocChanges = [next](std::uint64_t since) {
            quillet::api::FfiTocChanges changes = *next;
            // Overwrites the generation in the copy, so the value a test puts there, often 0, does
            // not matter. A question about generation 4 is answered with 5.
            changes.generation = since + 1;
            return changes;
        };
        return next;
    }
    // The rows shown, top to bottom.
    QList<QModelIndex> shown() const {
        QList<QModelIndex> rows;
        // Follows the tree's own display order, so rows under a collapsed parent are left out. An
        // empty model gives an invalid first index and thus an empty list.
        for (QModelIndex row = tree.model()->index(0, 0); row.isValid();
             row = tree.indexBelow(row)) {
            rows << row;
        }
        return rows;
    }
    // Finds rows on show, not collapsed ones. With equal titles the topmost wins, and an unknown
    // title gives an invalid index.
    QModelIndex row(const QString& title) const {
        for (const QModelIndex& row : shown()) {
            if (row.data().toString() == title) {
                return row;
            }
        }
        return {};
    }
    QStringList rows() const {
        QStringList out;
        for (const QModelIndex& row : shown()) {
            // A star marks the current section, so one list comparison checks order, expansion and
            // highlight together.
            out << row.data().toString() +
                       (row.data(TocOutlineModel::CurrentRole).toBool() ? "*" : "");
        }
        return out;
    }
    QString id(const QString& title) const {
        return row(title).data(TocOutlineModel::IDRole).toString();
    }
    bool folded(const QString& title) const {
        return row(title).data(TocOutlineModel::FoldedRole).toBool();
    }
    void click(const QModelIndex& row) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(row).center());
    }
    // Aims at the small control of the row, a chevron or a fold button, where the plain click
    // above aims at the row's middle and jumps.
    void clickControl(const QModelIndex& row) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.controlRect(row).center());
    }
    // The pixels of the row across the whole view.
    QImage grabRow(const QModelIndex& row) const {
        // The row's rectangle starts after the indentation, so the grab takes just its top and
        // height and runs from the left edge across the viewport.
        const QRect item = tree.visualRect(row);
        return tree.viewport()
            ->grab(QRect(0, item.top(), tree.viewport()->width(), item.height()))
            .toImage();
    }
};

QStringList menuItems(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << action->text();
    }
    // Takes over the menu and deletes it once the texts are read; a caller that wants to trigger
    // an action must keep and delete its own menu.
    delete menu;
    return items;
}

// Text dropped on the row, as a drag from another row or from elsewhere.
void dropText(TocOutlineView& tree, const QModelIndex& row, const QString& text) {
    // May live on the stack because sendEvent delivers each event before it returns.
    QMimeData data;
    data.setText(text);
    const QPoint at = tree.visualRect(row).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drop follows an enter event, as in a real drag. Both must be accepted even for text that
    // moves nothing in the end.
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // Counts from construction on, so tests make it after the first paints are done.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Not consuming the event lets the widget paint as usual.
        return false;
    }
};

} // namespace

class TocSidebarViewTest : public QObject {
    Q_OBJECT
private slots:
    void emptyStates() {
        TocSidebarFixture f;
        // Emptied before open, because the document takes its headings while it is being prepared.
        f.toc.clear();
        // The shared sidebar empty state, as the other sections show it.
        SidebarEmptyState* empty = f.view.emptyState();
        QVERIFY(!empty->isHidden());
        QCOMPARE(empty->systemImage(), QString("list.bullet.indent"));
        QCOMPARE(empty->title(), QString("No headings"));
        QCOMPARE(empty->message(), QString("Open a document to see its outline."));
        f.open();
        QCOMPARE(empty->title(), QString("No headings"));
        QCOMPARE(empty->message(), QString("This document has no headings yet."));
        // With no headings there is neither a tree nor a "No matches" text to show, so the content
        // is null.
        QVERIFY(!f.view.shownContent());
    }

    void showsTheTreeAndJumps() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        // Offset 25 lies after Linux at 20 and before Appendix at 50. Later 55 lies in Appendix.
        tab->setCursorOffset(25);
        QCOMPARE(f.view.shownContent(), f.view.outline());
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Guide \u203A Setup \u203A Linux"));
        QVERIFY(f.view.breadcrumb()->isVisible());

        // Only the highlight moves: the rows stay the same.
        const QPersistentModelIndex linux = f.row("Linux");
        tab->setCursorOffset(55);
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*"}));
        // The persistent index would have become invalid in a model reset, so equality shows that
        // the row was kept.
        QCOMPARE(f.row("Linux"), QModelIndex(linux));
        QCOMPARE(f.tree.model()->data(linux, Qt::ToolTipRole).toString(), QString("Linux"));

        f.click(linux);
        QVERIFY(tab->pendingJump());
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{20});

        // The disclosure of a default-expanded heading leaves it the only one
        // open; once more, and the default comes back.
        QVERIFY(!f.tree.model()->hasChildren(linux));
        // While the tab remembers nothing, the default opens levels 1 and 2. This click puts Setup
        // alone into the set, which then replaces the default: Guide is not in it, so it closes
        // and hides Setup as well.
        f.clickControl(f.row("Setup"));
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0/10#0"}));
        QCOMPARE(f.rows(), QStringList({"Guide", "Appendix*"}));
        // Takes Setup out again. The set is empty, and so the default returns.
        tab->toggleTocExpanded("/0#0/10#0");
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*"}));
        // Still the offset of the earlier click on Linux: neither the control nor the change of
        // the set asked for a jump.
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{20});
    }

    // Put away, the outline holds no rows, whatever comes meanwhile; shown
    // again, it shows the outline as it is then.
    void hiddenOutlineHoldsNoRows() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        tab->setCursorOffset(25);
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux*", "Appendix"}));
        f.view.hide();
        // Hiding empties the model itself, not just the picture of it.
        QCOMPARE(f.tree.model()->rowCount(), 0);
        f.toc.push_back(tocHeading("Index", 1, 60));
        // The open document answers from its own script, so changing the fixture's list alone
        // would not reach it.
        f.document(tab)->tocScript.fallback = f.toc;
        tab->refreshToc();
        tab->setCursorOffset(55);
        QCOMPARE(f.tree.model()->rowCount(), 0);
        f.view.show();
        // Both the new heading and the caret's move to 55 came while the section was hidden, and
        // both are picked up on showing it.
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*", "Index"}));
    }

    void breadcrumbKeepsItsPlaceAndTheListFollowsTheCaret() {
        TocSidebarFixture f;
        f.toc.clear();
        for (int i = 0; i < 60; ++i) {
            // Part 0 lies at 10, Part 1 at 20 and Part 59 at 600, so offset 0 is before all
            // headings, 15 is in Part 0 and 605 in Part 59.
            f.toc.push_back(tocHeading("Part " + std::to_string(i), 1, 10 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        const auto fieldTop = [&] {
            // Lets a pending layout happen first; without it the position read could be the one
            // from before the change.
            QCoreApplication::processEvents();
            return f.view.filterField()->mapTo(&f.view, QPoint()).y();
        };
        tab->setCursorOffset(15);
        QVERIFY(f.view.breadcrumb()->isVisible());
        const int inSection = fieldTop();
        // Above the first heading: no breadcrumb, and nothing below it moves.
        tab->setCursorOffset(0);
        QVERIFY(!f.view.breadcrumb()->isVisible());
        // The hidden breadcrumb keeps its room, so the field and the list do not jump when the
        // caret crosses the first heading.
        QCOMPARE(fieldTop(), inSection);

        // The current section's row is scrolled into sight as the caret moves.
        const auto inSight = [&](const QString& title) {
            QCoreApplication::processEvents();
            return f.tree.viewport()->rect().contains(f.tree.visualRect(f.row(title)));
        };
        // Guards the next check: were the last row visible from the start, scrolling to it would
        // prove nothing.
        QVERIFY(!inSight("Part 59"));
        tab->setCursorOffset(605);
        QVERIFY(inSight("Part 59"));
        tab->setCursorOffset(15);
        QVERIFY(inSight("Part 0"));
    }

    void filterField() {
        TocSidebarFixture f;
        const auto tab = f.open();
        f.view.show();
        QVERIFY(f.view.clearButton()->isHidden());
        QCOMPARE(f.view.filterField()->placeholderText(), QString("Filter headings"));
        QCOMPARE(f.view.clearButton()->toolTip(), QString("Clear Filter"));

        QTest::keyClicks(f.view.filterField(), " ");
        QVERIFY(!f.view.clearButton()->isHidden());
        // A filter of blanks counts as no filter and keeps all four rows, although the field has
        // text and so offers its clear button.
        QCOMPARE(f.rows().size(), 4);

        // While filtering every heading shows expanded; a click on a
        // chevron still records the user's choice, which shows once the
        // filter is cleared.
        f.view.filterField()->setText("u");
        // Guide, Setup and Linux contain a "u" and Appendix does not.
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux"}));
        // Puts Guide into the tab's set, although the rows on show stay as they are.
        f.clickControl(f.row("Guide"));
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux"}));
        f.view.filterField()->setText(" ");

        // Typed after the blank, so the field holds " zz", which no title contains.
        QTest::keyClicks(f.view.filterField(), "zz");
        QCOMPARE(f.view.shownContent(), f.view.noMatches());
        QCOMPARE(f.view.noMatches()->text(), QString("No matches"));
        QVERIFY(f.view.breadcrumb()->isVisible());

        f.view.filterField()->setText("LIN");
        // The match ignores case. Guide and Setup do not match themselves but stay as the way down
        // to Linux.
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux"}));

        f.view.clearButton()->click();
        QCOMPARE(f.view.filterField()->text(), QString());
        QVERIFY(f.view.clearButton()->isHidden());
        // The click made during filtering shows now. The set holds Guide alone, so Guide is open
        // while Setup is closed and hides Linux.
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Appendix"}));

        // The current heading is shaded among the rows the filter keeps,
        // whatever its place among its siblings in the whole outline.
        tab->setCursorOffset(52);
        f.view.filterField()->setText("append");
        // Appendix is the second top-level heading of the document but the first row here, so the
        // shading cannot go by row number.
        QCOMPARE(f.rows(), QStringList({"Appendix*"}));
    }

    void largeOutlineFromFourHundredHeadings() {
        TocSidebarFixture f;
        f.toc.clear();
        for (int i = 0; i < 400; ++i) {
            // Offsets run from 0 to 3990, and just the last title differs, which lets the filter
            // below single it out.
            f.toc.push_back(tocHeading(i == 399 ? "Last" : "H", 2, std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        QCOMPARE(f.view.shownContent(), f.view.outline());
        QCOMPARE(f.tree.model()->rowCount(), 400);
        const QModelIndex last = f.tree.model()->index(399, 0);
        // The click aims at the row's rectangle, so the row must be in view first.
        f.tree.scrollTo(last);
        f.click(last);
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{3990});
        // A long outline's rows keep only their disclosure chevrons: no fold
        // button, no renaming, no menu.
        f.clickControl(last);
        QVERIFY(tab->foldedHeadings().isEmpty());
        f.tree.startRename(last);
        QVERIFY(!f.tree.isRenaming());
        QVERIFY(!f.tree.hasRowActions());

        // Filtering below the threshold keeps the tree, with the rows left.
        f.view.filterField()->setText("last");
        QCOMPARE(f.view.shownContent(), f.view.outline());
        QCOMPARE(f.rows(), QStringList({"Last"}));
        // The row actions depend on the rows left after filtering, one here, and not on the 400
        // headings of the document.
        QVERIFY(f.tree.hasRowActions());
    }

    void theLargeOutlineRecordsOnlyExpansionsThatDifferFromTheTabs() {
        TocSidebarFixture f;
        f.toc = {
            tocHeading("Guide", 1, 0,
                       {tocHeading("Setup", 2, 10,
                                   {tocHeading("Linux", 3, 20, {tocHeading("Debian", 4, 30)})})})};
        // With the four nested headings this makes 404, enough for the long form of the outline.
        for (int i = 0; i < 400; ++i) {
            f.toc.push_back(tocHeading("H", 2, 100 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        auto* outline = &f.tree;
        auto& model = outline->outlineModel();
        const QModelIndex guide = model.index(0, 0);
        const QModelIndex setup = model.index(0, 0, guide);
        const QModelIndex linux = model.index(0, 0, setup);
        // Levels 1 and 2 start expanded while the tab remembers nothing.
        QVERIFY(outline->isExpanded(guide) && outline->isExpanded(setup));
        // Linux has level 3, one below what the default opens.
        QVERIFY(!outline->isExpanded(linux));

        outline->collapse(setup);
        // The tab's set names expanded headings. Setup was not in it and is now collapsed, so
        // nothing differs and nothing is recorded.
        QVERIFY(tab->tocExpanded().isEmpty());
        outline->expand(linux);
        // Linux is open but was missing from the set, so its id is added.
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0/10#0/20#0"}));
        // The recorded set lacks Guide and Setup as well, but it is not applied back to the tree,
        // so the collapse made by hand stands.
        QVERIFY(!outline->isExpanded(setup));
        QCOMPARE(model.rebuildCount(), 1);
    }

    // Typing before headings moves the large outline's rows in place: no
    // rebuild, the expansion kept, the ids and the current row moved.
    void aMovedLargeOutlineKeepsItsRows() {
        TocSidebarFixture f;
        // Guide and 400 plain headings make the top level: row 0 is Guide, row 1 lies at 100 and
        // row 2 at 110.
        f.toc = {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10)})};
        for (int i = 0; i < 400; ++i) {
            f.toc.push_back(tocHeading("H", 2, 100 + std::uint64_t(i) * 10));
        }
        auto tab = f.open();
        f.view.show();
        // Each refresh after the first whole read reports 3 units typed at 105, between the
        // headings at 100 and 110.
        f.document(tab)->onTocChanges = [](std::uint64_t since) {
            return quillet::api::FfiTocChanges{
                .generation = since + 1,
                .shifts = std::vector<quillet::api::FfiTocShift>{{.position = 105, .delta = 3}},
                .retitled = {}};
        };
        tab->refreshToc(); // read whole once more, to learn the generation
        // At 111 the caret is in row 2, which starts at 110.
        tab->setCursorOffset(111);
        auto* outline = &f.tree;
        auto& model = outline->outlineModel();
        const QModelIndex guide = model.index(0, 0);
        outline->collapse(guide);
        QCOMPARE(model.data(model.index(2, 0), TocOutlineModel::IDRole), QVariant("/110#2"));
        QVERIFY(model.data(model.index(2, 0), TocOutlineModel::CurrentRole).toBool());

        tab->refreshToc();
        QCOMPARE(model.rebuildCount(), 1);
        QVERIFY(!outline->isExpanded(guide));
        QCOMPARE(model.data(model.index(1, 0), TocOutlineModel::IDRole), QVariant("/100#1"));
        QCOMPARE(model.data(model.index(2, 0), TocOutlineModel::IDRole), QVariant("/113#2"));
        // The caret stayed at 111 while row 2 moved to 113, so the caret now falls in row 1 at
        // 100. The highlight must follow the move, not just the caret.
        QVERIFY(model.data(model.index(1, 0), TocOutlineModel::CurrentRole).toBool());
        QVERIFY(!model.data(model.index(2, 0), TocOutlineModel::CurrentRole).toBool());
        f.click(model.index(2, 0));
        // The jump uses the moved offset, which shows that the click does not read the place the
        // row was built with.
        QCOMPARE(tab->pendingJump()->offset, std::uint64_t{113});
    }

    // Keys in prose before headings of a short outline only move them: the
    // rows are neither rebuilt nor repainted, the breadcrumb stays as it is
    // and the moves stay pending; a heading's edit shows at once.
    void typingInProseLeavesTheShortListAlone() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        // Waits for the window so that the first paint is over before the counters start; a hidden
        // widget would count no paints and prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        auto next = std::make_shared<std::optional<std::vector<quillet::api::FfiTocShift>>>(
            std::vector<quillet::api::FfiTocShift>{{.position = 15, .delta = 1}});
        // The shifts are optional: while set they are applied as moves, and once the test empties
        // them the outline has to be read whole.
        f.document(tab)->onTocChanges = [next](std::uint64_t since) {
            return quillet::api::FfiTocChanges{
                .generation = since + 1, .shifts = *next, .retitled = {}};
        };
        tab->refreshToc(); // read whole once more, to learn the generation
        tab->setCursorOffset(15);
        // Flushes the repaint caused by the caret's move, which would otherwise be counted below.
        QCoreApplication::processEvents();
        TocOutlineModel& model = f.tree.outlineModel();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        PaintCounter rowPaints(f.tree.viewport());
        PaintCounter breadcrumbPaints(f.view.breadcrumb());

        // Each key moves Linux and Appendix by 1 and the caret with them: 16, 17, 18. Setup starts
        // at 10, before the typing, so the caret stays in it throughout.
        for (std::uint64_t key = 1; key <= 3; ++key) {
            tab->refreshToc();
            tab->setCursorOffset(15 + key);
            QCoreApplication::processEvents();
        }
        QCOMPARE(model.rebuildCount(), 1);
        // Ids have changed by now, but what a row draws has not, so no model signal is sent and
        // nothing is painted.
        QCOMPARE(resets.count() + layouts.count() + changes.count(), 0);
        QCOMPARE(rowPaints.count, 0);
        QCOMPARE(breadcrumbPaints.count, 0);
        // The moves are still waiting, so the ids read next must take them into account.
        QVERIFY(!tab->outline().pending().empty());
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup*", "Linux", "Appendix"}));
        // Linux began at 20 and was moved three times by 1, which gives 23; Appendix went from 50
        // to 53 the same way.
        QCOMPARE(f.id("Linux"), QString("/0#0/10#0/23#0"));
        QCOMPARE(f.id("Appendix"), QString("/53#1"));

        // The caret entering another section moves the shading and the
        // breadcrumb at once.
        tab->setCursorOffset(30);
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Guide › Setup › Linux"));

        // A heading edited: the outline is read whole and its rows show it.
        *next = std::nullopt;
        // The character added to Setup's title lies before Linux and Appendix, hence 24 and 54
        // after 23 and 53.
        f.toc = {
            tocHeading("Guide", 1, 0, {tocHeading("Setup!", 2, 10, {tocHeading("Linux", 3, 24)})}),
            tocHeading("Appendix", 1, 54)};
        f.document(tab)->tocScript.fallback = f.toc;
        tab->refreshToc();
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup!", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Guide › Setup! › Linux"));
    }

    // A key in a heading retitles its row in place: no row is rebuilt or
    // read again but that one, the breadcrumb follows, the user's expansion
    // stays, and the outline is not read whole. A filtered outline is
    // filtered again, the new title perhaps matching now.
    void typingInAHeadingRetitlesItsRowInPlace() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const auto next = f.scriptTocChanges(tab);
        const auto typed = [&](std::vector<quillet::api::FfiTocShift> shifts,
                               std::vector<quillet::api::FfiTocTitle> titles) {
            *next = {.generation = 0, .shifts = std::move(shifts), .retitled = std::move(titles)};
            tab->refreshToc();
            QCoreApplication::processEvents();
        };
        // An empty list says that nothing moved. It differs from no list at all, which makes the
        // outline be read whole.
        next->shifts = std::vector<quillet::api::FfiTocShift>{};
        tab->refreshToc(); // read whole once more, to learn the generation
        tab->setCursorOffset(30);
        // Gives the tab an explicit set, so Guide and Setup are open by choice and not by the
        // default.
        tab->setTocExpanded({"/0#0", "/0#0/10#0"});
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux*", "Appendix"}));
        // Counted after the two opening reads; the same number at the end shows that no title
        // change fell back to a whole read.
        const std::size_t reads = std::ranges::count(f.document(tab)->calls, "toc");
        TocOutlineModel& model = f.tree.outlineModel();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const QModelIndex setup = f.row("Setup");

        // The index counts headings in document order, so 1 is Setup after Guide at 0. The shift
        // at 15 carries Linux from 20 to 21.
        typed({{.position = 15, .delta = 1}}, {{.index = 1, .text = "Setup!", .utf16Offset = 10}});
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup!", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Guide › Setup! › Linux"));
        QCOMPARE(f.id("Linux"), QString("/0#0/10#0/21#0"));
        // One signal, for Setup alone. Linux has a new id as well, but its text did not change, so
        // it sends none.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>(), setup);
        // Index 0 is Guide. Removing a letter moves all later headings back by 1, so Setup goes
        // from 10 to 9, the offset used in the next title change.
        typed({{.position = 3, .delta = -1}}, {{.index = 0, .text = "Gide", .utf16Offset = 0}});
        QCOMPARE(f.rows(), QStringList({"Gide", "Setup!", "Linux*", "Appendix"}));
        QCOMPARE(f.view.breadcrumb()->toolTip(), QString("Gide › Setup! › Linux"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rebuildCount(), 1);
        QCOMPARE(std::size_t(std::ranges::count(f.document(tab)->calls, "toc")), reads);

        // The user's collapse stays through a new title.
        f.clickControl(f.row("Setup!"));
        QCOMPARE(f.rows(), QStringList({"Gide", "Setup!", "Appendix"}));
        typed({}, {{.index = 1, .text = "Setup?", .utf16Offset = 9}});
        QCOMPARE(f.rows(), QStringList({"Gide", "Setup?", "Appendix"}));

        f.view.filterField()->setText("Notes");
        // No title contains "Notes" yet, so the filter leaves no rows.
        QCOMPARE(f.rows(), QStringList());
        typed({{.position = 60, .delta = 6}},
              {{.index = 3, .text = "Appendix Notes", .utf16Offset = 52}});
        // The typed title now matches, which shows that the filter ran again without a change in
        // the field.
        QCOMPARE(f.rows(), QStringList({"Appendix Notes"}));
    }

    // The headings the user expanded or collapsed stay so as typing before
    // them moves them (their ids name their offsets).
    void theUsersExpansionFollowsMovedHeadings() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        // Two units typed at 5 on each refresh: Guide at 0 stays, and the headings behind it move.
        f.document(tab)->onTocChanges = [](std::uint64_t since) {
            return quillet::api::FfiTocChanges{
                .generation = since + 1,
                .shifts = std::vector<quillet::api::FfiTocShift>{{.position = 5, .delta = 2}},
                .retitled = {}};
        };
        tab->refreshToc(); // read whole once more, to learn the generation
        tab->setCursorOffset(60);
        QSignalSpy expansionChanges(tab.data(), &quillet::app::DocumentTab::tocExpandedChanged);
        // The default opened Setup, so this click leaves Setup alone in the set and Guide closes;
        // the next click adds Guide, and both are open.
        f.clickControl(f.row("Setup"));
        QCOMPARE(f.rows(), QStringList({"Guide", "Appendix*"}));
        f.clickControl(f.row("Guide"));
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*"}));
        QCOMPARE(expansionChanges.count(), 2);

        tab->refreshToc();
        tab->refreshToc();
        // Two moves by 2 take Setup from 10 to 14, and the remembered id is rewritten along with
        // it. With the old id kept, Setup would close.
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0", "/0#0/14#0"}));
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix*"}));
        // Rewriting ids is not a change of the user's choice, so the signal stays at the two
        // clicks.
        QCOMPARE(expansionChanges.count(), 2);
        QCOMPARE(f.view.model().state().expansion, quillet::app::TocExpansion(tab->tocExpanded()));
        f.clickControl(f.row("Setup"));
        // The click finds Setup under its new id and removes it; had the set still held the old
        // id, this would have added a second one.
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0"}));
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Appendix*"}));
    }

    // The section and the large outline's rows share one outline, which only
    // the section moves: whatever typing moves, kept pending or applied (a
    // move back over headings, many moves, a read of the section's state),
    // the rows read as rows made afresh from the tab's outline.
    void theLargeOutlineFollowsEveryMove() {
        TocSidebarFixture f;
        f.toc.clear();
        std::uint64_t end = 0;
        for (int part = 0; part < 45; ++part) {
            // The offset is advanced first and then used. P0 lies at 5, its chapters at 12 to 68,
            // and P1 at 73; the 450 headings end at 3060.
            f.toc.push_back(tocHeading("P" + std::to_string(part), 1, end += 5));
            for (int chapter = 0; chapter < 9; ++chapter) {
                f.toc.back().children.push_back(
                    tocHeading("C" + std::to_string(chapter), 2, end += 7));
            }
        }
        auto tab = f.open();
        f.view.show();
        auto next = std::make_shared<std::vector<quillet::api::FfiTocShift>>();
        f.document(tab)->onTocChanges = [next](std::uint64_t since) {
            return quillet::api::FfiTocChanges{
                .generation = since + 1, .shifts = *next, .retitled = {}};
        };
        tab->refreshToc(); // read whole once more, to learn the generation
        TocOutlineModel& model = f.tree.outlineModel();
        QCOMPARE(model.rebuildCount(), 1);
        std::mt19937 random(83);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        const std::function<void(const TocOutlineModel&, const QModelIndex&, const TocOutlineModel&,
                                 const QModelIndex&)>
            compare = [&](const TocOutlineModel& shown, const QModelIndex& shownParent,
                          const TocOutlineModel& fresh, const QModelIndex& freshParent) {
                // Walks both trees side by side, and a difference in row count ends the walk of
                // that branch before rows are compared that one side lacks.
                QCOMPARE(shown.rowCount(shownParent), fresh.rowCount(freshParent));
                for (int row = 0; row < fresh.rowCount(freshParent); ++row) {
                    const QModelIndex one = shown.index(row, 0, shownParent);
                    const QModelIndex other = fresh.index(row, 0, freshParent);
                    QCOMPARE(one.data(TocOutlineModel::IDRole),
                             other.data(TocOutlineModel::IDRole));
                    QCOMPARE(one.data(TocOutlineModel::CurrentRole),
                             other.data(TocOutlineModel::CurrentRole));
                    QCOMPARE(shown.heading(one), fresh.heading(other));
                    compare(shown, one, fresh, other);
                }
            };
        for (int round = 0; round < 120; ++round) {
            // Mostly typing, now and then deleting; late on, a move back
            // over headings, which the section applies at once.
            const std::int64_t delta = round == 100    ? -30
                                       : below(8) == 0 ? -std::int64_t(below(3)) - 1
                                                       : std::int64_t(below(3)) + 1;
            *next = {{.position = below(end + 10), .delta = delta}};
            // The outline moves first and the caret after it, as a key would do, so the current
            // section is worked out from moved offsets.
            tab->refreshToc();
            tab->setCursorOffset(below(end + 10));
            if (below(10) == 0) {
                // The result is dropped on purpose. Reading the state is what counts here, as one
                // of the ways in which pending moves get applied.
                f.view.model().state();
            }
            // Compares in 12 of the 120 rounds, so several moves can gather in between before the
            // rows are read.
            if (round % 10 == 9) {
                TocOutlineModel fresh;
                // Builds from a copy of the outline, so the fresh model does not hold the object
                // that the section and the tree share.
                fresh.update(std::make_shared<TocOutline>(tab->outline()),
                             f.view.model().currentSectionID());
                compare(model, {}, fresh, {});
                // A failed check inside the lambda returns from the lambda alone, so the test has
                // to stop itself here.
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
        }
        QCOMPARE(model.rebuildCount(), 1);
    }

    // Headings that come or go (typed "# " at a line's start, or taken back)
    // change the large outline's rows in place: no rebuild, and the rows,
    // their expansion (the user's collapse kept, new rows as a rebuild
    // expands them) and the current section read as a view made afresh.
    void headingsThatComeOrGoKeepTheLargeOutlinesRows() {
        TocSidebarFixture f;
        // The flat list is the test's own record of the document. It gets the same changes as the
        // outline and is nested again for comparison.
        std::vector<quillet::api::FfiTocHeading> headings;
        std::uint64_t end = 0;
        std::uint64_t nextBlock = 1;
        const auto heading = [&](std::uint8_t level, std::uint64_t offset) {
            // The fields are set in the order written, so the text reads nextBlock before blockId
            // raises it: the heading "H7" has block id 7.
            return quillet::api::FfiTocHeading{.level = level,
                                               .text = "H" + std::to_string(nextBlock),
                                               .utf16Offset = offset,
                                               .blockId = nextBlock++};
        };
        for (int part = 0; part < 45; ++part) {
            headings.push_back(heading(1, end += 5));
            for (int chapter = 0; chapter < 9; ++chapter) {
                // Chapters 2, 5 and 8 have level 3 and so nest under the level 2 heading before
                // them, which gives each part a third level of rows.
                headings.push_back(heading(chapter % 3 == 2 ? 3 : 2, end += 7));
            }
        }
        end += 5;
        // The end is the document's length, 5 past the last heading, where the last section
        // closes.
        f.toc = quillet::app::nestTocHeadings(headings, end);
        auto tab = f.open();
        f.view.show();
        const auto next = f.scriptTocChanges(tab);
        next->shifts = std::vector<quillet::api::FfiTocShift>{};
        tab->refreshToc(); // read whole once more, to learn the generation
        TocOutlineModel& model = f.tree.outlineModel();
        QCOMPARE(model.rebuildCount(), 1);
        // The whole reads so far; splices alone must not add to them.
        const std::size_t reads = std::ranges::count(f.document(tab)->calls, "toc");
        // The user collapses the third part.
        f.clickControl(f.tree.outlineModel().index(2, 0));
        QVERIFY(!f.tree.isExpanded(f.tree.outlineModel().index(2, 0)));
        // A part takes ten headings, so the third part is number 20. Its block id is kept because
        // its offset id and row number change as headings come and go.
        const std::uint64_t collapsedBlock = headings[20].blockId;

        std::mt19937 random(1218);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        const std::function<void(const QModelIndex&, const TocOutlineView&, const QModelIndex&)>
            compare = [&](const QModelIndex& shownParent, const TocOutlineView& fresh,
                          const QModelIndex& freshParent) {
                const QAbstractItemModel& freshModel = *fresh.model();
                QCOMPARE(model.rowCount(shownParent), freshModel.rowCount(freshParent));
                for (int row = 0; row < model.rowCount(shownParent); ++row) {
                    const QModelIndex one = model.index(row, 0, shownParent);
                    const QModelIndex other = freshModel.index(row, 0, freshParent);
                    QCOMPARE(one.data(TocOutlineModel::IDRole),
                             other.data(TocOutlineModel::IDRole));
                    QCOMPARE(one.data(), other.data());
                    QCOMPARE(one.data(TocOutlineModel::CurrentRole),
                             other.data(TocOutlineModel::CurrentRole));
                    // The fresh view knows nothing of the user's click, so this one row is
                    // expected to be closed where the fresh view has it open.
                    const bool userCollapsed = model.heading(one)->blockId == collapsedBlock;
                    // A row without children shows none, expanded or not.
                    if (model.hasChildren(one)) {
                        QCOMPARE(f.tree.isExpanded(one), fresh.isExpanded(other) && !userCollapsed);
                    }
                    compare(one, fresh, other);
                }
            };
        for (int round = 0; round < 60; ++round) {
            // A heading made or taken back anywhere but the collapsed part's.
            std::uint64_t first = below(headings.size());
            // Takes a heading away in about half the rounds, but never the collapsed one, whose
            // state the comparison needs to the end.
            const bool removes = below(2) == 0 && headings[first].blockId != collapsedBlock;
            std::vector<quillet::api::FfiTocHeading> came;
            if (!removes) {
                // A new heading goes strictly between its neighbours. With the previous one at 5
                // and the next at 12, low is 6 and the offset falls from 6 to 11.
                const std::uint64_t low = first == 0 ? 0 : headings[first - 1].utf16Offset + 1;
                // Neighbours with no free offset between them leave no room, and below(0) would
                // divide by zero, so the round is skipped.
                if (headings[first].utf16Offset <= low) {
                    continue;
                }
                came.push_back(heading(std::uint8_t(1 + below(3)),
                                       low + below(headings[first].utf16Offset - low)));
            }
            // The splice counts headings in document order without regard to nesting: starting at
            // first, this many go and the new ones take their place.
            const std::uint64_t removed = removes ? 1 : 0;
            *next = {.generation = 0,
                     .shifts = std::vector<quillet::api::FfiTocShift>{},
                     .retitled = {},
                     .spliced = quillet::api::FfiTocSplice{
                         .first = first, .removed = removed, .headings = came}};
            // Repeats the splice on the record, removing before inserting, so the position first
            // means the same in both.
            headings.erase(headings.begin() + std::ptrdiff_t(first),
                           headings.begin() + std::ptrdiff_t(first + removed));
            headings.insert(headings.begin() + std::ptrdiff_t(first), came.begin(), came.end());
            // The caret moves before the refresh, so the current section has to be found again
            // once the headings have changed.
            tab->setCursorOffset(below(end));
            tab->refreshToc();
            QCoreApplication::processEvents();
            if (round % 6 == 5) {
                TocOutlineView fresh;
                // Opens levels 1 and 2, as the section does while its tab remembers nothing. The
                // collapse in the long outline was not recorded in the tab, so this remains the
                // right measure.
                fresh.showOutline(std::make_shared<TocOutline>(tab->outline()),
                                  f.view.model().currentSectionID(),
                                  quillet::app::TocExpansion::upToLevel(2));
                // Checks the tab's outline itself first, so that a wrong splice is not taken for a
                // fault of the rows.
                QCOMPARE(tab->outline(), TocOutline(quillet::app::nestTocHeadings(headings, end)));
                compare({}, fresh, {});
                if (QTest::currentTestFailed()) {
                    return;
                }
            }
        }
        QCOMPARE(model.rebuildCount(), 1);
        QCOMPARE(std::size_t(std::ranges::count(f.document(tab)->calls, "toc")), reads);
    }

    // A heading made under one that had no children, in the short list:
    // that row opens as it would in a list made afresh, the new row shown.
    void aHeadingMadeUnderALeafShowsInTheShortList() {
        TocSidebarFixture f;
        const auto heading = [](std::string text, std::uint8_t level, std::uint64_t offset) {
            return quillet::api::FfiTocHeading{
                .level = level, .text = std::move(text), .utf16Offset = offset, .blockId = offset};
        };
        // Appendix comes last and has no children. The document ends at 70, which leaves room for
        // Notes at 60.
        f.toc = quillet::app::nestTocHeadings({heading("Guide", 1, 0), heading("Setup", 2, 10),
                                               heading("Linux", 3, 20), heading("Appendix", 1, 50)},
                                              70);
        auto tab = f.open();
        f.view.show();
        const auto next = f.scriptTocChanges(tab);
        next->shifts = std::vector<quillet::api::FfiTocShift>{};
        tab->refreshToc(); // read whole once more, to learn the generation
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Linux", "Appendix"}));

        *next = {.generation = 0,
                 .shifts = std::vector<quillet::api::FfiTocShift>{},
                 .retitled = {},
                 .spliced = quillet::api::FfiTocSplice{
                     .first = 4, .removed = 0, .headings = {heading("Notes", 2, 60)}}};
        // Offset 64 still belongs to Appendix here; after the refresh it belongs to Notes at 60.
        tab->setCursorOffset(64);
        tab->refreshToc();
        QCoreApplication::processEvents();
        // Appendix had nothing to open before. With no set in the tab, its level 1 makes it open
        // by default, so Notes shows without a click.
        QCOMPARE(f.rows(), QStringList({"Guide", "Setup", "Linux", "Appendix", "Notes*"}));
        QCOMPARE(f.tree.outlineModel().rebuildCount(), 1);
    }

    // --- Rows ------------------------------------------------------------------

    void foldButtonsAndFoldedTitles() {
        // Chevrons then take their final angle at once, so pictures taken right after a click can
        // be compared pixel by pixel.
        quillet::app::UiEnvironment::setReduceMotion(true);
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        const QPersistentModelIndex guide = f.row("Guide");
        const QPersistentModelIndex linux = f.row("Linux");
        // A heading with children discloses, turned while expanded.
        QCOMPARE(f.tree.chevronAngle(guide), 90.0);
        QCOMPARE(f.tree.chevronAngle(f.row("Appendix")), 0.0);
        QVERIFY(!f.folded("Linux"));
        const QImage unfolded = f.grabRow(linux);

        // A heading without children folds: its control and title change.
        f.clickControl(linux);
        // Folds are remembered by block id, not by outline id: Linux at offset 20 has block id
        // 1020 and Guide at 0 has 1000.
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1020}));
        QVERIFY(f.folded("Linux"));
        QVERIFY(f.grabRow(linux) != unfolded);
        QVERIFY(!tab->pendingJump());
        f.clickControl(linux);
        QVERIFY(tab->foldedHeadings().isEmpty());
        // Unfolding must bring back exactly the first picture, leaving no faded title or changed
        // control behind.
        QCOMPARE(f.grabRow(linux), unfolded);

        // A folded parent keeps its turned chevron; only the title fades.
        const QImage guideUnfolded = f.grabRow(guide);
        // Folds Guide through the tab, because the control on a row with children opens and closes
        // it instead.
        tab->toggleFold(1000);
        QVERIFY(f.folded("Guide"));
        QCOMPARE(f.tree.chevronAngle(guide), 90.0);
        QVERIFY(f.grabRow(guide) != guideUnfolded);
        QCOMPARE(f.row("Guide"), QModelIndex(guide));
        // The setting is shared by all tests in the process, so it is cleared again for those that
        // follow.
        quillet::app::UiEnvironment::setReduceMotion(std::nullopt);
    }

    // With motion allowed, a clicked chevron turns over a short while.
    void theChevronTurns() {
        quillet::app::UiEnvironment::setReduceMotion(false);
        TocSidebarFixture f;
        f.toc = {tocHeading("Guide", 1, 0, {tocHeading("Setup", 2, 10)}),
                 tocHeading("Appendix", 1, 50, {tocHeading("Notes", 2, 60)})};
        auto tab = f.open();
        // Naming Appendix alone keeps Guide closed at first, so its chevron has a turn to make.
        tab->setTocExpanded({"/50#1"});
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const QPersistentModelIndex guide = f.row("Guide");
        QCOMPARE(f.tree.chevronAngle(guide), 0.0);
        f.clickControl(guide);
        QCOMPARE(tab->tocExpanded(), QSet<QString>({"/0#0", "/50#1"}));
        // The rows open at once; the turn of the chevron alone takes time.
        QCOMPARE(f.rows(), QStringList({"Guide*", "Setup", "Appendix", "Notes"}));
        // Read right after the click, the angle is still on its way to 90, and the next line waits
        // until it arrives.
        QVERIFY(f.tree.chevronAngle(guide) < 90.0);
        QTRY_COMPARE(f.tree.chevronAngle(guide), 90.0);
        quillet::app::UiEnvironment::setReduceMotion(std::nullopt);
    }

    void menusPerRowKind() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        const QModelIndex guide = f.row("Guide");
        QCOMPARE(menuItems(f.tree.makeContextMenu(guide)), QStringList({"Fold Section", "Rename"}));
        // The chevron's own menu folds but does not offer to rename.
        QCOMPARE(menuItems(f.tree.makeDisclosureMenu(guide)), QStringList({"Fold Section"}));

        // Kept here and not passed to the helper, which would delete it before the action could be
        // triggered.
        QMenu* disclosureMenu = f.tree.makeDisclosureMenu(guide);
        disclosureMenu->actions().at(0)->trigger();
        delete disclosureMenu;
        QCOMPARE(tab->foldedHeadings(), QSet<std::uint64_t>({1000}));
        // The first entry names what it would do next, so it reads differently once Guide is
        // folded.
        QCOMPARE(menuItems(f.tree.makeContextMenu(f.row("Guide"))),
                 QStringList({"Unfold Section", "Rename"}));

        QMenu* menu = f.tree.makeContextMenu(f.row("Appendix"));
        // Entry 1 is Rename, after the fold entry at 0.
        menu->actions().at(1)->trigger();
        delete menu;
        QCOMPARE(f.tree.renamingIndex(), f.row("Appendix"));
        QCOMPARE(f.tree.renameField()->text(), QString("Appendix"));
    }

    void renameWithReturnAndEscape() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        auto document = f.document(tab);
        // The planner gives this same answer to any rename. The test looks at what was asked and
        // how often, not at the resulting text.
        document->planHeadingRenameScript.fallback =
            FfiEditPlan{{{50, 58, "# Notes"}}, std::nullopt};
        const QPersistentModelIndex setup = f.row("Setup");

        // A double click opens the field holding the title; Escape closes it
        // and touches nothing.
        QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, {},
                           f.tree.visualRect(setup).center());
        QCOMPARE(f.tree.renamingIndex(), QModelIndex(setup));
        QLineEdit* field = f.tree.renameField();
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->placeholderText(), QString("Heading"));
        QVERIFY(f.tree.visualRect(setup).contains(field->geometry().center()));
        QTest::keyClicks(field, "Install");
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!f.tree.isRenaming());
        // Escape drops the typed text before the planner hears of it.
        QVERIFY(document->planHeadingRenameCalls.empty());

        // The next rename starts from the title again; Return commits it.
        f.tree.startRename(setup);
        field = f.tree.renameField();
        QCOMPARE(field->text(), QString("Setup"));
        field->setText("  Install ");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!f.tree.isRenaming());
        QCOMPARE(document->planHeadingRenameCalls.size(), std::size_t{1});
        QCOMPARE(document->planHeadingRenameCalls[0].offset, 10u);
        // The blanks around the typed title are trimmed before the planner gets it.
        QCOMPARE(document->planHeadingRenameCalls[0].newText, std::string("Install"));
        // One plan leads to one applied edit.
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});

        // The unchanged title asks nothing of the core; clicks elsewhere
        // neither commit nor cancel.
        f.tree.startRename(f.row("Setup"));
        f.click(f.row("Appendix"));
        QVERIFY(f.tree.isRenaming());
        QTest::keyClick(f.tree.renameField(), Qt::Key_Return);
        // Still the one call from before: Return on an unchanged title closes without asking for a
        // plan.
        QCOMPARE(document->planHeadingRenameCalls.size(), std::size_t{1});
    }

    void aRenameStaysOpenAcrossRedrawsOfItsHeading() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        f.tree.startRename(f.row("Appendix"));
        // The keys replace the whole title, as the field reads just "Notes" later, so opening it
        // must have selected the text.
        QTest::keyClicks(f.tree.renameField(), "Notes");
        tab->setCursorOffset(55);
        // A reference into the document's script, so the changes made through it arrive with the
        // next refresh.
        auto& toc = f.document(tab)->tocScript.fallback;
        toc[0].text = "Handbook";
        tab->refreshToc();
        // A caret move and a new title on another heading redraw rows, but Appendix keeps its id
        // "/50#1", and the field stays with its text.
        QCOMPARE(f.tree.renamingIndex(), f.row("Appendix"));
        QCOMPARE(f.tree.renameField()->text(), QString("Notes"));
        QCOMPARE(f.rows().first(), QString("Handbook"));

        // A heading that moved (text typed above it) is another row.
        toc[1].utf16Offset = 52;
        tab->refreshToc();
        QVERIFY(!f.tree.isRenaming());

        // A rename folded away under its parent ends.
        f.tree.startRename(f.row("Setup"));
        f.clickControl(f.row("Handbook"));
        QVERIFY(!f.tree.isRenaming());

        // Another document's first heading has the same id, but not the
        // open rename: a Return there would rename the wrong heading.
        f.tree.startRename(f.row("Handbook"));
        auto other = f.h.workspace.documents().open(QUrl::fromLocalFile(f.h.file("b.md")));
        other->refreshToc();
        // The second document was prepared from the fixture's unchanged list. Its first heading is
        // therefore called Guide, not Handbook, under the same id.
        QCOMPARE(f.id("Guide"), QString("/0#0"));
        QVERIFY(!f.tree.isRenaming());
    }

    // While a heading is dragged over a row, the row shows that the section
    // lands above it; over itself it shows nothing.
    void aDragShowsWhereTheSectionLands() {
        TocSidebarFixture f;
        f.open();
        f.view.show();
        const QModelIndex guide = f.row("Guide");
        // Taken before the drag, to compare with the row during it and after it.
        const QImage before = f.grabRow(guide);
        QMimeData data;
        // A drag carries the heading's id as plain text; the row under it is compared with that
        // id.
        data.setText(f.id("Appendix"));
        const QPoint at = f.tree.visualRect(guide).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.tree.viewport(), &enter);
        QCOMPARE(f.tree.dropTarget(), guide);
        const QImage over = f.grabRow(guide);
        QVERIFY(over != before);
        // Probes the top pixel row near the right edge, where the landing line shows in the accent
        // colour clear of the title.
        QCOMPARE(over.pixelColor(over.width() - 3, 0).rgb(), Theme::accent(f.tree.palette()).rgb());
        QDragLeaveEvent leave;
        QApplication::sendEvent(f.tree.viewport(), &leave);
        QVERIFY(!f.tree.dropTarget().isValid());
        // Leaving must clear the line completely, not just forget the target.
        QCOMPARE(f.grabRow(guide), before);

        data.setText(f.id("Guide"));
        QDragEnterEvent itself(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.tree.viewport(), &itself);
        // The dragged id is now that of the row underneath, so there is no target.
        QVERIFY(!f.tree.dropTarget().isValid());
    }

    void dropsMoveSections() {
        TocSidebarFixture f;
        auto tab = f.open();
        f.view.show();
        auto document = f.document(tab);
        const std::vector<FfiReplacement> move{{0, 0, "# Appendix\n"}, {50, 60, ""}};
        // The first move gets a plan and the second an error. Answers are used in order, so a move
        // that should not have happened would take the error meant for the last drop.
        document->planSectionMoveScript.then(FfiEditPlan{move, std::nullopt})
            .thenThrow(FfiError{FfiError::Io{"disk gone"}});
        const QString appendix = f.id("Appendix");

        // The move runs once the drop has returned.
        dropText(f.tree, f.row("Guide"), appendix);
        // Nothing has been planned when the drop returns; the move is queued and runs with the
        // events handled in the next check.
        QVERIFY(document->planSectionMoveCalls.empty());
        QTRY_COMPARE(document->planSectionMoveCalls.size(), std::size_t{1});
        // The offsets come from the two rows: Appendix at 50 is the source, and Guide at 0 is the
        // heading it lands before.
        QCOMPARE(document->planSectionMoveCalls[0].sourceHeadingUtf16, 50u);
        QCOMPARE(document->planSectionMoveCalls[0].targetUtf16, 0u);
        QCOMPARE(document->planSectionMoveCalls[0].placement, FfiSectionPlacement::before);
        QCOMPARE(document->applyEditsCalls.at(0).replacements, move);

        // Onto itself, or text from elsewhere: nothing.
        dropText(f.tree, f.row("Guide"), f.id("Guide"));
        // This is a title and not an id, so it names no heading even though a row with that text
        // exists.
        dropText(f.tree, f.row("Guide"), "Appendix");
        // Gives a wrongly queued move the chance to run, or the unchanged count below would mean
        // little.
        QCoreApplication::processEvents();
        QCOMPARE(document->planSectionMoveCalls.size(), std::size_t{1});
        QVERIFY(!f.h.workspace.prompts().errorAlert());

        // The planner refuses (a heading onto its own descendant, say).
        dropText(f.tree, f.row("Linux"), f.id("Guide"));
        QTRY_VERIFY(f.h.workspace.prompts().errorAlert());
        QCOMPARE(f.h.workspace.prompts().errorAlert()->title, QString("Couldn’t move section"));
        // The error came from planning, so no edits were applied, and the count stays at the first
        // move's one.
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});
    }

    void eachRowIsOneAccessibleElement() {
        TocSidebarFixture f;
        auto tab = f.open();
        tab->setCursorOffset(12);
        f.view.show();
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&f.tree);
        QVERIFY(tree && tree->tableInterface());
        QCOMPARE(tree->text(QAccessible::Name), QString("Table of contents"));
        const auto cell = [&](const QString& title) {
            // The accessible table numbers the rows on show from the top, so the row's place in
            // that list is its cell row: Guide 0, Setup 1, Linux 2.
            return tree->tableInterface()->cellAt(int(f.shown().indexOf(f.row(title))), 0);
        };
        QAccessibleInterface* setup = cell("Setup");
        QVERIFY(setup);
        QCOMPARE(setup->text(QAccessible::Name), QString("Setup"));
        QCOMPARE(setup->text(QAccessible::Description), QString("Heading level 2"));
        // The current section is reported as selected, so a screen reader learns what sighted
        // users see as shading. The caret at 12 is in Setup.
        QVERIFY(setup->state().selected);
        QVERIFY(!cell("Guide")->state().selected);
        tab->setCursorOffset(2);
        // At offset 2 the caret is in Guide. The cell is asked for again, so the state read is
        // that after the move.
        QVERIFY(cell("Guide")->state().selected);
        QVERIFY(!cell("Setup")->state().selected);
    }
};

QTEST_MAIN(TocSidebarViewTest)
#include "toc_sidebar_view_test.moc"
