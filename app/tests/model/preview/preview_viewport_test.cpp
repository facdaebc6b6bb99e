#include "preview/PreviewViewport.h"

#include <QSignalSpy>
#include <QTest>

using quillet::app::PreviewViewport;

class PreviewViewportTest : public QObject {
    Q_OBJECT
private slots:
    void visibleIDsUseStrictComparisons() {
        PreviewViewport viewport;
        viewport.setContainerHeight(100);
        viewport.record(1, QRectF(0, -20, 100, 20), QRectF(0, 0, 100, 20)); // ends at 0
        viewport.record(2, QRectF(0, -20, 100, 21), QRectF(0, 0, 100, 21)); // reaches 1
        viewport.record(3, QRectF(0, 99.5, 100, 10), QRectF(0, 200, 100, 10));
        viewport.record(4, QRectF(0, 100, 100, 10),
                        QRectF(0, 210, 100, 10)); // starts at the bottom
        QCOMPARE(viewport.visibleIDs(), (QSet<std::uint64_t>{2, 3}));
    }

    void nothingIsVisibleBeforeAHeightIsKnown() {
        PreviewViewport viewport;
        viewport.record(1, QRectF(0, 0, 100, 20), QRectF(0, 0, 100, 20));
        QVERIFY(viewport.visibleIDs().isEmpty());
        viewport.setContainerHeight(50);
        QCOMPARE(viewport.visibleIDs(), QSet<std::uint64_t>{1});
    }

    void smallHeightChangesAreIgnored() {
        PreviewViewport viewport;
        viewport.setContainerHeight(100);
        viewport.record(1, QRectF(0, 100.2, 10, 10), QRectF(0, 100.2, 10, 10));
        viewport.setContainerHeight(100.4);
        QCOMPARE(viewport.containerHeight(), 100.0);
        QVERIFY(viewport.visibleIDs().isEmpty());
        viewport.setContainerHeight(100.6);
        QCOMPARE(viewport.containerHeight(), 100.6);
        QCOMPARE(viewport.visibleIDs(), QSet<std::uint64_t>{1});
    }

    void recordAnswersFirstDocumentFrameAndSignalsRealChangesOnly() {
        PreviewViewport viewport;
        viewport.setContainerHeight(100);
        QSignalSpy changed(&viewport, &PreviewViewport::visibleIDsChanged);
        QVERIFY(!viewport.record(1, QRectF(0, 0, 10, 0), QRectF(0, 0, 10, 0)));
        QVERIFY(viewport.record(1, QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10)));
        QVERIFY(!viewport.record(1, QRectF(0, 5, 10, 10), QRectF(0, 0, 10, 10)));
        QCOMPARE(changed.count(), 1);
    }

    void leavingTheScreenKeepsTheDocumentFrameUntilPruned() {
        PreviewViewport viewport;
        viewport.setContainerHeight(100);
        viewport.record(1, QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10));
        viewport.record(2, QRectF(0, 10, 10, 10), QRectF(0, 10, 10, 10));
        viewport.removeFrame(1);
        QVERIFY(!viewport.frames().contains(1));
        QVERIFY(viewport.docFrames().contains(1));
        QCOMPARE(viewport.visibleIDs(), QSet<std::uint64_t>{2});
        viewport.pruneFrames({2});
        QVERIFY(!viewport.docFrames().contains(1));
        viewport.pruneFrames({});
        QVERIFY(viewport.frames().isEmpty());
        QVERIFY(viewport.visibleIDs().isEmpty());
    }

    void placeShowsTheBlocksNearTheVisibleArea() {
        PreviewViewport viewport;
        std::vector<std::pair<std::uint64_t, QRectF>> column;
        for (std::uint64_t id = 0; id < 20; ++id) {
            column.emplace_back(id, QRectF(0, double(id) * 50, 100, 50));
        }
        const std::vector<std::uint64_t> measured = viewport.place(column, 300, 100);
        QCOMPARE(viewport.visibleIDs(), (QSet<std::uint64_t>{6, 7}));
        // One screen above and below counts as shown.
        QVERIFY(viewport.frames().contains(4) && viewport.frames().contains(10));
        QVERIFY(!viewport.frames().contains(2) && !viewport.frames().contains(12));
        QCOMPARE(viewport.frames().value(6), QRectF(0, 0, 100, 50));
        // The whole column is measured, shown or not.
        QCOMPARE(measured.size(), column.size());
        QVERIFY(viewport.docFrames().contains(12));
        QVERIFY(viewport.place(column, 300, 100).empty());

        QSignalSpy changed(&viewport, &PreviewViewport::visibleIDsChanged);
        viewport.place(column, 310, 100);
        QCOMPARE(viewport.visibleIDs(), (QSet<std::uint64_t>{6, 7, 8}));
        viewport.place(column, 320, 100);
        QCOMPARE(changed.count(), 1);
        viewport.place(column, 0, 100);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!viewport.frames().contains(6));
        QVERIFY(viewport.docFrames().contains(6));
    }
};

QTEST_GUILESS_MAIN(PreviewViewportTest)
#include "preview_viewport_test.moc"
