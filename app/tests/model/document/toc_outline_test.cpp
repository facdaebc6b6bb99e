/*
 * Checks TocOutline, which numbers headings in document order and answers questions by index,
 * against trees and outlines built afresh from the same headings. Edits reach it in two ways:
 * appendShifts keeps moves pending until settle applies them, and splice replaces a run of
 * headings. Reads have to give the same values whether moves are pending or settled, so the random
 * tests apply the same edits to plain items or a flat list of headings, build a new outline from
 * those and compare. flattened and tree turn the outline back into TocNode values for this.
 */
#include "TocItems.h"
#include "document/TocOutline.h"

#include <QTest>
#include <algorithm>
#include <limits>
#include <random>

using quillet::api::FfiTocItem;
using quillet::api::FfiTocShift;
using quillet::app::TocNode;
using quillet::app::TocOutline;

namespace {

// Expected values can be read off the offset: item(8) ends its section at 17 and has block id 80.
// The end is not tied to where the next heading starts.
FfiTocItem item(std::uint64_t offset, std::vector<FfiTocItem> children = {}) {
    return FfiTocItem{.level = 2,
                      .text = "T" + std::to_string(offset),
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = offset + 9,
                      .blockId = offset * 10,
                      .children = std::move(children)};
}

FfiTocItem titled(std::string text, std::uint64_t offset, std::vector<FfiTocItem> children = {}) {
    FfiTocItem made = item(offset, std::move(children));
    made.text = std::move(text);
    return made;
}

// Intro (Setup, Usage), Reference (Introduction, Étude (Deep dive)).
TocOutline guide() {
    return TocOutline({titled("Intro", 0, {titled("Setup", 10), titled("Usage", 20)}),
                       titled("Reference", 30,
                              {titled("Introduction", 40),
                               titled("\u00C9tude", 50, {titled("Deep dive", 60)})})});
}

QStringList ids(const TocOutline& outline) {
    QStringList out;
    for (const TocNode& node : outline.flattened()) {
        out << node.id;
    }
    return out;
}

// at gives no index when the caret is before the first heading, so that case has to be caught
// before path is asked; it reads as an empty path.
QStringList pathAt(const TocOutline& outline, std::uint64_t cursor) {
    const auto at = outline.at(cursor);
    return at ? outline.path(*at) : QStringList();
}

} // namespace

class TocOutlineTest : public QObject {
    Q_OBJECT
private slots:
    void buildsIdsFromOffsetsAndSiblingPositions() {
        const std::vector<FfiTocItem> items{item(0, {item(4), item(8, {item(9)})}), item(20)};
        const TocOutline outline(items);
        QCOMPARE(outline.headingCount(), std::size_t{5});
        // top stands for the parent of the headings that have none, so the top level is read like
        // any other list of children.
        QCOMPARE(outline.children(TocOutline::top).size(), std::size_t{2});
        QCOMPARE(outline.title(0), QString("T0"));
        // Index 2 is the heading at 8. Its end, 8 + 9 = 17, is kept as given although the next
        // heading starts at 9 and the next one outside it at 20.
        QCOMPARE(outline.heading(2).sectionEnd, std::uint64_t{17});
        QCOMPARE(outline.heading(2).blockId, std::uint64_t{80});
        // Numbered in document order, which is pre-order.
        QCOMPARE(ids(outline),
                 QStringList({"/0#0", "/0#0/4#0", "/0#0/8#1", "/0#0/8#1/9#0", "/20#1"}));
        QCOMPARE(outline.parent(3), TocOutline::Index(2));
        QCOMPARE(outline.row(4), 1);
        // As nodes: the same tree the items make.
        QCOMPARE(outline.tree(), TocNode::buildTree(items, QString()));
        QVERIFY(outline.flattened()[2].children.empty());
        // Each id finds its heading; ids written otherwise find none.
        for (TocOutline::Index at = 0; at < outline.headingCount(); ++at) {
            QCOMPARE(outline.find(outline.id(at)), std::optional(at));
        }
        // Each of these is close to an id but names nothing: no step at all, a leading zero in the
        // offset or the row, a right offset with a wrong row, a child below a heading that has
        // none, a slash at the end, and a letter for a number. A lookup that merely parsed the
        // numbers would take /05#0 for an offset of 5.
        for (const char16_t* id : {u"", u"/", u"/05#0", u"/0#00", u"/0#2", u"/0#0/8#0",
                                   u"/20#1/1#0", u"/0#0/8#1/9#0/", u"/x#0"}) {
            QCOMPARE(outline.find(QStringView(id)), std::optional<TocOutline::Index>());
        }
        QVERIFY(TocOutline().empty());
    }

