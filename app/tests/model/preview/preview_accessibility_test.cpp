/*
 * Hand-made rendered blocks are turned into accessible elements, and the names, order and lifetime
 * of those elements are checked. The heading names go straight through the function that makes
 * elements. The other tests give PreviewAccessibleElements a callback that reads a local vector,
 * look elements up by key, then change the vector and call blocksChanged(), which must come after
 * the change and before the next lookup. Interfaces are registered with QAccessible by asking for
 * their ids, so the tests can ask by id later whether one is still there.
 */
#include "preview/PreviewAccessibility.h"

#include <QAccessibleInterface>
#include <QTest>

using quillet::api::FfiBlockKind;
using quillet::app::PreviewAccessibleElement;
using quillet::app::PreviewAccessibleElements;
using quillet::app::PreviewAccessibleKey;
using quillet::app::PreviewDecoration;
using quillet::app::PreviewRenderedBlock;
using ElementKind = PreviewAccessibleElement::Kind;

namespace {

// Id, kind and text are filled in and the rest keeps its defaults. The heading level is 1
// throughout, as these tests tell headings apart by id and text.
PreviewRenderedBlock heading(std::uint64_t id, QString text) {
    PreviewRenderedBlock rendered;
    rendered.block.id = id;
    rendered.block.kind = FfiBlockKind(FfiBlockKind::heading{1});
    rendered.block.text = std::move(text);
    return rendered;
}

// A task list item with one nested task.
PreviewRenderedBlock tasks(std::uint64_t id) {
    PreviewRenderedBlock rendered;
    rendered.block.id = id;
    rendered.block.kind = FfiBlockKind(FfiBlockKind::listItem{false, "-", 0, true, 1, false});
    rendered.decoration = PreviewDecoration::marker;
    rendered.checked = false;
    // The nested task makes a second element beside the block's own box, so tasks(2) between two
    // headings gives 1 + 2 + 1 = 4 elements.
    rendered.nestedItems = {{.offset = 10, .markerText = {}, .checked = true, .sourceOffset = 12}};
    return rendered;
}

// An element's interface, standing in for the view's.
class StandIn final : public QAccessibleInterface {
public:
    bool isValid() const override { return true; }
    // With no object, parent or children, an instance is told apart only by its address and by the
    // id QAccessible gives it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

} // namespace

class PreviewAccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void aHeadingIsNamedOnOneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("one line") << "Title"
                                  << "Title";
        QTest::newRow("a setext heading over two lines") << "Line one\nLine two"
                                                         << "Line one Line two";
        // The two spaces, the CR and the LF are four characters of white space in a row, and the
        // name keeps one space for them.
        QTest::newRow("a hard break") << "Left  \r\nright"
                                      << "Left right";
        QTest::newRow("a line separator") << QString("Up\u2028down") << "Up down";
    }
    void aHeadingIsNamedOnOneLine() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        const auto elements = quillet::app::previewAccessibleElements({heading(1, text)});
        QCOMPARE(elements.size(), std::size_t(1));
        QCOMPARE(elements[0].name, name);
    }

    // A screen reader walks every element many times over: the blocks are
    // read once after each change, however often it asks.
    void theElementsAreMadeOncePerChange() {
        std::vector<PreviewRenderedBlock> blocks{heading(1, "A"), tasks(2), heading(3, "B")};
        int reads = 0;
        // The callback hands out a reference to the test's own vector and counts each call, so the
        // count shows when the elements were made anew.
        PreviewAccessibleElements elements([&]() -> const std::vector<PreviewRenderedBlock>& {
            ++reads;
            return blocks;
        });
        for (int walk = 0; walk < 3; ++walk) {
            const std::size_t count = elements.elements().size();
            QCOMPARE(count, std::size_t(4));
            for (std::size_t i = 0; i < count; ++i) {
                const PreviewAccessibleKey key = accessibleKey(elements.elements()[i]);
                // The key made from an element must lead back to the same index, so keys are
                // distinct even for the two boxes that share block 2.
                QCOMPARE(elements.indexOf(key), std::optional(i));
                QVERIFY(elements.find(key));
            }
        }
        QCOMPARE(reads, 1);

        // The vector is changed first and announced after: nothing else tells the elements that
        // their blocks are different.
        blocks.erase(blocks.begin());
        elements.blocksChanged();
        QCOMPARE(elements.elements().size(), std::size_t(3));
        QVERIFY(!elements.find({ElementKind::heading, 1, 0}));
        // Without heading 1, the boxes of block 2 stand at 0 and 1, and heading 3 moves from index
        // 3 to 2.
        QCOMPARE(elements.indexOf({ElementKind::heading, 3, 0}), std::optional<std::size_t>(2));
        QCOMPARE(reads, 2);
    }

    // Each element keeps its interface while its block is shown; the
    // interfaces of elements gone are unregistered with the change, and the
    // rest with the elements.
    void interfacesLiveAsLongAsTheirElements() {
        std::vector<PreviewRenderedBlock> blocks{heading(1, "A"), tasks(2), heading(3, "B")};
        std::vector<QAccessible::Id> ids;
        {
            PreviewAccessibleElements elements(
                [&]() -> const std::vector<PreviewRenderedBlock>& { return blocks; });
            for (const PreviewAccessibleElement& element : elements.elements()) {
                // The factory is for a key that has no interface yet. The second request passes a
                // factory too, and must still get back the first pointer.
                QAccessibleInterface* made =
                    elements.interfaceFor(accessibleKey(element), [] { return new StandIn; });
                QCOMPARE(elements.interfaceFor(accessibleKey(element), [] { return new StandIn; }),
                         made);
                // Ids are kept rather than pointers, because an interface may be deleted before it
                // is asked about. Asking for the id also registers the interface.
                ids.push_back(QAccessible::uniqueId(made));
            }
            QCOMPARE(ids.size(), std::size_t(4));

            // The task list goes: both its boxes' interfaces with it.
            blocks.erase(blocks.begin() + 1);
            // The ids follow the elements' order: 0 is heading A, 1 and 2 are the two boxes, 3 is
            // heading B. So 1 and 2 must go, and 0 and 3 stay.
            elements.blocksChanged();
            QVERIFY(QAccessible::accessibleInterface(ids[0]));
            QVERIFY(!QAccessible::accessibleInterface(ids[1]));
            QVERIFY(!QAccessible::accessibleInterface(ids[2]));
            // Heading B has moved from index 3 to index 1 and still has its old interface, so
            // interfaces are kept by key and not by index.
            QCOMPARE(
                elements.interfaceFor({ElementKind::heading, 3, 0}, [] { return new StandIn; }),
                QAccessible::accessibleInterface(ids[3]));
        }
        // The inner scope has ended and the elements with it, so the interfaces that outlived the
        // change are unregistered as well.
        QVERIFY(!QAccessible::accessibleInterface(ids[0]));
        QVERIFY(!QAccessible::accessibleInterface(ids[3]));
    }
};

QTEST_MAIN(PreviewAccessibilityTest)
#include "preview_accessibility_test.moc"
