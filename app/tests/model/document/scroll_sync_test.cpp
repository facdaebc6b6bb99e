/*
 * Checks how two panes showing the same document keep their scroll positions in step: one pane
 * publishes a request from its scroll offset, the other turns that request into an offset of its
 * own. Spans carry the data between them, each tying a range of text offsets to a vertical extent,
 * and a finer mapping pairs a table's source lines with its drawn lines. Qt Test runs each data
 * function first, then calls the test of the same name once for every row it made. The tests share
 * only constant spans and small builders, so they can run in any order.
 */
#include "document/PreviewModel.h"
#include "document/ScrollSync.h"
#include "document/ScrollSyncLines.h"
#include "document/ScrollSyncSpans.h"

#include <QTest>

using quillet::app::ScrollSyncLine;
using quillet::app::ScrollSyncRequest;
using quillet::app::ScrollSyncSpan;
using Spans = std::vector<ScrollSyncSpan>;

// Test columns store their values by meta type, so the types used in addColumn and QFETCH have to
// be known to Qt's meta type system. The macro specialises a template of Qt's and must therefore
// stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(ScrollSyncLine)
Q_DECLARE_METATYPE(quillet::app::PreviewBlock)
Q_DECLARE_METATYPE(std::optional<ScrollSyncLine>)

namespace {

// The text range comes first and the vertical extent second. All four bounds are plain numbers
// that convert into one another silently, so a swapped pair would still compile.
ScrollSyncSpan span(std::uint64_t id, std::uint64_t start, std::uint64_t end, double minY,
                    double maxY) {
    return ScrollSyncSpan{id, start, end, minY, maxY};
}

// Three blocks with gaps between them, in a pane 500 high (scroll range 400
// under a 100 high viewport) over a document of length 100.
const Spans threeBlocks{span(1, 0, 10, 0, 100), span(2, 20, 40, 150, 250),
                        span(3, 50, 60, 300, 400)};

// A table of a header, `shown` body rows and `omitted` rows left out.
quillet::app::PreviewBlock table(std::size_t shown, std::uint64_t omitted) {
    quillet::app::PreviewBlock block;
    // The emplace is what makes the block a table. A default PreviewBlock lacks one, which the
    // "not a table" row below relies on.
    quillet::app::PreviewTable& table = block.table.emplace();
    table.header = {{}};
    for (std::size_t row = 0; row < shown; ++row) {
        // Every row gets an object of its own, held as shared and const, so it has to be complete
        // when it is added.
        table.rows.push_back(std::make_shared<const quillet::app::PreviewTable::Row>(1));
    }
    table.omittedRows = omitted;
    return block;
}

} // namespace

class ScrollSyncTest : public QObject {
    Q_OBJECT
private slots:
    // A table of three rows shown and four left out: source lines 0 (the
    // header), 1 (the delimiter), 2 to 4 (the rows shown) and 5 to 8; drawn
    // lines 0 (the header), 1 to 3 and 4, the row telling of those left out.
    void tableLinesAndRowsMapBothWays_data() {
        QTest::addColumn<ScrollSyncLine>("source");
        QTest::addColumn<ScrollSyncLine>("drawn");
        // The position within a line is a fraction from 0 at its top to 1 at its bottom, and it
        // passes unchanged between lines that pair one to one.
        QTest::newRow("the header") << ScrollSyncLine{0, 0.25} << ScrollSyncLine{0, 0.25};
        // The delimiter takes a source line but no drawn one, so source row n is drawn row n - 1
        // from here on.
        QTest::newRow("the first row") << ScrollSyncLine{2, 0.5} << ScrollSyncLine{1, 0.5};
        QTest::newRow("the last row shown") << ScrollSyncLine{4, 0.75} << ScrollSyncLine{3, 0.75};
        // Each line left out takes a quarter of the row telling of them.
        QTest::newRow("the first left out") << ScrollSyncLine{5, 0} << ScrollSyncLine{4, 0};
        QTest::newRow("inside those left out")
            << ScrollSyncLine{6, 0.5} << ScrollSyncLine{4, 0.375};
        // The end of the fourth line gives (3 + 1) / 4 = 1, the bottom of the summary row.
        QTest::newRow("the last left out") << ScrollSyncLine{8, 1} << ScrollSyncLine{4, 1};
    }
    void tableLinesAndRowsMapBothWays() {
        QFETCH(ScrollSyncLine, source);
        QFETCH(ScrollSyncLine, drawn);
        const quillet::app::PreviewBlock block = table(3, 4);
        // Both directions are checked on the same pair, so a change to one mapping has to be
        // matched in the other.
        QCOMPARE(quillet::app::drawnLineOf(block, source), std::optional(drawn));
        QCOMPARE(quillet::app::sourceLineOf(block, drawn), std::optional(source));
    }

