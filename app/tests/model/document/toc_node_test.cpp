/*
 * Checks the heading tree that TocNode builds from nested FfiTocItem values, and the shifts that
 * move it as text comes and goes. buildTree makes the tree, filter, shiftNodes and ancestorTitles
 * work on it, and flatten gives the pre-order list whose ids many checks compare. An id spells the
 * offsets and sibling rows from the top down, so moving a heading renames it. The random tests
 * hold a short way against a long one, such as a tree shifted in place against one rebuilt from
 * shifted items.
 */
#include "document/TocNode.h"

#include <QTest>
#include <algorithm>
#include <limits>
#include <random>

using quillet::api::FfiTocItem;
using quillet::app::TocNode;

namespace {

// The remaining fields follow from the offset, so expected values can be worked out at sight:
// item(8) has the text T8, a section from 8 to 17 and block id 80.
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
std::vector<TocNode> guideTree() {
    return TocNode::buildTree(
        {titled("Intro", 0, {titled("Setup", 10), titled("Usage", 20)}),
         titled("Reference", 30,
                {titled("Introduction", 40), titled("\u00C9tude", 50, {titled("Deep dive", 60)})})},
        QString());
}

// Reads just the nodes given and does not go down into children, so a tree must be flattened first
// for its inner ids to show.
QStringList ids(const std::vector<TocNode>& nodes) {
    QStringList out;
    for (const TocNode& node : nodes) {
        out << node.id;
    }
    return out;
}

} // namespace

class TocNodeTest : public QObject {
    Q_OBJECT
private slots:
    // A node's id is its parent's id, a slash, the offset, a hash and the row among its siblings.
    // The heading at 9 is the first child of the second child, at 8, of the first heading:
    // /0#0/8#1/9#0.
    void buildsIdsFromOffsetsAndSiblingPositions() {
        const auto tree =
            TocNode::buildTree({item(0, {item(4), item(8, {item(9)})}), item(20)}, QString());
        QCOMPARE(tree.size(), std::size_t{2});
        QCOMPARE(tree[0].title, QString("T0"));
        QCOMPARE(tree[0].blockId, std::uint64_t{0});
        QCOMPARE(tree[0].sectionEnd, std::uint64_t{9});
        QCOMPARE(tree[1].id, QString("/20#1"));
        // Pre-order is document order.
        QCOMPARE(ids(TocNode::flatten(tree)),
                 QStringList({"/0#0", "/0#0/4#0", "/0#0/8#1", "/0#0/8#1/9#0", "/20#1"}));
        // The flattened nodes hold no copies of their subtrees.
        QVERIFY(TocNode::flatten(tree)[2].children.empty());
        QCOMPARE(TocNode::flatten(tree)[2].title, QString("T8"));
    }

    // Caret 2 lies before the first heading and gives no section. Caret 3 matches both headings at
    // 3, and the later one is in row 1, hence /3#1.
    void currentSectionIsTheLastHeadingAtOrBeforeTheCaret() {
        // Two headings at one offset: the later one wins.
        const auto nodes = TocNode::flatten(TocNode::buildTree({item(3), item(3), item(10)}, {}));
        QCOMPARE(TocNode::currentSectionID(nodes, 2), std::optional<QString>());
        QCOMPARE(TocNode::currentSectionID(nodes, 3), std::optional<QString>("/3#1"));
        QCOMPARE(TocNode::currentSectionID(nodes, 10), std::optional<QString>("/10#2"));
        QCOMPARE(TocNode::currentSectionID({}, 10), std::optional<QString>());
    }

