#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "editor/EditorScrollSync.h"

#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

using namespace std::chrono_literals;
using quillet::app::DocumentTab;
using quillet::app::EditorScrollGeometry;
using quillet::app::EditorScrollSync;
using quillet::app::FakeScheduler;
using quillet::app::ScrollOrigin;
using quillet::app::ScrollSyncLine;
using quillet::app::ScrollSyncRequest;
using quillet::app::ViewMode;
using quillet::app::testing::paragraphs;
using quillet::app::testing::withTable;

namespace {

// Text laid out evenly: offset o at y = 1.1 * o, a viewport of 100 over
// content 1100 high (scroll range 1000). Scrolling calls back as the real
// view's scroll notification does.
struct FakeGeometry : EditorScrollGeometry {
    double y = 0;
    double viewport = 100;
    double content = 1100;
    std::uint64_t textLength = 1000;
    std::vector<double> scrolls;
    std::function<void()> onScrolled;

    double offset() const override { return y; }
    double viewportHeight() const override { return viewport; }
    double contentHeight() const override { return content; }
    std::uint64_t length() const override { return textLength; }
    std::optional<double> yPosition(std::uint64_t at) const override {
        return double(at) * content / double(textLength);
    }
    std::uint64_t characterOffset(double at) const override {
        return std::uint64_t(std::floor(at * double(textLength) / content));
    }
    // Each block one source line.
    std::optional<SourceLine> sourceLineAt(std::uint64_t at) const override {
        return sourceLine(std::min(at, textLength - 1) / 100);
    }
    std::optional<SourceLine> sourceLine(std::uint64_t number) const override {
        return SourceLine{number, *yPosition(number * 100), *yPosition(number * 100 + 100)};
    }
    void layOutShownText() override {}
    double scrollTo(double to) override {
        scrolls.push_back(to);
        y = to;
        if (onScrolled) {
            onScrolled();
        }
        return y;
    }
};

// Ten blocks of 100 units, 110 high each, in a view that lays text out as
// it paints it: a block not laid out yet counts as one line of 22 until
// layOutShownText reaches it. The first five have been shown already.
struct LazyGeometry : EditorScrollGeometry {
    double y = 0;
    std::array<bool, 10> laidOut{true, true, true, true, true};

    double height(std::size_t block) const { return laidOut[block] ? 110 : 22; }
    double top(std::size_t block) const {
        double at = 0;
        for (std::size_t i = 0; i < block; ++i) {
            at += height(i);
        }
        return at;
    }
    double offset() const override { return y; }
    double viewportHeight() const override { return 100; }
    double contentHeight() const override { return top(laidOut.size()); }
    std::uint64_t length() const override { return 1000; }
    std::optional<double> yPosition(std::uint64_t at) const override {
        const std::size_t block = std::min<std::size_t>(at / 100, laidOut.size() - 1);
        return top(block) + height(block) * double(at - 100 * block) / 100;
    }
    std::uint64_t characterOffset(double at) const override {
        std::size_t block = 0;
        while (block + 1 < laidOut.size() && top(block + 1) <= at) {
            ++block;
        }
        const double into = std::clamp((at - top(block)) / height(block), 0.0, 1.0);
        return 100 * block + std::uint64_t(std::floor(100 * into));
    }
    std::optional<SourceLine> sourceLineAt(std::uint64_t at) const override {
        return sourceLine(std::min<std::uint64_t>(at / 100, laidOut.size() - 1));
    }
    std::optional<SourceLine> sourceLine(std::uint64_t number) const override {
        return SourceLine{number, top(number), top(number) + height(number)};
    }
    void layOutShownText() override {
        for (std::size_t i = 0; i < laidOut.size() && top(i) < y + viewportHeight(); ++i) {
            laidOut[i] = true;
        }
    }
    double scrollTo(double to) override { return y = to; }
};

// Fifty source lines of 20 units, 22 high each but for those of a table
// (block 5, lines 25 to 29: header, delimiter and three rows) whose rows
// wrap to 5, 1 and 3 lines: 1232 high in a viewport of 100.
struct TableGeometry : EditorScrollGeometry {
    static constexpr std::uint64_t lineUnits = 20;
    double y = 0;
    std::array<double, 50> heights = [] {
        std::array<double, 50> h;
        h.fill(22);
        h[27] = 110;
        h[29] = 66;
        return h;
    }();

