/*
 * Checks how a tree of headings is built from core items, flattened to a list, and searched for
 * the section holding a caret offset. The lookup tests run on the flattened list, so they depend
 * on the order that the first test pins down.
 */
#include "TocNode.h"

#include <QTest>

using quillet::api::FfiTocItem;
using quillet::app::TocNode;

namespace {

// Derives the other fields from the offset so that expected values can be worked out by hand:
// item(4) ends at 13 and has block id 40.
FfiTocItem item(std::uint64_t offset, std::vector<FfiTocItem> children = {}) {
    return FfiTocItem{.level = 2,
                      .text = "T" + std::to_string(offset),
                      .utf16Offset = offset,
                      .sectionStart = offset,
                      .sectionEnd = offset + 9,
                      .blockId = offset * 10,
                      .children = std::move(children)};
}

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
    void buildsIdsFromOffsetsAndSiblingPositions() {
        // An id is the parent's id plus "/offset#position", positions counting from zero among
        // siblings: 8, second under 0, becomes "/0#0/8#1".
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
        // Flattening leaves children attached: entry 2 still holds the heading at 9.
        QCOMPARE(TocNode::flatten(tree)[2].children.size(), std::size_t{1});
    }

    void currentSectionIsTheLastHeadingAtOrBeforeTheCaret() {
        // Two headings at one offset: the later one wins.
        const auto nodes = TocNode::flatten(TocNode::buildTree({item(3), item(3), item(10)}, {}));
        // Offset 2 precedes the first heading, so no section is current.
        QCOMPARE(TocNode::currentSectionID(nodes, 2), std::optional<QString>());
        QCOMPARE(TocNode::currentSectionID(nodes, 3), std::optional<QString>("/3#1"));
        QCOMPARE(TocNode::currentSectionID(nodes, 10), std::optional<QString>("/10#2"));
        QCOMPARE(TocNode::currentSectionID({}, 10), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TocNodeTest)
#include "toc_node_test.moc"
