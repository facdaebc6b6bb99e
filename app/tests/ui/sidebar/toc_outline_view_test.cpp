/*
 * Tests the outline tree and its model directly, without a sidebar or a document around them.
 * Outlines go in through showOutline or moveOutline, and the tests tell apart three outcomes: rows
 * changed in place, the expansion applied again, and a full rebuild, counted by the model. Rows
 * are found by ids made from heading offsets, so an id changes when text before its heading does.
 * The last test compares many random moves with a model built afresh from the same headings.
 */
#include "RepaintCheck.h"
#include "TocItems.h"
#include "sidebar/TocOutlineView.h"

#include <QAbstractItemModelTester>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <random>

using quillet::app::tocHeading;
using quillet::app::TocNode;
using quillet::app::TocOutline;
using quillet::app::TocOutlineModel;
using quillet::app::TocOutlineView;

namespace {

// Guide (Setup (Linux), Usage), Appendix (Notes), Index; `typed` units
// typed into the Guide's section move the headings after it.
std::vector<quillet::api::FfiTocItem> guide(const std::string& setupTitle = "Setup",
                                            std::uint64_t typed = 0) {
    // With typed at 3 the offsets become Setup 13, Linux 23, Usage 43, Appendix 53, Notes 63 and
    // Index 73, while Guide stays at 0.
    return {tocHeading("Guide", 1, 0,
                       {tocHeading(setupTitle, 2, 10 + typed, {tocHeading("Linux", 3, 20 + typed)}),
                        tocHeading("Usage", 2, 40 + typed)}),
            tocHeading("Appendix", 1, 50 + typed, {tocHeading("Notes", 2, 60 + typed)}),
            tocHeading("Index", 1, 70 + typed)};
}

// The guide with one more top-level heading at its end: another tree, the
// same ids for the headings it shares.
std::vector<quillet::api::FfiTocItem> longerGuide() {
    std::vector<quillet::api::FfiTocItem> items = guide();
    items.push_back(tocHeading("Errata", 1, 80));
    return items;
}

// Makes a new outline object on each call, so showing the same items twice hands the view an equal
// outline, not the same one.
std::shared_ptr<TocOutline> shared(const std::vector<quillet::api::FfiTocItem>& items) {
    return std::make_shared<TocOutline>(items);
}

// An id is the parent's id, then a slash, the heading's offset, a hash and its place among its
// siblings: Appendix at offset 50 is the second top-level heading, hence "/50#1".
const QString guideID = "/0#0";
const QString setupID = "/0#0/10#0";
const QString appendixID = "/50#1";

// The view comes first because the model reference, the tester and both spies attach to it. The
// tester watches the model's signals during each test and reports a broken model contract as a
// test failure.
struct Fixture {
    TocOutlineView view;
    TocOutlineModel& model = view.outlineModel();
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy toggles{&view, &TocOutlineView::expansionToggled};
    QSignalSpy jumps{&view, &TocOutlineView::jumpRequested};

    Fixture() {
        // A size and a shown window give the rows real geometry, which the simulated clicks and
        // the visualRect calls depend on.
        view.resize(240, 400);
        view.show();
    }
    // Searches the whole tree by the id role, collapsed branches included. When nothing matches,
    // the list is empty and value(0) yields an invalid index.
    QModelIndex index(const QString& id) const {
        QModelIndexList found = model.match(model.index(0, 0), TocOutlineModel::IDRole, id, 1,
                                            Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    bool expanded(const QString& id) const { return view.isExpanded(index(id)); }
    bool current(const QString& id) const {
        return index(id).data(TocOutlineModel::CurrentRole).toBool();
    }
    // A click on the disclosure triangle of the row, as the user makes it.
    void clickDisclosure(const QString& id) {
        // The item's rectangle begins after its indentation, so half an indentation to its left is
        // the middle of the triangle. The row must be on show: a row under a collapsed parent has
        // no rectangle to aim at.
        const QRect row = view.visualRect(index(id));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(row.left() - view.indentation() / 2, row.center().y()));
    }
};

// Gathers the regions a widget repaints.
class PaintRecorder : public QObject {
public:
    // Keeps a reference to the caller's region, so that region must outlive the recorder; the test
    // declares it first for this reason.
    explicit PaintRecorder(QRegion& painted) : m_painted(painted) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_painted += static_cast<QPaintEvent*>(event)->region();
        }
        // The base class answers false, which lets the event go on to the widget, so recording
        // does not stop the painting.
        return QObject::eventFilter(watched, event);
    }

private:
    QRegion& m_painted;
};

} // namespace

