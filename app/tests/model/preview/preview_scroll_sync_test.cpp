#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "preview/PreviewViewModel.h"

#include <QTest>
#include <array>

using namespace std::chrono_literals;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::PreviewScrolling;
using quillet::app::PreviewViewModel;
using quillet::app::ScrollOrigin;
using quillet::app::ScrollSyncLine;
using quillet::app::ScrollSyncRequest;
using quillet::app::ViewMode;
using quillet::app::testing::paragraphs;
using quillet::app::testing::withTable;

namespace {

// A view 100 high over a column 1100 high (scroll range 1000). Scrolling
// calls back as the real view's scroll notification does.
struct FakeScrolling : PreviewScrolling {
    double y = 0;
    double viewport = 100;
    double column = 1100;
    std::vector<double> scrolls;
    std::vector<std::uint64_t> blocksToTop;
    std::function<void()> onScrolled;

    void measureBlocks() override {}
    void scrollBlockToTop(std::uint64_t id) override { blocksToTop.push_back(id); }
    double scrollY() const override { return y; }
    double viewportHeight() const override { return viewport; }
    double documentHeight() const override { return column; }
    double scrollToY(double to) override {
        scrolls.push_back(to);
        y = to;
        if (onScrolled) {
            onScrolled();
        }
        return y;
    }
    // Block 5 drawn as a table: its header 20 high, then rows 20, 40 and 20
    // high (when it is one).
    static constexpr std::array<double, 5> rowTops{550, 570, 590, 630, 650};
    std::optional<std::pair<double, double>> drawnLine(std::uint64_t id,
                                                       std::size_t row) const override {
        if (id != 5 || row + 1 >= rowTops.size()) {
            return std::nullopt;
        }
        return std::pair{rowTops[row], rowTops[row + 1]};
    }
    std::optional<std::size_t> drawnLineAt(std::uint64_t id, double at) const override {
        if (id != 5) {
            return std::nullopt;
        }
        std::size_t row = 0;
        while (row + 2 < rowTops.size() && rowTops[row + 1] <= at) {
            ++row;
        }
        return row;
    }
};

// The preview of ten paragraphs of 100 units (or of a table, block 5); block
// i is drawn at 110 * i, 100 high.
struct ScrollSyncFixture {
    FakeScheduler scheduler;
    quillet::app::testing::FakeDocument document;
    DocumentTab tab{QUrl::fromLocalFile("/w/a.md"), document.core, false, scheduler};
    PreviewViewModel model{tab, scheduler, {}};
    FakeScrolling scrolling;

    explicit ScrollSyncFixture(std::initializer_list<std::uint64_t> unmeasured = {},
                               quillet::app::testing::FakeDocument text = paragraphs(10))
        : document(std::move(text)) {
        model.setScrolling(&scrolling);
        scrolling.onScrolled = [this] { model.publishPreviewScroll(); };
        model.start();
        model.viewport().setContainerHeight(100);
        for (std::uint64_t id = 0; id < 10; ++id) {
            if (std::ranges::find(unmeasured, id) == unmeasured.end()) {
                measure(id, 110.0 * double(id));
            }
        }
    }
    void measure(std::uint64_t id, double top) {
        const QRectF frame(0, top, 100, 100);
        if (model.viewport().record(id, frame.translated(0, -scrolling.y), frame)) {
            model.blockFrameMeasured(id);
        }
    }
    void userScrolls(double y) {
        scrolling.y = y;
        model.publishPreviewScroll();
    }
    const std::optional<ScrollSyncRequest>& published() const { return tab.scrollSyncRequest(); }
    void editorPublishes(std::uint64_t block, double progress, double fraction,
                         std::optional<ScrollSyncLine> line = std::nullopt) {
        ScrollSyncRequest request;
        request.id = QUuid::createUuid();
        request.origin = ScrollOrigin::editor;
        request.utf16Offset = block * 100 + std::uint64_t(progress * 100);
        request.blockID = block;
        request.blockProgress = progress;
        request.blockLine = line;
        request.scrollFraction = fraction;
        tab.setScrollSyncRequest(request);
    }
};

} // namespace