    void anEditAboveAHeadingRenamesItAndItsDescendantsOnly() {
        const auto before = ids(TocNode::flatten(
            TocNode::buildTree({item(0), item(10, {item(15)}), item(10)}, QString())));
        const auto after = ids(TocNode::flatten(
            TocNode::buildTree({item(0), item(11, {item(16)}), item(11)}, QString())));
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], QString("/11#1"));
        QCOMPARE(after[2], QString("/11#1/16#0"));
        // Same offset as a sibling still gives a distinct id.
        QCOMPARE(after[3], QString("/11#2"));
    }

    // Filtering leaves ids as they were built: DEEP drops Introduction, yet Étude stays /30#1/50#1
    // although it is now the first child. SÉTUP can match Setup just when both case and accents
    // are ignored.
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
        QTest::newRow("no match") << "zebra" << QStringList{};
    }

    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        QCOMPARE(ids(TocNode::flatten(TocNode::filter(guideTree(), query))), kept);
    }

    void filterKeepsNodesWholeAndHandlesEmptyInput() {
        const auto filtered = TocNode::filter(guideTree(), "reference");
        QCOMPARE(filtered.size(), std::size_t{1});
        // Reference is the first node of the result but the second of the full tree, so it must
        // still carry the id /30#1 and its whole subtree.
        QCOMPARE(filtered[0], guideTree()[1]);
        QVERIFY(TocNode::filter({}, "x").empty());
        QVERIFY(TocNode::flatten({}).empty());
    }

    // The values are cast because Qt Test asserts when a streamed type differs from its column's.
    // Cursor 25 is past Usage at 20 and before Reference at 30.
    void ancestorTitles_data() {
        QTest::addColumn<quint64>("cursor");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("at the first heading") << quint64(0) << QStringList{"Intro"};
        QTest::newRow("inside a child") << quint64(25) << QStringList{"Intro", "Usage"};
        QTest::newRow("at a heading") << quint64(30) << QStringList{"Reference"};
        QTest::newRow("deepest") << quint64(99)
                                 << QStringList{"Reference", "\u00C9tude", "Deep dive"};
    }

    void ancestorTitles() {
        QFETCH(quint64, cursor);
        QFETCH(QStringList, path);
        QCOMPARE(TocNode::ancestorTitles(guideTree(), cursor), path);
    }

    void ancestorTitlesOfEqualOffsetsAndEmptyInputs() {
        const auto tree =
            TocNode::buildTree({titled("A", 5, {titled("B", 5)}), titled("C", 9)}, QString());
        QCOMPARE(TocNode::ancestorTitles(tree, 4), QStringList());
        QCOMPARE(TocNode::ancestorTitles(tree, 5), QStringList({"A", "B"}));
        QCOMPARE(TocNode::ancestorTitles({}, 5), QStringList());
    }

    // Random outlines moved by random shifts: the tree moved in place (and a
    // filtered one) equals the tree built from the moved items, and the old
    // ids still naming a node are exactly those the new tree holds.
    void shiftedTreesEqualTreesOfShiftedItems() {
        // With a fixed seed, mt19937 gives the same sequence on each run, so a failing round can
        // be repeated.
        std::mt19937 random(56);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        for (int round = 0; round < 300; ++round) {
            std::vector<FfiTocItem> items;
            std::uint64_t offset = below(3);
            for (std::uint64_t count = below(12); count > 0; --count) {
                // Going down through the last sibling, at most two levels, places the new heading
                // after those already there in pre-order. As the offset does not shrink, the items
                // come out in document order.
                std::vector<FfiTocItem>* siblings = &items;
                for (std::uint64_t depth = below(3); depth > 0 && !siblings->empty(); --depth) {
                    siblings = &siblings->back().children;
                }
                siblings->push_back(titled(below(2) == 0 ? "Alpha" : "Beta", offset));
                offset += below(4) == 0 ? 0 : 1 + below(30); // equal offsets now and then
            }
            std::vector<quillet::api::FfiTocShift> shifts;
            for (std::uint64_t count = 1 + below(4); count > 0; --count) {
                shifts.push_back(
                    {.position = below(offset + 5), .delta = std::int64_t(below(41)) - 20});
            }
            std::vector<TocNode> moved = TocNode::buildTree(items, QString());
            // Filtered before the move and shifted separately below. Shifts leave titles alone, so
            // filtering and shifting must give the same tree in either order.
            std::vector<TocNode> movedFiltered = TocNode::filter(moved, "alp");
            const QStringList oldIDs = ids(TocNode::flatten(moved));
            QStringList renamedFrom;
            QStringList renamedTo;
            TocNode::shiftNodes(moved, shifts, [&](const TocNode& node, const QString& oldID) {
                renamedFrom << oldID;
                renamedTo << node.id;
            });
            TocNode::shiftNodes(movedFiltered, shifts);
            // shiftItems changes the items in place, so this copy has to be taken first; the
            // lookup through pending shifts needs the old offsets.
            const std::vector<FfiTocItem> unmoved = items;
            TocNode::shiftItems(items, shifts);
            const std::vector<TocNode> fresh = TocNode::buildTree(items, QString());
            QCOMPARE(moved, fresh);
            QCOMPARE(movedFiltered, TocNode::filter(fresh, "alp"));
            const QStringList newIDs = ids(TocNode::flatten(fresh));
            // Each node whose id changed is reported once, in document order.
            QStringList changedFrom;
            QStringList changedTo;
            // Comparing index by index works because a shift changes offsets but not the shape of
            // the tree.
            for (qsizetype at = 0; at < oldIDs.size(); ++at) {
                if (oldIDs[at] != newIDs[at]) {
                    changedFrom << oldIDs[at];
                    changedTo << newIDs[at];
                }
            }
            QCOMPARE(renamedFrom, changedFrom);
            QCOMPARE(renamedTo, changedTo);
            for (qsizetype at = 0; at < oldIDs.size(); ++at) {
                // An id holds the row at each level, so an old id can match just the heading in
                // the same place, and does so when neither its offset nor an ancestor's has
                // changed. shiftedID gets the new id from the old one and the shifts, without a
                // tree.
                QCOMPARE(TocNode::namesItem(items, oldIDs[at]), newIDs.contains(oldIDs[at]));
                // Read through the shifts still pending, the same answers.
                QCOMPARE(TocNode::namesItem(unmoved, oldIDs[at], shifts),
                         newIDs.contains(oldIDs[at]));
                QCOMPARE(TocNode::shiftedID(oldIDs[at], shifts), newIDs[at]);
            }
        }
        // Ids name offsets of any width, from 0 to the largest.
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        // From 5, the first shift would pass below zero. The last pair adds 2^63 - 1 twice: the
        // first sum, 2^63 + 4, fits in 64 unsigned bits, the second does not. Nodes and items must
        // meet both limits alike, or their offsets and ids would part.
        for (const std::vector<quillet::api::FfiTocShift>& shifts :
             std::vector<std::vector<quillet::api::FfiTocShift>>{
                 {{.position = 0, .delta = -9}},
                 {{.position = 0, .delta = 5}},
                 {{.position = 0, .delta = most}, {.position = 0, .delta = most}}}) {
            std::vector<FfiTocItem> items{item(5, {item(7)})};
            std::vector<TocNode> moved = TocNode::buildTree(items, QString());
            TocNode::shiftNodes(moved, shifts);
            TocNode::shiftItems(items, shifts);
            QCOMPARE(moved, TocNode::buildTree(items, QString()));
        }
        // An id must be spelled as buildTree spells it: 05 has the value 5, but the leading zero
        // makes it name nothing.
        QVERIFY(!TocNode::namesItem({item(5)}, u""));
        QVERIFY(!TocNode::namesItem({item(5)}, u"/05#0"));
        QVERIFY(TocNode::namesItem({item(5, {item(7)})}, u"/5#0/7#0"));
    }

    // Shifts joined while pending move every offset as the shifts in turn
    // do, and say truly whether a shift keeps ascending offsets in order.
    void pendingShiftsMoveOffsetsAsTheShiftsInTurn() {
        using quillet::api::FfiTocShift;
        std::mt19937 random(17);
        const auto below = [&](std::uint64_t n) { return std::uint64_t(random() % n); };
        for (int round = 0; round < 500; ++round) {
            std::vector<FfiTocShift> all;
            std::vector<FfiTocShift> pending;
            std::vector<std::uint64_t> offsets;
            for (std::uint64_t count = below(10), offset = below(5); count > 0; --count) {
                offsets.push_back(offset);
                offset += below(3) == 0 ? 0 : 1 + below(9);
            }
            std::uint64_t caret = below(60);
            for (std::uint64_t count = 1 + below(8); count > 0; --count) {
                FfiTocShift shift;
                // Two of the four draws reach default, so about half the shifts are arbitrary; the
                // others follow the caret and give neighbours that can be joined.
                switch (below(4)) {
                case 0: // typing on
                    shift = {.position = caret, .delta = std::int64_t(1 + below(3))};
                    caret += std::uint64_t(shift.delta);
                    break;
                case 1: // deleting back
                    shift = {.position = caret, .delta = -std::int64_t(1 + below(3))};
                    caret = caret < 3 ? 0 : caret - 3;
                    break;
                default:
                    shift = {.position = below(70), .delta = std::int64_t(below(21)) - 10};
                    break;
                }
                // Reads through pending by reference, so it sees the shifts so far. The order
                // check has to come before appendShifts adds the new shift, which would otherwise
                // count twice.
                const auto read = [&pending](std::uint64_t offset) {
                    return TocNode::shiftedOffset(offset, pending);
                };
                std::vector<std::uint64_t> now;
                for (const std::uint64_t offset : offsets) {
                    now.push_back(read(offset));
                }
                if (std::ranges::is_sorted(now)) {
                    std::vector<std::uint64_t> after;
                    for (const std::uint64_t offset : now) {
                        after.push_back(TocNode::shiftedOffset(offset, {shift}));
                    }
                    QCOMPARE(TocNode::keepsOrder(offsets, read, shift),
                             std::ranges::is_sorted(after));
                }
                all.push_back(shift);
                TocNode::appendShifts(pending, {shift});
            }
            QVERIFY(pending.size() <= all.size());
            // Positions stay at or below 80, a caret of at most 59 moved on seven times by 3, so
            // these values lie on both sides of each shift.
            for (std::uint64_t value = 0; value < 100; ++value) {
                QCOMPARE(TocNode::shiftedOffset(value, pending),
                         TocNode::shiftedOffset(value, all));
            }
        }
        // Typing on in one place, then deleting some of it, is one shift.
        std::vector<FfiTocShift> typed;
        // The hundred keys join into a delta of 100 at 40. Deleting the last character, from 139
        // to 140, leaves 99; deleting the rest brings the delta to zero, and the shift is dropped.
        for (std::uint64_t key = 0; key < 100; ++key) {
            TocNode::appendShifts(typed, {{.position = 40 + key, .delta = 1}});
        }
        TocNode::appendShifts(typed, {{.position = 139, .delta = -1}});
        QCOMPARE(typed, (std::vector<FfiTocShift>{{.position = 40, .delta = 99}}));
        TocNode::appendShifts(typed, {{.position = 40, .delta = -99}});
        QVERIFY(typed.empty());
    }
};

// No GUI application is started, so no display is needed. The moc output is included after the
// class because a Q_OBJECT class in a .cpp file needs it there.
QTEST_GUILESS_MAIN(TocNodeTest)
#include "toc_node_test.moc"