class TocOutlineViewTest : public QObject {
    Q_OBJECT
private slots:
    void rowsAndTheirTexts() {
        Fixture f;
        f.view.showOutline(shared(guide()), std::nullopt, QSet<QString>{});
        QCOMPARE(f.model.rowCount(), 3);
        QCOMPARE(f.model.rowCount(f.index(guideID)), 2);
        QCOMPARE(f.model.rowCount(f.index(setupID)), 1);
        QCOMPARE(f.model.rowCount(f.index(appendixID)), 1);
        // Row 2 is Index, the heading without children.
        QVERIFY(!f.model.hasChildren(f.model.index(2, 0)));
        QCOMPARE(f.model.parent(f.index(setupID)), f.index(guideID));
        const QModelIndex setup = f.index(setupID);
        QCOMPARE(setup.data().toString(), QString("Setup"));
        QCOMPARE(setup.data(Qt::ToolTipRole).toString(), QString("Setup"));
        QCOMPARE(setup.data(TocOutlineModel::LevelTextRole).toString(), QString("Heading level 2"));
        QCOMPARE(f.view.sizeHintForRow(0), TocOutlineView::rowHeight);
        QCOMPARE(f.view.accessibleName(), QString("Table of contents"));
        QCOMPARE(f.view.accessibleDescription(), QString("Headings in the current document"));
    }

    void rebuildsOnlyWhenTheTreeChanges() {
        Fixture f;
        f.view.showOutline(shared(guide()), guideID, QSet<QString>{guideID});
        // Filling the empty model counts as the first rebuild, so the later counts start from 1.
        QCOMPARE(f.model.rebuildCount(), 1);

        // Levels, block ids and titles: the rows take them in place, and
        // only the rows that changed are marked.
        auto retitled = guide("Install");
        // Together with the new title for Setup, this gives three changed rows: Guide by its
        // level, Setup by its text and Index by its block id. No heading comes, goes or changes
        // its parent.
        retitled[0].level = 2;
        retitled[2].blockId = 9;
        QSignalSpy changed(&f.model, &TocOutlineModel::dataChanged);
        f.view.showOutline(shared(retitled), guideID, QSet<QString>{});
        QCOMPARE(f.model.rebuildCount(), 1);
        QSet<QString> marked;
        for (const QVariantList& signal : std::as_const(changed)) {
            // Equal corners mean that a signal covers a single row. A signal spanning a range
            // could hide untouched rows among the marked ones.
            QCOMPARE(signal[0], signal[1]);
            marked << signal[0].toModelIndex().data(TocOutlineModel::IDRole).toString();
        }
        QCOMPARE(marked, (QSet<QString>{guideID, setupID, "/70#2"}));
        QCOMPARE(f.index(guideID).data(TocOutlineModel::LevelTextRole).toString(),
                 QString("Heading level 2"));
        QCOMPARE(f.index(setupID).data().toString(), QString("Install"));

        // Errata makes a fourth top-level row, which the rows cannot take in place here, so the
        // count goes from 1 to 2.
        f.view.showOutline(shared(longerGuide()), setupID, QSet<QString>{});
        QCOMPARE(f.model.rebuildCount(), 2);
        QCOMPARE(f.model.rowCount(), 4);
        auto fewer = guide();
        // Takes Usage away, leaving Setup as Guide's one child.
        fewer[0].children.pop_back();
        f.view.showOutline(shared(fewer), setupID, QSet<QString>{});
        QCOMPARE(f.model.rebuildCount(), 3);
        QCOMPARE(f.model.rowCount(f.index(guideID)), 1);
    }