    double top(std::uint64_t line) const {
        return std::accumulate(heights.begin(), heights.begin() + std::ptrdiff_t(line), 0.0);
    }
    double offset() const override { return y; }
    double viewportHeight() const override { return 100; }
    double contentHeight() const override { return top(heights.size()); }
    std::uint64_t length() const override { return lineUnits * heights.size(); }
    std::optional<double> yPosition(std::uint64_t at) const override {
        const std::uint64_t line = std::min<std::uint64_t>(at / lineUnits, heights.size() - 1);
        return top(line) + heights[line] * double(at - line * lineUnits) / lineUnits;
    }
    std::uint64_t characterOffset(double at) const override {
        std::uint64_t line = 0;
        while (line + 1 < heights.size() && top(line + 1) <= at) {
            ++line;
        }
        const double into = std::clamp((at - top(line)) / heights[line], 0.0, 1.0);
        return line * lineUnits + std::uint64_t(std::floor(lineUnits * into));
    }
    std::optional<SourceLine> sourceLineAt(std::uint64_t at) const override {
        return sourceLine(std::min<std::uint64_t>(at / lineUnits, heights.size() - 1));
    }
    std::optional<SourceLine> sourceLine(std::uint64_t number) const override {
        if (number >= heights.size()) {
            return std::nullopt;
        }
        return SourceLine{number, top(number), top(number) + heights[number]};
    }
    void layOutShownText() override {}
    double scrollTo(double to) override { return y = to; }
};

// An editor's sync over ten paragraphs of 100 units each.
struct ScrollSyncFixture {
    FakeScheduler scheduler;
    quillet::app::testing::FakeDocument document = paragraphs(10);
    DocumentTab tab{QUrl::fromLocalFile("/w/a.md"), document.core, false, scheduler};
    FakeGeometry* geometry = new FakeGeometry;
    EditorScrollSync sync{tab, std::unique_ptr<EditorScrollGeometry>(geometry), scheduler};

    ScrollSyncFixture() {
        geometry->onScrolled = [this] { sync.scrolled(); };
    }
    // The user scrolls the editor to y.
    void userScrolls(double y) {
        geometry->y = y;
        sync.scrolled();
    }
    const std::optional<ScrollSyncRequest>& published() const { return tab.scrollSyncRequest(); }
    void previewPublishes(std::uint64_t block, double progress, double fraction) {
        ScrollSyncRequest request;
        request.id = QUuid::createUuid();
        request.origin = ScrollOrigin::preview;
        request.utf16Offset = block * 100;
        request.blockID = block;
        request.blockProgress = progress;
        request.scrollFraction = fraction;
        tab.setScrollSyncRequest(request);
    }
};

} // namespace

class EditorScrollSyncTest : public QObject {
    Q_OBJECT
private slots:
    void aScrollPublishesTheAnchorsBlockAndProgress() {
        ScrollSyncFixture f;
        // Fraction 0.55: the anchor at 605 lies half way down block 5
        // (550..660).
        f.userScrolls(550);
        QVERIFY(f.published());
        QCOMPARE(f.published()->origin, ScrollOrigin::editor);
        QCOMPARE(f.published()->blockID, std::optional<std::uint64_t>(5));
        QCOMPARE(f.published()->blockProgress, 0.5);
        QCOMPARE(f.published()->utf16Offset, std::uint64_t(550));
        QCOMPARE(f.published()->scrollFraction, 0.55);
        // A paragraph is placed by its progress alone.
        QCOMPARE(f.published()->blockLine, std::nullopt);
        QCOMPARE(f.tab.scrollOffset(), 550.0);
    }