class PreviewScrollSyncTest : public QObject {
    Q_OBJECT
private slots:
    void aScrollPublishesTheAnchorsBlockAndProgress() {
        ScrollSyncFixture f;
        // Fraction 0.5: the anchor at 550 lies half way down block 5
        // (550..660, reaching to block 6).
        f.userScrolls(500);
        QVERIFY(f.published());
        QCOMPARE(f.published()->origin, ScrollOrigin::preview);
        QCOMPARE(f.published()->blockID, std::optional<std::uint64_t>(5));
        QCOMPARE(f.published()->blockProgress, 0.0);
        QCOMPARE(f.published()->utf16Offset, std::uint64_t(500));
        // A quarter down: the anchor at 577.5.
        f.userScrolls(525);
        QCOMPARE(f.published()->blockID, std::optional<std::uint64_t>(5));
        QCOMPARE(f.published()->blockProgress, 0.25);
        // A paragraph is placed by its progress alone.
        QCOMPARE(f.published()->blockLine, std::nullopt);
    }

    // Inside a table the anchor's row is published, and a request's row
    // placed, whatever share of the table's height the rows above take in
    // the other pane.
    void insideATableTheAnchorIsPlacedByRow() {
        ScrollSyncFixture f({}, withTable(10, 5, 3));
        // The anchor at 600: a quarter down the second row (590..630), the
        // table's source line 3.
        f.userScrolls(600.0 / 1100 * 1000);
        QCOMPARE(f.published()->blockID, std::optional<std::uint64_t>(5));
        QVERIFY(f.published()->blockLine);
        QCOMPARE(f.published()->blockLine->line, std::uint64_t(3));
        QCOMPARE(f.published()->blockLine->progress, 0.25);

        f.scheduler.advance(180ms);
        // Half way down line 3, which in the editor lies 90 % down the table.
        f.editorPublishes(5, 0.9, 0.5, ScrollSyncLine{3, 0.5});
        QCOMPARE(f.scrolling.y, 610.0 / 1100 * 1000);
        // The delimiter line: where the header row ends.
        f.editorPublishes(5, 0.2, 0.5, ScrollSyncLine{1, 0.5});
        QCOMPARE(f.scrolling.y, 570.0 / 1100 * 1000);
        // A request without a line, or for a block drawn otherwise, keeps
        // to the progress.
        f.editorPublishes(5, 0.5, 0.5);
        QCOMPARE(f.scrolling.y, 605.0 / 1100 * 1000);
        f.editorPublishes(4, 0.5, 0.5, ScrollSyncLine{3, 0.5});
        QCOMPARE(f.scrolling.y, 495.0 / 1100 * 1000);
    }

    void movementThresholds_data() {
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("publishes");
        QTest::newRow("0.4") << 300.4 << false;
        QTest::newRow("0.5") << 300.5 << true;
    }
    void movementThresholds() {
        QFETCH(double, to);
        QFETCH(bool, publishes);
        ScrollSyncFixture f;
        f.userScrolls(300);
        const QUuid first = f.published()->id;
        f.userScrolls(to);
        QCOMPARE(f.published()->id != first, publishes);
    }

    void aPreviewThatCannotScrollPublishesNothing() {
        ScrollSyncFixture f;
        f.model.viewport().pruneFrames({});
        f.measure(0, 0);
        f.scrolling.column = 100;
        f.userScrolls(3);
        QVERIFY(!f.published());
    }