    // A title typed in place repaints its row alone, and leaves the rows as
    // a full repaint would draw them: the current one, a child, a title
    // grown past the row's width.
    void aRetitledRowRepaintsAsAWholeRepaintWould() {
        Fixture f;
        f.view.showOutline(shared(guide()), setupID, QSet<QString>{guideID, setupID});
        // Nothing is painted before the window is exposed, so the repaint checks would have no
        // drawn rows to compare with.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const QRect setup = f.view.visualRect(f.index(setupID));
        const QRect linux = f.view.visualRect(f.index("/0#0/10#0/20#0"));
        // The titles run through one letter more, 40 letters that overflow the row, and back to
        // the first title, so both growing and shrinking text must clear what was drawn before.
        for (const std::string& title :
             {std::string("Setupx"), std::string(40, 'w'), std::string("Setup")}) {
            const quillet::app::Repaint repaint = quillet::app::repaintOf(f.view.viewport(), [&] {
                f.view.showOutline(shared(guide(title)), setupID, QSet<QString>{guideID, setupID});
            });
            // The empty stale region shows that no pixel was left behind. The two checks after it
            // pin the painting to the row of Setup, sparing its child Linux.
            QCOMPARE(repaint.stale.boundingRect(), QRect());
            QVERIFY(repaint.painted.intersects(setup));
            QVERIFY(!repaint.painted.intersects(linux));
        }
        const auto linuxTitled = [](const std::string& title) {
            auto items = guide();
            // The path runs from Guide to its first child Setup and on to that row's first child,
            // Linux.
            items[0].children[0].children[0].text = title;
            return shared(items);
        };
        const quillet::app::Repaint repaint = quillet::app::repaintOf(f.view.viewport(), [&] {
            f.view.showOutline(linuxTitled("Linux and BSD"), setupID,
                               QSet<QString>{guideID, setupID});
        });
        QCOMPARE(repaint.stale.boundingRect(), QRect());
        QVERIFY(!repaint.painted.intersects(setup));
        // Five outlines were shown, the first and four with new titles, and the first alone built
        // rows.
        QCOMPARE(f.model.rebuildCount(), 1);
    }

    // A new title counts as a reload, without one: the tab's expanded set is
    // applied again, over what the user expanded since.
    void aNewTitleAppliesTheTabsExpansionAgain() {
        Fixture f;
        f.view.showOutline(shared(guide()), setupID, QSet<QString>{guideID, setupID});
        f.clickDisclosure(appendixID);
        QVERIFY(f.expanded(appendixID));
        QSignalSpy resets(&f.model, &TocOutlineModel::modelReset);
        f.view.showOutline(shared(guide("Install")), setupID, QSet<QString>{guideID});
        QCOMPARE(resets.size(), 0);
        // The set passed with the new title holds Guide alone. Setup closes because it is missing
        // from the set, and so does Appendix, although the user had opened it.
        QVERIFY(f.expanded(guideID) && !f.expanded(setupID) && !f.expanded(appendixID));
        QVERIFY(f.current(setupID));
    }

    // Typing before headings changes their ids, not the outline the view
    // shows: the rows take the new ids in place.
    void typingBeforeHeadingsKeepsTheRows() {
        Fixture f;
        f.view.showOutline(shared(guide()), setupID, QSet<QString>{guideID, setupID});
        f.clickDisclosure(appendixID);
        const QModelIndex before = f.index(setupID);
        QSignalSpy resets(&f.model, &TocOutlineModel::modelReset);

        for (std::uint64_t typed = 1; typed <= 3; ++typed) {
            const QString movedSetup = "/0#0/" + QString::number(10 + typed) + "#0";
            // The set leaves out Setup, which is open. It stays open below, because moved offsets
            // alone do not apply the set again.
            f.view.showOutline(shared(guide("Setup", typed)), movedSetup, QSet<QString>{guideID});
            // Index equality covers the row and its internal id, so this fails if the row was made
            // anew. On the first pass "/0#0/11#0" must lead to the index that "/0#0/10#0" gave
            // before.
            QCOMPARE(f.index(movedSetup), before);
            QVERIFY(f.current(movedSetup));
            QCOMPARE(f.model.heading(f.model.indexOf(movedSetup))->utf16Offset, 10 + typed);
        }
        QCOMPARE(resets.size(), 0);
        QCOMPARE(f.model.rebuildCount(), 1);
        // The old id names offset 10, and Setup is now at 13.
        QVERIFY(!f.index(setupID).isValid());
        QVERIFY(f.expanded("/0#0/13#0") && f.expanded("/53#1"));
        QCOMPARE(f.model.indexOf("/0#0/13#0/23#0").data().toString(), QString("Linux"));
        // Ids of another outline, or of no row, find nothing.
        for (const QString& foreign : {QString("/0#0/10#0"), QString("/0#7"), QString("x"),
                                       QString("/0#0/13#0/23#0/1#0"), QString()}) {
            // The first foreign id is Setup's before the moves, the second names a place no
            // top-level row has, the third is not in the id form, and the fourth goes one step
            // below Linux, which has no children.
            QVERIFY(!f.model.indexOf(foreign).isValid());
        }
    }