    // Inside a table the anchor's row is published, and a request's row
    // placed, whatever share of the table's height the rows above take in
    // the other pane.
    void insideATableTheAnchorIsPlacedByRow() {
        FakeScheduler scheduler;
        quillet::app::testing::FakeDocument document = withTable(10, 5, 3);
        DocumentTab tab{QUrl::fromLocalFile("/w/a.md"), document.core, false, scheduler};
        auto* geometry = new TableGeometry;
        EditorScrollSync sync{tab, std::unique_ptr<EditorScrollGeometry>(geometry), scheduler};
        const auto scrollFor = [&](double anchor) {
            return anchor / geometry->contentHeight() *
                   (geometry->contentHeight() - geometry->viewportHeight());
        };
        // The anchor at 715: half way down line 28, the table's second row.
        geometry->y = scrollFor(715);
        sync.scrolled();
        QVERIFY(tab.scrollSyncRequest());
        QCOMPARE(tab.scrollSyncRequest()->blockID, std::optional<std::uint64_t>(5));
        QVERIFY(tab.scrollSyncRequest()->blockLine);
        QCOMPARE(tab.scrollSyncRequest()->blockLine->line, std::uint64_t(3));
        QCOMPARE(tab.scrollSyncRequest()->blockLine->progress, 0.5);
        // Its share of the table's height (550..792) is only what the other
        // pane falls back on.
        QCOMPARE(tab.scrollSyncRequest()->blockProgress, 165.0 / 242);

        scheduler.advance(180ms);
        const auto previewPublishes = [&](ScrollSyncLine line) {
            ScrollSyncRequest request;
            request.id = QUuid::createUuid();
            request.origin = ScrollOrigin::preview;
            request.utf16Offset = 510;
            request.blockID = 5;
            request.blockProgress = 0.1;
            request.blockLine = line;
            request.scrollFraction = 0.5;
            tab.setScrollSyncRequest(request);
        };
        // A quarter down the first row, which wraps to five lines.
        previewPublishes({2, 0.25});
        QCOMPARE(geometry->y, scrollFor(594 + 110 * 0.25));
        // Past the table's lines: the end of its last.
        previewPublishes({7, 0.5});
        QCOMPARE(geometry->y, scrollFor(792));
    }

    // A page down shows block 5 alone, which the view has not laid out:
    // the anchor line, always in view, lies in it, not in the blocks below
    // that it would reach if block 5 were one line high.
    void theAnchorIsFoundInTheTextShown() {
        FakeScheduler scheduler;
        quillet::app::testing::FakeDocument document = paragraphs(10);
        DocumentTab tab{QUrl::fromLocalFile("/w/a.md"), document.core, false, scheduler};
        auto* geometry = new LazyGeometry;
        EditorScrollSync sync{tab, std::unique_ptr<EditorScrollGeometry>(geometry), scheduler};
        geometry->y = 550;
        sync.scrolled();
        QVERIFY(tab.scrollSyncRequest());
        QCOMPARE(tab.scrollSyncRequest()->blockID, std::optional<std::uint64_t>(5));
        // Content 6 * 110 + 4 * 22 high: fraction 550 / 648, the anchor
        // 84.9 % down the view, 77.2 % into block 5.
        QVERIFY(std::abs(tab.scrollSyncRequest()->scrollFraction - 550.0 / 648) < 1e-9);
        QVERIFY(std::abs(tab.scrollSyncRequest()->blockProgress - 0.772) < 0.001);
    }