    // These places have no drawn line of their own, so they are only mapped one way: going back
    // from the drawn line would not give the same source line.
    void tableLinesWithoutARow_data() {
        QTest::addColumn<quillet::app::PreviewBlock>("block");
        QTest::addColumn<ScrollSyncLine>("source");
        QTest::addColumn<std::optional<ScrollSyncLine>>("drawn");
        using Line = std::optional<ScrollSyncLine>;
        // The delimiter lies where the header row ends.
        QTest::newRow("the delimiter") << table(3, 0) << ScrollSyncLine{1, 0.5} << Line({1, 0});
        QTest::newRow("the delimiter of a header alone")
            << table(0, 0) << ScrollSyncLine{1, 0.5} << Line({0, 1});
        // Any line beyond the table stops at the bottom of the last drawn line: row 3 here, and
        // the summary row 4 when rows are left out.
        QTest::newRow("past the rows") << table(3, 0) << ScrollSyncLine{9, 0.5} << Line({3, 1});
        QTest::newRow("past those left out")
            << table(3, 4) << ScrollSyncLine{9, 0.5} << Line({4, 1});
        QTest::newRow("not a table")
            << quillet::app::PreviewBlock{} << ScrollSyncLine{0, 0.5} << Line();
    }
    void tableLinesWithoutARow() {
        QFETCH(quillet::app::PreviewBlock, block);
        QFETCH(ScrollSyncLine, source);
        QFETCH(std::optional<ScrollSyncLine>, drawn);
        // An empty optional is a valid expectation here and compares equal only to another empty
        // one.
        QCOMPARE(quillet::app::drawnLineOf(block, source), drawn);
        // A row the table does not draw has no line.
        QCOMPARE(quillet::app::sourceLineOf(table(3, 0), {4, 0}), std::nullopt);
    }

    // A preview holding part of a long document stands for that part only:
    // its first and last spans end at its blocks, not at the document's
    // ends (stretched to them, a place inside a long block mapped thousands
    // of lines away). Holding the whole document, they reach its ends.
    void spansOfAPartlyLoadedPreviewEndAtItsBlocks() {
        using quillet::app::SpanBlock;
        using quillet::app::TextSpans;
        using quillet::app::Utf16Range;
        const std::vector<SpanBlock> blocks = {{1, 1000, 2000}, {2, 2000, 3000}};
        // A tenth of the offset serves as the height, so every expected y below can be read from
        // its offset: 1000 lies at 100 and 10000 at 1000.
        const auto y = [](std::uint64_t at) { return std::optional<double>(double(at) / 10); };
        ScrollSyncRequest first;
        first.utf16Offset = 1500;
        ScrollSyncRequest last;
        last.utf16Offset = 2500;

        const TextSpans part(blocks, Utf16Range{1000, 3000}, 10000, 1000, y);
        // Offset 1500 lies in the first block and 2500 in the second. With 1000 to 3000 loaded,
        // both spans keep their blocks' own bounds.
        QCOMPARE(*part.forRequest(first), span(1, 1000, 2000, 100, 200));
        QCOMPARE(*part.forRequest(last), span(2, 2000, 3000, 200, 300));
        // The blocks are the same and only the loaded range grows. The first span now starts at 0
        // instead of 1000 and the last ends at 10000 instead of 3000, with their heights
        // following.
        const TextSpans whole(blocks, Utf16Range{0, 10000}, 10000, 1000, y);
        QCOMPARE(*whole.forRequest(first), span(1, 0, 2000, 0, 200));
        QCOMPARE(*whole.forRequest(last), span(2, 2000, 10000, 200, 1000));

        // The frames already run from 0 to 100, so the heights are equal in both checks below and
        // only the text offsets show the stretching.
        const QHash<std::uint64_t, QRectF> frames{{1, QRectF(0, 0, 100, 50)},
                                                  {2, QRectF(0, 50, 100, 50)}};
        QCOMPARE(quillet::app::previewSpans(blocks, frames, Utf16Range{1000, 3000}, 100),
                 (Spans{span(1, 1000, 2000, 0, 50), span(2, 2000, 3000, 50, 100)}));
        QCOMPARE(quillet::app::previewSpans(blocks, frames, Utf16Range{0, 10000}, 100),
                 (Spans{span(1, 0, 2000, 0, 50), span(2, 2000, 10000, 50, 100)}));
    }