    void currentSectionIsTheLastHeadingAtOrBeforeTheCaret() {
        // Two headings at one offset: the later one wins, out of order too.
        const TocOutline inOrder({item(3), item(3), item(10)});
        QCOMPARE(inOrder.at(2), std::optional<TocOutline::Index>());
        QCOMPARE(inOrder.id(*inOrder.at(3)), QString("/3#1"));
        QCOMPARE(inOrder.id(*inOrder.at(12)), QString("/10#2"));
        // Offsets can be out of document order, so the answer is the largest offset at or before
        // the caret, and the later heading among equals. At caret 10 all three headings qualify,
        // and the first one wins with 10; taking the last in document order would give /3#2.
        const TocOutline outOfOrder({item(10), item(3), item(3)});
        QCOMPARE(outOfOrder.at(2), std::optional<TocOutline::Index>());
        QCOMPARE(outOfOrder.id(*outOfOrder.at(3)), QString("/3#2"));
        QCOMPARE(outOfOrder.id(*outOfOrder.at(10)), QString("/10#0"));
        QCOMPARE(TocOutline().at(10), std::optional<TocOutline::Index>());
    }

    // The expected ids carry the rows of the full outline, so Usage stays /0#0/20#1 even when
    // Setup is filtered out.
    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        const QStringList all = {"/0#0",       "/0#0/10#0",  "/0#0/20#1",      "/30#1",
                                 "/30#1/40#0", "/30#1/50#1", "/30#1/50#1/60#0"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("blanks and line breaks") << " \n\t " << all;
        // A match keeps its whole subtree; Reference keeps only Introduction.
        QTest::newRow("word with spaces around")
            << "  intro " << QStringList{"/0#0", "/0#0/10#0", "/0#0/20#1", "/30#1", "/30#1/40#0"};
        QTest::newRow("grandchild keeps only its branch")
            << "DEEP" << QStringList{"/30#1", "/30#1/50#1", "/30#1/50#1/60#0"};
        QTest::newRow("plain letter finds accented capital")
            << "tud" << QStringList{"/30#1", "/30#1/50#1", "/30#1/50#1/60#0"};
        QTest::newRow("accented query finds plain letters")
            << "S\u00C9TUP" << QStringList{"/0#0", "/0#0/10#0"};
        QTest::newRow("a later sibling alone") << "usage" << QStringList{"/0#0", "/0#0/20#1"};
        QTest::newRow("no match") << "zebra" << QStringList{};
    }

    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        const TocOutline filtered = guide().filtered(query);
        QCOMPARE(ids(filtered), kept);
        // The kept headings keep their ids, which find them among the rows,
        // and their rows count only the siblings kept.
        for (TocOutline::Index at = 0; at < filtered.headingCount(); ++at) {
            // The row in an id and row() can differ in a filtered outline. For the query usage,
            // Usage has the id /0#0/20#1 but row 0, as its sibling Setup is gone. find has to go
            // by the first number and children by the second.
            QCOMPARE(filtered.find(filtered.id(at)), std::optional(at));
            QCOMPARE(filtered.children(filtered.parent(at))[std::size_t(filtered.row(at))], at);
        }
    }

    // Section ends as the core gives them (the next heading of the same or
    // a higher rank, else the end) follow the shape: read back alike, moved
    // with the offsets, and kept by a filter that leaves siblings out.
    void sectionEndsFollowTheShape() {
        const auto heading = [](std::string text, std::uint8_t level, std::uint64_t offset,
                                std::uint64_t end, std::vector<FfiTocItem> children = {}) {
            FfiTocItem made = titled(std::move(text), offset, std::move(children));
            made.level = level;
            made.sectionEnd = end;
            return made;
        };
        // In pre-order the ends are 50, 30, 30, 50 and 80. Linux ends where Usage starts, at a
        // heading of a higher rank outside its own parent, and Appendix runs to the end of the
        // text.
        const std::vector<FfiTocItem> items{
            heading("Guide", 1, 0, 50,
                    {heading("Setup", 2, 10, 30, {heading("Linux", 3, 20, 30)}),
                     heading("Usage", 2, 30, 50)}),
            heading("Appendix", 1, 50, 80)};
        TocOutline outline(items);
        QCOMPARE(outline.tree(), TocNode::buildTree(items, QString()));
        const auto ends = [](const TocOutline& read) {
            std::vector<std::uint64_t> out;
            for (const TocNode& node : read.flattened()) {
                out.push_back(node.sectionEnd);
            }
            return out;
        };
        // Position 25 lies after the headings at 0, 10 and 20, which stay, while their ends at 30
        // and 50 move by 3. An end therefore has to be shifted by its own offset and not by that
        // of its heading.
        outline.appendShifts({{.position = 25, .delta = 3}});
        const std::vector<std::uint64_t> moved{53, 33, 33, 53, 83};
        QCOMPARE(ends(outline), moved);
        outline.settle();
        QCOMPARE(ends(outline), moved);
        // Usage is left out here, yet Linux and Setup still end at 33 where it started. Ends
        // worked out anew from the kept headings would run on to 83.
        QCOMPARE(ends(outline.filtered("linux")), (std::vector<std::uint64_t>{53, 33, 33}));
        QCOMPARE(ends(outline.filtered("setup")), (std::vector<std::uint64_t>{53, 33, 33}));
        QCOMPARE(ends(outline.filtered("guide")), (std::vector<std::uint64_t>{53, 33, 33, 53}));
    }

    void filterKeepsHeadingsWhole() {
        const TocOutline filtered = guide().filtered("reference");
        // Reference keeps its id /30#1 and its subtree, while its row is counted anew and becomes
        // 0.
        QCOMPARE(filtered.tree(), std::vector<TocNode>{guide().tree()[1]});
        QCOMPARE(filtered.row(0), 0);
        QVERIFY(TocOutline().filtered("x").empty());
    }

    void path_data() {
        QTest::addColumn<quint64>("cursor");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("at the first heading") << quint64(0) << QStringList{"Intro"};
        QTest::newRow("inside a child") << quint64(25) << QStringList{"Intro", "Usage"};
        QTest::newRow("at a heading") << quint64(30) << QStringList{"Reference"};
        QTest::newRow("deepest") << quint64(99)
                                 << QStringList{"Reference", "\u00C9tude", "Deep dive"};
    }

    void path() {
        QFETCH(quint64, cursor);
        QFETCH(QStringList, path);
        QCOMPARE(pathAt(guide(), cursor), path);
    }

    void pathOfEqualOffsets() {
        const TocOutline outline({titled("A", 5, {titled("B", 5)}), titled("C", 9)});
        // Caret 5 meets A and its child B at once; the later of the two in document order wins, so
        // the path goes down to B.
        QCOMPARE(pathAt(outline, 4), QStringList());
        QCOMPARE(pathAt(outline, 5), QStringList({"A", "B"}));
    }

    // The shape holds the titles and the tree, not the levels, offsets or
    // block ids, which equality compares too.
    void shapeAndEquality() {
        const TocOutline one({titled("A", 5, {titled("B", 7)}), titled("C", 9)});
        // Offsets 6 and 8 and level 3 differ from the first outline, while titles and nesting do
        // not: the shape is the same but the outlines are not equal.
        FfiTocItem moved = titled("A", 6, {titled("B", 8)});
        moved.level = 3;
        const TocOutline other({moved, titled("C", 9)});
        QVERIFY(one.sameShape(other));
        QVERIFY(!(one == other));
        // The first puts C under A, and the third puts B at the top. The second keeps the nesting,
        // and its titles A, BC and an empty one also run together as ABC, so the borders between
        // titles have to count, not just the joined text.
        for (const TocOutline& different :
             {TocOutline({titled("A", 5, {titled("B", 7), titled("C", 9)})}),
              TocOutline({titled("A", 5, {titled("BC", 7)}), titled("", 9)}),
              TocOutline({titled("A", 5), titled("B", 7), titled("C", 9)})}) {
            QVERIFY(!one.sameShape(different));
        }
        QVERIFY(one == TocOutline({titled("A", 5, {titled("B", 7)}), titled("C", 9)}));
    }

    // The same tree with other titles, levels or blocks names the headings
    // that differ; another tree, with the same titles or not, names none.
    void retitledHeadingsOfTheSameTree() {
        const TocOutline one({titled("A", 5, {titled("B", 7)}), titled("C", 9)});
        // An empty list means the same tree with no heading changed. No list at all means another
        // tree, and the two must not be confused.
        QCOMPARE(one.retitled(one), std::vector<TocOutline::Index>{});
        FfiTocItem deeper = titled("B", 7);
        deeper.level = 4;
        FfiTocItem reblocked = titled("C", 9);
        reblocked.blockId = 1;
        QCOMPARE(TocOutline({titled("Ax", 5, {titled("B", 7)}), titled("C", 9)}).retitled(one),
                 (std::vector<TocOutline::Index>{0}));
        // A changed level or block id counts as a change even though the title is the same; B is
        // index 1 and C index 2.
        QCOMPARE(TocOutline({titled("A", 5, {deeper}), reblocked}).retitled(one),
                 (std::vector<TocOutline::Index>{1, 2}));
        // The first two titles are together two letters long in both outlines, so C starts at the
        // same place in the joined text. It must not be named, while both headings before it are.
        QCOMPARE(TocOutline({titled("", 5, {titled("BC", 7)}), titled("C", 9)}).retitled(one),
                 (std::vector<TocOutline::Index>{0, 1}));
        for (const TocOutline& other :
             {TocOutline({titled("A", 5, {titled("B", 7), titled("C", 9)})}),
              TocOutline({titled("A", 5), titled("B", 7), titled("C", 9)}),
              TocOutline({titled("A", 5, {titled("B", 7)})}), TocOutline()}) {
            QVERIFY(!other.retitled(one));
            QVERIFY(!one.retitled(other));
        }
    }

    // Random outlines moved by random shifts kept pending: every value read
    // (ids, offsets, the current section, a filtered copy) equals that of
    // the outline of the moved items, before and after settling, and the
    // old ids still naming a heading are exactly those the moved one holds.
    void pendingMovesReadAsTheMovedOutline() {
        std::mt19937 random(56);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        for (int round = 0; round < 300; ++round) {
            std::vector<FfiTocItem> items;
            std::uint64_t offset = below(3);
            for (std::uint64_t count = below(12); count > 0; --count) {
                std::vector<FfiTocItem>* siblings = &items;
                for (std::uint64_t depth = below(3); depth > 0 && !siblings->empty(); --depth) {
                    siblings = &siblings->back().children;
                }
                siblings->push_back(titled(below(2) == 0 ? "Alpha" : "Beta", offset));
                offset += below(4) == 0 ? 0 : 1 + below(30); // equal offsets now and then
            }
            TocOutline outline(items);
            const QStringList oldIDs = ids(outline);
            // Up to three batches are added without settling in between, so later shifts meet ones
            // already pending. The items take the same batches at once and serve as the measure.
            for (std::uint64_t batch = 1 + below(3); batch > 0; --batch) {
                std::vector<FfiTocShift> shifts;
                for (std::uint64_t count = 1 + below(3); count > 0; --count) {
                    shifts.push_back(
                        {.position = below(offset + 5), .delta = std::int64_t(below(41)) - 20});
                }
                outline.appendShifts(shifts);
                quillet::app::shiftTocItems(items, shifts);
            }
            const TocOutline fresh(items);
            const std::vector<TocNode> flat = fresh.flattened();
            // The first pass reads with the moves still pending, the second after settle has
            // applied them. The second pass also settles an outline with nothing pending, which
            // must change nothing.
            for (int settled = 0; settled < 2; ++settled) {
                QCOMPARE(outline.flattened(), flat);
                QCOMPARE(outline.filtered("alp").flattened(), fresh.filtered("alp").flattened());
                for (std::uint64_t cursor = 0; cursor < offset + 25; cursor += 1 + below(4)) {
                    // Shifts may have put offsets out of order, so at is held against a search
                    // over the flattened list of the fresh outline.
                    const auto at = outline.at(cursor);
                    QCOMPARE(at ? std::optional(outline.id(*at)) : std::nullopt,
                             TocNode::currentSectionID(flat, cursor));
                }
                for (const QString& id : oldIDs) {
                    // The old ids come from before the moves. find has to compare them with the
                    // shifted offsets, since the stored ones would still match ids that no longer
                    // hold.
                    QCOMPARE(outline.find(id).has_value(), ids(fresh).contains(id));
                }
                // One side may have moves pending and the other has none, so equality has to
                // compare the offsets as read and not as stored.
                QVERIFY(outline == fresh);
                outline.settle();
                QVERIFY(outline.pending().empty());
            }
        }
        // Ids name offsets of any width, from 0 to the largest.
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        // With headings at 5 and 7, the shifts reach past both ends of the range: -9 would go
        // below zero, and adding 2^63 - 1 twice goes beyond 64 unsigned bits. The outline and the
        // items have to end up at the same offsets.
        for (const std::vector<FfiTocShift>& shifts : std::vector<std::vector<FfiTocShift>>{
                 {{.position = 0, .delta = -9}},
                 {{.position = 0, .delta = 5}},
                 {{.position = 0, .delta = most}, {.position = 0, .delta = most}}}) {
            std::vector<FfiTocItem> items{item(5, {item(7)})};
            TocOutline outline(items);
            outline.appendShifts(shifts);
            quillet::app::shiftTocItems(items, shifts);
            QCOMPARE(outline.flattened(), TocOutline(items).flattened());
        }
    }

    // Shifts joined while pending move every offset as the shifts in turn do.
    void pendingShiftsMoveOffsetsAsTheShiftsInTurn() {
        std::mt19937 random(17);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        for (int round = 0; round < 500; ++round) {
            std::vector<FfiTocShift> all;
            std::vector<FfiTocShift> pending;
            std::uint64_t caret = below(60);
            for (std::uint64_t count = 1 + below(8); count > 0; --count) {
                FfiTocShift shift;
                switch (below(4)) {
                case 0: // typing on
                    shift = {.position = caret, .delta = std::int64_t(1 + below(3))};
                    caret += std::uint64_t(shift.delta);
                    break;
                case 1: // deleting back
                    shift = {.position = caret, .delta = -std::int64_t(1 + below(3))};
                    // Positions are unsigned, so a caret below 3 goes to 0; the plain subtraction
                    // would wrap round to a huge number.
                    caret = caret < 3 ? 0 : caret - 3;
                    break;
                default:
                    shift = {.position = below(70), .delta = std::int64_t(below(21)) - 10};
                    break;
                }
                all.push_back(shift);
                TocNode::appendShifts(pending, {shift});
            }
            // Joining may shorten the list but must not lengthen it.
            QVERIFY(pending.size() <= all.size());
            for (std::uint64_t value = 0; value < 100; ++value) {
                QCOMPARE(TocNode::shiftedOffset(value, pending),
                         TocNode::shiftedOffset(value, all));
            }
        }
        // Typing on in one place, then deleting some of it, is one shift.
        std::vector<FfiTocShift> typed;
        for (std::uint64_t key = 0; key < 100; ++key) {
            TocNode::appendShifts(typed, {{.position = 40 + key, .delta = 1}});
        }
        // The keys have joined into a delta of 100 at 40, covering 40 to 140, so a deletion at 139
        // falls inside it and takes one off. A delta of zero leaves no shift behind.
        TocNode::appendShifts(typed, {{.position = 139, .delta = -1}});
        QCOMPARE(typed, (std::vector<FfiTocShift>{{.position = 40, .delta = 99}}));
        TocNode::appendShifts(typed, {{.position = 40, .delta = -99}});
        QVERIFY(typed.empty());
    }

    // Headings that come or go anywhere, at any level, after moves kept
    // pending: the outline reads as one built afresh of the same headings,
    // and a splice that reaches past it is refused.
    void splicesReadAsAFreshOutline() {
        std::mt19937 random(20261218);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        // A flat list in document order serves as the model; nesting comes from the levels when
        // the fresh outline is built from it.
        std::vector<quillet::api::FfiTocHeading> headings;
        std::uint64_t end = 0;
        std::uint64_t nextBlock = 1;
        // The text and the block id share one number, as members in braces are set in order and
        // the increment comes last. No two headings are alike, so a wrong one in the right place
        // shows up.
        const auto heading = [&](std::uint64_t offset) {
            return quillet::api::FfiTocHeading{.level = std::uint8_t(1 + below(4)),
                                               .text = "H" + std::to_string(nextBlock),
                                               .utf16Offset = offset,
                                               .blockId = nextBlock++};
        };
        for (int at = 0; at < 30; ++at) {
            // end serves as the running offset here and becomes the end of the text once 5 is
            // added below.
            headings.push_back(heading(end += 1 + below(9)));
        }
        end += 5;
        TocOutline outline(quillet::app::nestTocHeadings(headings, end));
        for (int round = 0; round < 300; ++round) {
            // A move before or among the headings, kept pending.
            const FfiTocShift shift{.position = below(end + 1), .delta = std::int64_t(below(4))};
            outline.appendShifts({shift});
            for (auto& moved : headings) {
                moved.utf16Offset = TocNode::shiftedOffset(moved.utf16Offset, {shift});
            }
            end += std::uint64_t(shift.delta);
            // A run of headings replaced by others between their neighbours.
            const std::uint64_t first = below(headings.size() + 1);
            // first may equal the size, for headings added at the end. The + 1 keeps the argument
            // of below above zero and allows up to three removals, or as many as are left: with
            // two headings from first on, 0 to 2.
            const std::uint64_t removed =
                below(std::min<std::uint64_t>(4, headings.size() - first + 1));
            const std::uint64_t low = first == 0 ? 0 : headings[first - 1].utf16Offset;
            // New headings go between the neighbours that remain, ties included. high is not below
            // low because the headings are in order, so high - low + 1 is at least 1.
            const std::uint64_t high =
                first + removed < headings.size() ? headings[first + removed].utf16Offset : end;
            std::vector<quillet::api::FfiTocHeading> came;
            // Up to three headings go and at most two come, so the list tends to shrink and small
            // outlines are covered too; an empty one gets up to three.
            for (std::uint64_t count = below(headings.empty() ? 4 : 3); count > 0; --count) {
                came.push_back(heading(low + below(high - low + 1)));
            }
            // A splice has to keep document order. Equal offsets may land in any order, but
            // outline and model both take them from this one list.
            std::ranges::sort(came, {}, &quillet::api::FfiTocHeading::utf16Offset);
            const quillet::api::FfiTocSplice splice{
                .first = first, .removed = removed, .headings = came};
            QVERIFY(outline.takesSplice(splice));
            // Starting at the size and removing one reaches one heading past the end. It is asked
            // before the splice, while the model still has as many headings as the outline.
            QVERIFY(!outline.takesSplice({.first = headings.size(), .removed = 1, .headings = {}}));
            // A splice can reach beyond its own run: without a level 1 heading, the deeper ones
            // after it fall under an earlier heading, and sections before it may end elsewhere.
            // Their parents, rows and ids have to follow, with the moves still pending.
            outline.splice(splice);
            headings.erase(headings.begin() + std::ptrdiff_t(first),
                           headings.begin() + std::ptrdiff_t(first + removed));
            headings.insert(headings.begin() + std::ptrdiff_t(first), came.begin(), came.end());
            const TocOutline fresh(quillet::app::nestTocHeadings(headings, end));
            // Prints the round, as the seed is fixed and the same round fails again.
            QVERIFY2(outline == fresh, qPrintable(QString::number(round)));
            QCOMPARE(ids(outline), ids(fresh));
            QCOMPARE(outline.tree(), fresh.tree());
            if (!headings.empty()) {
                const std::uint64_t cursor = below(end + 1);
                // Comparing bare indexes is enough, since both outlines number the same headings
                // in the same order.
                QCOMPARE(outline.at(cursor), fresh.at(cursor));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TocOutlineTest)
#include "toc_outline_test.moc"