    // Blocks 5 to 9 have not been laid out: the place of a request in block
    // 7, measured before the scroll, lies lower once the text scrolled into
    // view is laid out. It is found again there until it stays.
    void aRequestIsPlacedInTheTextItScrollsTo() {
        FakeScheduler scheduler;
        quillet::app::testing::FakeDocument document = paragraphs(10);
        DocumentTab tab{QUrl::fromLocalFile("/w/a.md"), document.core, false, scheduler};
        auto* geometry = new LazyGeometry;
        EditorScrollSync sync{tab, std::unique_ptr<EditorScrollGeometry>(geometry), scheduler};
        ScrollSyncRequest request;
        request.id = QUuid::createUuid();
        request.origin = ScrollOrigin::preview;
        request.utf16Offset = 750;
        request.blockID = 7;
        request.blockProgress = 0.5;
        request.scrollFraction = 0.7;
        tab.setScrollSyncRequest(request);
        // Blocks 5 to 7 laid out: block 7 from 770 to 880 of 924.
        QCOMPARE(geometry->contentHeight(), 924.0);
        const double range = geometry->contentHeight() - geometry->viewportHeight();
        QCOMPARE(geometry->y / range * geometry->contentHeight(), 825.0);
    }

    void movementThresholds_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("publishes");
        // The first publication starts away from the initial programmatic
        // position 0.
        QTest::newRow("0.4 after a publication") << 300.0 << 300.4 << false;
        QTest::newRow("0.5 after a publication") << 300.0 << 300.5 << true;
        QTest::newRow("back by 0.5") << 300.0 << 299.5 << true;
    }
    void movementThresholds() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, publishes);
        ScrollSyncFixture f;
        f.userScrolls(from);
        const QUuid first = f.published()->id;
        f.userScrolls(to);
        QCOMPARE(f.published()->id != first, publishes);
    }

    void nothingIsPublishedNearTheInitialPosition() {
        ScrollSyncFixture f;
        f.userScrolls(0.9);
        QVERIFY(!f.published());
        f.userScrolls(1);
        QVERIFY(f.published());
    }

    void aPreviewRequestScrollsOnceAndOpensTheWindow() {
        ScrollSyncFixture f;
        // Block 5 half way: y 605 of 1100 is fraction 0.55 of the range.
        f.previewPublishes(5, 0.5, 0.55);
        QCOMPARE(f.geometry->scrolls.size(), std::size_t(1));
        QCOMPARE(f.geometry->scrolls[0], 550.0);
        QVERIFY(f.sync.state().isApplying());
        // Its own scroll notification published nothing.
        QCOMPARE(f.published()->origin, ScrollOrigin::preview);
        // The view updating with the same request changes nothing.
        f.sync.applyScrollSyncRequest(f.tab.scrollSyncRequest());
        QCOMPARE(f.geometry->scrolls.size(), std::size_t(1));
        // An editor request is never applied by the editor.
        f.userScrolls(0);
        f.scheduler.advance(180ms);
        QVERIFY(!f.sync.state().isApplying());
        f.userScrolls(300);
        QCOMPARE(f.published()->origin, ScrollOrigin::editor);
        f.sync.applyScrollSyncRequest(f.tab.scrollSyncRequest());
        QCOMPARE(f.geometry->scrolls.size(), std::size_t(1));
    }

    void afterAProgrammaticScrollTheUserMustMoveOnePoint() {
        ScrollSyncFixture f;
        // The top of block 5, y 550: half the content.
        f.previewPublishes(5, 0, 0.5);
        QCOMPARE(f.geometry->scrolls, std::vector<double>{500});
        const QUuid applied = f.published()->id;
        // Inside the window nothing publishes, however far it moves.
        f.userScrolls(700);
        QCOMPARE(f.published()->id, applied);
        f.userScrolls(500);
        f.scheduler.advance(179ms);
        QVERIFY(f.sync.state().isApplying());
        f.scheduler.advance(1ms);
        QVERIFY(!f.sync.state().isApplying());
        // Long after the window: within 1 pt of the programmatic position,
        // still nothing.
        f.scheduler.advance(10s);
        f.userScrolls(500.9);
        QCOMPARE(f.published()->id, applied);
        f.userScrolls(501);
        QCOMPARE(f.published()->origin, ScrollOrigin::editor);
    }

    void aNewProgrammaticScrollRestartsTheWindow() {
        ScrollSyncFixture f;
        f.previewPublishes(5, 0.5, 0.55);
        f.scheduler.advance(100ms);
        f.previewPublishes(2, 0, 0.2);
        f.scheduler.advance(100ms);
        QVERIFY(f.sync.state().isApplying());
        f.scheduler.advance(80ms);
        QVERIFY(!f.sync.state().isApplying());
    }

    void anEditorThatCannotScrollPublishesItsTop() {
        ScrollSyncFixture f;
        f.geometry->content = 100;
        f.userScrolls(3);
        QVERIFY(f.published());
        QCOMPARE(f.published()->scrollFraction, 0.0);
        QCOMPARE(f.published()->utf16Offset, std::uint64_t(0));
        QCOMPARE(f.published()->blockID, std::optional<std::uint64_t>(0));
        QCOMPARE(f.published()->blockProgress, 0.0);
    }

    void nothingIsPublishedOutsideSplitMode() {
        for (const ViewMode mode : {ViewMode::editor, ViewMode::preview}) {
            ScrollSyncFixture f;
            f.tab.setViewMode(mode);
            f.userScrolls(300);
            QVERIFY(!f.published());
            // The position is still kept for the session.
            QCOMPARE(f.tab.scrollOffset(), 300.0);
        }
    }

    void syncOffNeitherPublishesNorApplies() {
        ScrollSyncFixture f;
        f.sync.setScrollSyncEnabled(false);
        f.userScrolls(300);
        QVERIFY(!f.published());
        f.previewPublishes(5, 0.5, 0.55);
        QVERIFY(f.geometry->scrolls.empty());
        // Turned on again, the tab's current request is applied.
        f.sync.setScrollSyncEnabled(true);
        QCOMPARE(f.geometry->scrolls.size(), std::size_t(1));
        QCOMPARE(f.geometry->scrolls[0], 550.0);
    }

    void requestsMapToTheEditorsBlock_data() {
        QTest::addColumn<std::optional<std::uint64_t>>("block");
        QTest::addColumn<std::uint64_t>("offset");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("expected");
        const auto id = [](std::uint64_t value) { return std::optional<std::uint64_t>(value); };
        QTest::newRow("the preview's top") << id(3) << 300ul << 0.5 << 0.0 << 0.0;
        QTest::newRow("the preview's end") << id(3) << 300ul << 0.5 << 1.0 << 1000.0;
        // y = 330 + 110 * 0.4 = 374, fraction 0.34 of the content.
        QTest::newRow("40 % into block 3") << id(3) << 300ul << 0.4 << 0.3 << 340.0;
        // No id: the block at or before the offset, at the offset's place.
        QTest::newRow("by offset")
            << std::optional<std::uint64_t>() << 320ul << 0.0 << 0.3 << 320.0;
    }
    void requestsMapToTheEditorsBlock() {
        QFETCH(std::optional<std::uint64_t>, block);
        QFETCH(std::uint64_t, offset);
        QFETCH(double, progress);
        QFETCH(double, fraction);
        QFETCH(double, expected);
        ScrollSyncFixture f;
        f.geometry->y = 500;
        ScrollSyncRequest request;
        request.id = QUuid::createUuid();
        request.origin = ScrollOrigin::preview;
        request.utf16Offset = offset;
        request.blockID = block;
        request.blockProgress = progress;
        request.scrollFraction = fraction;
        f.tab.setScrollSyncRequest(request);
        QCOMPARE(f.geometry->y, expected);
        QCOMPARE(f.sync.state().lastProgrammaticScrollY().value_or(-1), expected);
    }

    void aTargetWithinHalfAPointDoesNotMove() {
        ScrollSyncFixture f;
        f.geometry->y = 549.7;
        f.previewPublishes(5, 0.5, 0.55);
        QVERIFY(f.geometry->scrolls.empty());
        QCOMPARE(f.sync.state().lastProgrammaticScrollY(), std::optional<double>(549.7));
    }
};

QTEST_GUILESS_MAIN(EditorScrollSyncTest)
#include "editor_scroll_sync_test.moc"