    void targetScrollOffset_data() {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<std::uint64_t>("length");
        QTest::addColumn<double>("contentHeight");
        QTest::addColumn<std::uint64_t>("offset");
        QTest::addColumn<std::optional<std::uint64_t>>("blockID");
        QTest::addColumn<double>("blockProgress");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("expected");
        // A value streamed into a row must have exactly the type its column declares. A bare
        // std::nullopt or an int 100 would not match, hence these typed constants.
        const std::optional<std::uint64_t> none;
        const std::uint64_t L = 100;

        // Without a scroll range the answer is 0 whatever the request says. In the next row the
        // range is 100 - 100 = 0 as well.
        QTest::newRow("no content") << threeBlocks << L << 0.0 << 30ul << none << 0.0 << 0.5 << 0.0;
        QTest::newRow("content fits the viewport")
            << threeBlocks << L << 100.0 << 30ul << none << 0.0 << 0.5 << 0.0;
        // The ends win over the position in the text: offset 30 alone would lead to 160, yet
        // fractions 0 and 1 give exactly 0 and 400. A publisher at its end thus brings the other
        // pane to its end too.
        QTest::newRow("publisher at its top")
            << threeBlocks << L << 500.0 << 30ul << none << 0.0 << 0.0 << 0.0;
        QTest::newRow("publisher at its bottom")
            << threeBlocks << L << 500.0 << 30ul << none << 0.0 << 1.0 << 400.0;
        // y = 150 + 100 * 0.5 = 200 of 500, so 0.4 of the range.
        QTest::newRow("block found by id")
            << threeBlocks << L << 500.0 << 0ul << std::optional<std::uint64_t>(2) << 0.5 << 0.3
            << 160.0;
        // Offset 30 is half way through 20 to 40, so y is again 200. The request's progress of 0.9
        // is not used, since it belongs to a block named by id.
        QTest::newRow("block found by offset")
            << threeBlocks << L << 500.0 << 30ul << none << 0.9 << 0.3 << 160.0;
        // The top at 50 gives 50 / 500 * 400 = 40.
        QTest::newRow("offset before the first span takes its top")
            << Spans{span(1, 10, 20, 50, 100)} << L << 500.0 << 3ul << none << 0.7 << 0.3 << 40.0;
        // A range of 30 to 30 cannot give a progress without dividing by zero, so the request's
        // 0.25 is taken: y = 100 + 100 * 0.25 = 125, and 125 / 500 * 400 = 100.
        QTest::newRow("a span without length takes the request's progress")
            << Spans{span(1, 30, 30, 100, 200)} << L << 500.0 << 30ul << none << 0.25 << 0.3
            << 100.0;
        // With neither text nor spans only the fraction is left: 0.25 * 400 = 100. The other rows
        // that go by position use 0.3, which would give 120, so a wrong fall back to the fraction
        // shows.
        QTest::newRow("empty document uses the fraction")
            << Spans{} << 0ul << 500.0 << 0ul << none << 0.0 << 0.25 << 100.0;
        // Between block 2 (ends at 40, bottom 250) and block 3 (starts at 50,
        // top 300): y = 250 + 50 * 5 / 10 = 275.
        QTest::newRow("offset in a gap")
            << threeBlocks << L << 500.0 << 45ul << none << 0.0 << 0.3 << 220.0;
        QTest::newRow("unknown block id interpolates by offset")
            << threeBlocks << L << 500.0 << 45ul << std::optional<std::uint64_t>(99) << 0.0 << 0.3
            << 220.0;
        // After the last block the document's end stands in: 400 + 100 * 20 / 40.
        QTest::newRow("offset after the last span")
            << threeBlocks << L << 500.0 << 80ul << none << 0.0 << 0.3 << 360.0;
        // The next block's top lies above the previous one's bottom.
        QTest::newRow("overlapping neighbours take the bottom before")
            << Spans{span(1, 0, 10, 0, 300), span(2, 20, 30, 200, 250)} << L << 500.0 << 15ul
            << none << 0.0 << 0.3 << 240.0;
    }
    void targetScrollOffset() {
        QFETCH(Spans, spans);
        QFETCH(std::uint64_t, length);
        QFETCH(double, contentHeight);
        QFETCH(std::uint64_t, offset);
        QFETCH(std::optional<std::uint64_t>, blockID);
        QFETCH(double, blockProgress);
        QFETCH(double, fraction);
        QFETCH(double, expected);
        // The fields are set by position, so their order here has to follow that of the struct.
        const ScrollSyncRequest request{QUuid::createUuid(),
                                        quillet::app::ScrollOrigin::editor,
                                        offset,
                                        blockID,
                                        blockProgress,
                                        fraction,
                                        std::nullopt};
        // QCOMPARE allows doubles a small relative error, so the expected values can be written as
        // rounded decimals.
        QCOMPARE(request.targetScrollOffset(length, spans, 100, contentHeight), expected);
    }