    void anEditorRequestIsAppliedOnceThenTheUserMustMoveOnePoint() {
        ScrollSyncFixture f;
        // The top of block 5: y 550, half the column.
        f.editorPublishes(5, 0, 0.5);
        QCOMPARE(f.scrolling.scrolls, std::vector<double>{500});
        const QUuid applied = f.published()->id;
        f.model.applyScrollSyncRequest(f.tab.scrollSyncRequest());
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(1));
        // Inside the window the user's scrolling publishes nothing.
        f.userScrolls(800);
        QCOMPARE(f.published()->id, applied);
        f.userScrolls(500);
        f.scheduler.advance(180ms);
        f.userScrolls(500.9);
        QCOMPARE(f.published()->id, applied);
        f.userScrolls(501);
        QCOMPARE(f.published()->origin, ScrollOrigin::preview);
        // A preview request is never applied by the preview.
        f.model.applyScrollSyncRequest(f.tab.scrollSyncRequest());
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(1));
    }

    // The column changing under the preview (an edit, an image, another
    // width) takes the editor's position again, until the user scrolls.
    void theEditorsPlaceHoldsWhileTheColumnChanges() {
        ScrollSyncFixture f;
        f.editorPublishes(9, 1, 1);
        QCOMPARE(f.scrolling.scrolls, std::vector<double>{1000});
        f.scheduler.advance(180ms);
        f.model.columnLaidOut();
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(1));
        // Typed text at the end: the preview stays at its end.
        f.scrolling.column = 1300;
        f.model.columnLaidOut();
        QCOMPARE(f.scrolling.scrolls, (std::vector<double>{1000, 1200}));
        QCOMPARE(f.published()->origin, ScrollOrigin::editor);
        f.scheduler.advance(180ms);
        f.userScrolls(700);
        f.scrolling.column = 1500;
        f.model.columnLaidOut();
        QCOMPARE(f.scrolling.y, 700.0);
    }

    void anUnmeasuredBlockIsRefinedWhenMeasuredInsideTheWindow() {
        ScrollSyncFixture f({5});
        f.editorPublishes(5, 0.5, 0.55);
        // Between block 4 (offsets 400..500, bottom 540) and block 6 (from
        // 600, top 660): offset 550 lies at 600 of 1100.
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(1));
        QCOMPARE(f.scrolling.scrolls.back(), 600.0 / 1100 * 1000);
        QVERIFY(f.model.pendingRefinement());
        f.scheduler.advance(170ms);
        // Block 5 turns out to start at 560: half way is 610.
        f.measure(5, 560);
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(2));
        QCOMPARE(f.scrolling.scrolls.back(), 610.0 / 1100 * 1000);
        QVERIFY(!f.model.pendingRefinement());
    }

    void aBlockMeasuredAfterTheWindowChangesNothing() {
        ScrollSyncFixture f({5});
        f.editorPublishes(5, 0.5, 0.55);
        f.scheduler.advance(180ms);
        QVERIFY(!f.model.pendingRefinement());
        f.measure(5, 560);
        QCOMPARE(f.scrolling.scrolls.size(), std::size_t(1));
    }

    void withoutMeasuredContentTheBlockGoesToTheTop() {
        ScrollSyncFixture f;
        f.scrolling.column = 0;
        f.model.viewport().pruneFrames({});
        f.editorPublishes(5, 0.5, 0.55);
        QVERIFY(f.scrolling.scrolls.empty());
        QCOMPARE(f.scrolling.blocksToTop, std::vector<std::uint64_t>{5});
        // A request naming no block takes the block at or before its offset.
        ScrollSyncRequest request = *f.published();
        request.id = QUuid::createUuid();
        request.blockID.reset();
        request.utf16Offset = 720;
        f.tab.setScrollSyncRequest(request);
        QCOMPARE(f.scrolling.blocksToTop, (std::vector<std::uint64_t>{5, 7}));
    }

    void previewOnlyModeRecordsTheTopInsteadOfPublishing() {
        ScrollSyncFixture f;
        f.tab.setViewMode(ViewMode::preview);
        f.userScrolls(300);
        QVERIFY(!f.published());
        QVERIFY(f.tab.previewTopOffset());
        f.tab.setViewMode(ViewMode::editor);
        f.userScrolls(400);
        QVERIFY(!f.published());
    }

    void syncOffNeitherPublishesNorApplies() {
        ScrollSyncFixture f;
        f.model.setScrollSyncEnabled(false);
        f.userScrolls(300);
        QVERIFY(!f.published());
        f.editorPublishes(5, 0.5, 0.55);
        QVERIFY(f.scrolling.scrolls.empty());
        QVERIFY(f.scrolling.blocksToTop.empty());
    }

    void aJumpOpensTheWindow() {
        ScrollSyncFixture f;
        f.tab.requestJump(310);
        QCOMPARE(f.scrolling.blocksToTop, std::vector<std::uint64_t>{3});
        QVERIFY(f.model.scrollSyncState().isApplying());
        f.userScrolls(350);
        QVERIFY(!f.published());
    }
};

QTEST_GUILESS_MAIN(PreviewScrollSyncTest)
#include "preview_scroll_sync_test.moc"