    void aHighlightMoveKeepsTheExpansion() {
        Fixture f;
        f.view.showOutline(shared(guide()), guideID, QSet<QString>{guideID, setupID});
        QVERIFY(f.expanded(guideID) && f.expanded(setupID) && !f.expanded(appendixID));
        QVERIFY(f.current(guideID));

        f.clickDisclosure(appendixID);
        QVERIFY(f.expanded(appendixID));
        QSignalSpy changed(&f.model, &TocOutlineModel::dataChanged);
        // The tab's set changed too, but only a rebuild applies it.
        f.view.showOutline(shared(guide()), setupID, QSet<QString>{guideID});
        QVERIFY(f.expanded(setupID) && f.expanded(appendixID));
        QVERIFY(!f.current(guideID) && f.current(setupID));
        // One signal is for the row losing the mark and one for the row gaining it. An equal
        // outline must not signal its other rows.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(f.model.rebuildCount(), 1);

        // A rebuild applies the set as it is then.
        f.view.showOutline(shared(longerGuide()), std::nullopt, QSet<QString>{guideID});
        QVERIFY(f.expanded(guideID) && !f.expanded(setupID) && !f.expanded(appendixID));
        QVERIFY(!f.current(setupID));
    }

    // The shading of the row that was current goes whole, the part under
    // the indentation too (a child row's shading starts left of its item).
    void theCurrentMarkMovesWithItsWholeRow() {
        Fixture f;
        f.view.showOutline(shared(guide()), setupID, QSet<QString>{guideID, setupID});
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // Lets the first paints finish before the recorder is installed. Otherwise they would
        // cover the whole view and the last check would pass whatever the mark did.
        QCoreApplication::processEvents();
        const QRect setup = f.view.visualRect(f.index(setupID));
        // Makes sure that the point at x = 6 probed below lies under the indentation and not in
        // the item itself.
        QVERIFY(setup.left() > 10);
        QRegion painted;
        PaintRecorder recorder(painted);
        f.view.viewport()->installEventFilter(&recorder);

        f.view.showOutline(shared(guide()), appendixID, QSet<QString>{guideID, setupID});
        QCoreApplication::processEvents();
        QVERIFY(painted.contains(QPoint(6, setup.center().y())));
    }

    void onlyTheUsersExpansionsAreReported() {
        Fixture f;
        f.view.showOutline(shared(guide()), std::nullopt, QSet<QString>{guideID, appendixID});
        f.view.showOutline(shared(longerGuide()), std::nullopt, QSet<QString>{guideID, setupID});
        // The first outline and then the rebuild opened and closed rows, yet neither may reach the
        // signal, or the view's own changes would be taken for the user's choices.
        QCOMPARE(f.toggles.size(), 0);

        f.clickDisclosure(setupID);
        QCOMPARE(f.toggles.size(), 1);
        // The second set had opened Setup, so the click closes it. Appendix was left out of that
        // set, so its click opens it.
        QCOMPARE(f.toggles[0], QVariantList({setupID, false}));
        f.clickDisclosure(appendixID);
        QCOMPARE(f.toggles.size(), 2);
        QCOMPARE(f.toggles[1], QVariantList({appendixID, true}));
        QCOMPARE(f.jumps.size(), 0);
    }

    void clicksJumpButNotBelowTheLastRow() {
        Fixture f;
        f.view.showOutline(shared(guide()), std::nullopt, QSet<QString>{});
        const QRect appendix = f.view.visualRect(f.index(appendixID));
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, appendix.center());
        QCOMPARE(f.jumps.size(), 1);
        QCOMPARE(f.jumps[0][0].value<TocNode>().utf16Offset, std::uint64_t{50});