    // A pane with a viewport of 100 over content 500 high (range 400) and
    // the three blocks above, in a document of length 100.
    void published_data() {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<double>("contentHeight");
        QTest::addColumn<double>("offset");
        QTest::addColumn<std::uint64_t>("utf16Offset");
        QTest::addColumn<std::optional<std::uint64_t>>("blockID");
        QTest::addColumn<double>("blockProgress");
        QTest::addColumn<double>("fraction");
        const auto id = [](std::uint64_t value) { return std::optional<std::uint64_t>(value); };

        // The probe is fraction * content height, so it slides from the viewport's top at fraction
        // 0 to its bottom at fraction 1.
        QTest::newRow("top: the anchor is the viewport's top")
            << threeBlocks << 500.0 << 0.0 << 0ul << id(1) << 0.0 << 0.0;
        // The probe at 500 lies below the last block, which ends at 400. That block is still the
        // nearest, so its end is published: offset 60, progress 1.
        QTest::newRow("bottom: the anchor is the content's end")
            << threeBlocks << 500.0 << 400.0 << 60ul << id(3) << 1.0 << 1.0;
        // probe 0.4 * 500 = 200, half way down block 2 (offsets 20..40).
        QTest::newRow("inside a block")
            << threeBlocks << 500.0 << 160.0 << 30ul << id(2) << 0.5 << 0.4;
        // probe 0.22 * 500 = 110 lies in the gap after block 1, nearer it.
        QTest::newRow("in a gap, the nearer block's edge")
            << threeBlocks << 500.0 << 88.0 << 10ul << id(1) << 1.0 << 0.22;
        // 900 is cut to the range of 400 before anything is derived from it, so the result equals
        // that of the row above.
        QTest::newRow("offset beyond the range counts as its end")
            << threeBlocks << 500.0 << 900.0 << 60ul << id(3) << 1.0 << 1.0;
        // 100 / 400 = 0.25, and a quarter of the document's 100 is offset 25. The fraction also
        // stands in for the block progress.
        QTest::newRow("no spans: that fraction of the document")
            << Spans{} << 500.0 << 100.0 << 25ul << std::optional<std::uint64_t>() << 0.25 << 0.25;
        // The offset of 30 is dropped, because content as high as the viewport has a range of 0.
        QTest::newRow("cannot scroll: the top of the first block")
            << threeBlocks << 100.0 << 30.0 << 0ul << id(1) << 0.0 << 0.0;
        QTest::newRow("no content")
            << Spans{} << 0.0 << 30.0 << 0ul << std::optional<std::uint64_t>() << 0.0 << 0.0;
    }
    void published() {
        QFETCH(Spans, spans);
        QFETCH(double, contentHeight);
        QFETCH(double, offset);
        QFETCH(std::uint64_t, utf16Offset);
        QFETCH(std::optional<std::uint64_t>, blockID);
        QFETCH(double, blockProgress);
        QFETCH(double, fraction);
        const ScrollSyncRequest request = ScrollSyncRequest::published(
            quillet::app::ScrollOrigin::preview, offset, 100, contentHeight, spans, 100);
        // Each published request carries an id of its own, which no row can predict, so it is only
        // checked for being set.
        QVERIFY(!request.id.isNull());
        QCOMPARE(request.origin, quillet::app::ScrollOrigin::preview);
        QCOMPARE(request.utf16Offset, utf16Offset);
        QCOMPARE(request.blockID, blockID);
        QCOMPARE(request.blockProgress, blockProgress);
        QCOMPARE(request.scrollFraction, fraction);
    }

    void nearest_data() {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("expected"); // index into spans, -1 for none
        const Spans spans{span(1, 0, 1, 0, 100), span(2, 1, 2, 100, 200), span(3, 2, 3, 250, 300),
                          span(4, 3, 4, 340, 360)};
        QTest::newRow("no spans") << Spans{} << 10.0 << -1;
        QTest::newRow("above the first") << spans << -5.0 << 0;
        QTest::newRow("below the last") << spans << 400.0 << 3;
        QTest::newRow("inside a span") << spans << 260.0 << 2;
        // Spans 1 and 2 both touch y = 100, so the start of a span counts as inside it and the end
        // does not.
        QTest::newRow("on a boundary takes the span starting there") << spans << 100.0 << 1;
        // 240 is 40 below the second span and 10 above the third. At 225, in the next row, both
        // are 25 away and the earlier one wins.
        QTest::newRow("in a gap takes the nearer") << spans << 240.0 << 2;
        QTest::newRow("a tie in a gap takes the earlier") << spans << 225.0 << 1;
        // A span from 150 to 150 holds no point if its end is excluded, but at distance 0 it still
        // beats its neighbours, each 50 away.
        QTest::newRow("a span without height at y")
            << Spans{span(1, 0, 1, 0, 100), span(2, 1, 2, 150, 150), span(3, 2, 3, 200, 300)}
            << 150.0 << 1;
    }
    void nearest() {
        QFETCH(Spans, spans);
        QFETCH(double, y);
        QFETCH(int, expected);
        const auto found = ScrollSyncSpan::nearest(y, spans);
        // This has to come before the lookup: on a mismatch QCOMPARE leaves the function, so an
        // expected -1 never reaches at() as a huge index.
        QCOMPARE(found.has_value(), expected >= 0);
        if (found) {
            QVERIFY(*found == spans.at(static_cast<std::size_t>(expected)));
        }
    }
};

// Runs the class under a QCoreApplication, so no display is needed; geometry types such as QRectF
// work without one. The moc file is included after it because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(ScrollSyncTest)
#include "scroll_sync_test.moc"