        // Four pixels above the viewport's lower edge, far below the three collapsed rows, there
        // is no row to jump to.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
                          QPoint(appendix.center().x(), f.view.viewport()->height() - 4));
        QCOMPARE(f.jumps.size(), 1);
    }

    // Moves kept pending: every row's id, shading and node read as those of
    // rows built from the moved outline, and nothing is rebuilt.
    void pendingMovesReadAsTheMovedOutline() {
        using quillet::api::FfiTocItem;
        using quillet::api::FfiTocShift;
        // A fixed seed gives the same outline and moves on every run, so a failure can be
        // repeated.
        std::mt19937 random(71);
        // Gives a number from 0 to n - 1; n must not be 0.
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        std::vector<FfiTocItem> items;
        std::uint64_t end = 0;
        for (int count = 0; count < 40; ++count) {
            std::vector<FfiTocItem>* siblings = &items;
            // Goes down at most two levels, each time into the last heading so far, so the list
            // keeps document order.
            for (std::uint64_t depth = below(3); depth > 0 && !siblings->empty(); --depth) {
                siblings = &siblings->back().children;
            }
            siblings->push_back(tocHeading("H" + std::to_string(count), 1, end));
            // About one heading in four shares its offset with the one before it; the others lie 1
            // to 30 units further on. Ids must still tell such neighbours apart by their place.
            end += below(4) == 0 ? 0 : 1 + below(30);
        }
        Fixture f;
        // The test keeps this pointer because the moves are added to the very object the view
        // holds.
        const auto shown = shared(items);
        f.view.showOutline(shown, std::nullopt, QSet<QString>{});
        QSignalSpy resets(&f.model, &TocOutlineModel::modelReset);
        const std::function<void(const QAbstractItemModel&, const QModelIndex&,
                                 const QAbstractItemModel&, const QModelIndex&, bool)>
            compare = [&](const QAbstractItemModel& one, const QModelIndex& oneParent,
                          const QAbstractItemModel& fresh, const QModelIndex& freshParent,
                          bool nodes) {
                // A failed check leaves only the current call of the lambda, not the test, so the
                // callers further up go on with their next rows.
                QCOMPARE(one.rowCount(oneParent), fresh.rowCount(freshParent));
                for (int row = 0; row < fresh.rowCount(freshParent); ++row) {
                    const QModelIndex mine = one.index(row, 0, oneParent);
                    const QModelIndex other = fresh.index(row, 0, freshParent);
                    for (const int role :
                         {int(TocOutlineModel::IDRole), int(TocOutlineModel::CurrentRole),
                          int(Qt::DisplayRole)}) {
                        QCOMPARE(mine.data(role), other.data(role));
                    }
                    if (nodes) {
                        QCOMPARE(f.model.heading(mine),
                                 static_cast<const TocOutlineModel&>(fresh).heading(other));
                    }
                    compare(one, mine, fresh, other, nodes);
                }
            };
        for (int round = 0; round < 40; ++round) {
            // The delta runs from -8 to 12, so headings move both ways, and the position may lie
            // past the last heading, where a move changes nothing.
            const std::vector<FfiTocShift> shifts{
                {.position = below(end + 10), .delta = std::int64_t(below(21)) - 8}};
            // The plain items take each move at once and serve as the expected result for the
            // outline that keeps its moves pending.
            quillet::app::shiftTocItems(items, shifts);
            const std::vector<TocNode> moved = TocNode::buildTree(items, QString());
            const std::vector<TocNode> flat = TocNode::flatten(moved);
            const auto current = TocNode::currentSectionID(flat, below(end + 10));
            // The outline's owner adds the moves, and settles them now and then.
            shown->appendShifts(shifts);
            // Settles in rounds 6, 13, 20, 27 and 34, so moves pile up for several rounds in
            // between.
            if (round % 7 == 6) {
                shown->settle();
            }
            // The outline already carries the new moves by now; the call tells the view to follow
            // them and set the current row. True means that the outline is the one the view shows.
            QVERIFY(f.view.moveOutline(*shown, current));
            TocOutlineModel fresh;
            fresh.update(shared(items), current);
            // Rows read by id as well; their headings (which apply the
            // moves) now and then.
            compare(f.model, {}, fresh, {}, round % 5 == 4);
            if (current) {
                QCOMPARE(f.model.heading(f.model.indexOf(*current))->id, *current);
            }
        }
        // The rows of another outline are not moved.
        QVERIFY(!f.view.moveOutline(TocOutline(), std::nullopt));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(f.model.rebuildCount(), 1);
    }
};

QTEST_MAIN(TocOutlineViewTest)
#include "toc_outline_view_test.moc"
