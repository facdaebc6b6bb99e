/*
 * Checks how the preview keeps the blocks near what it shows loaded: how far a request is widened,
 * which core calls a load makes, what a reload reuses, how huge blocks are cut into pieces and
 * what survives a failure. Some tests use a fake document whose text, blocks and markup they
 * change by hand; others edit the real core through a recording document that counts what is
 * asked. The edit tests compare a model carried across edits with a fresh one loaded at the same
 * revision, and their blocks must be equal. An edit has to come with a new revision, since a
 * request inside the loaded range at the old one reads nothing.
 */
#include "CoreDocument.h"
#include "FakePreviewDocument.h"
#include "LogCapture.h"
#include "client/testing/recording_fakes.h"
#include "document/PreviewContent.h"
#include "document/PreviewModel.h"
#include "support/UserMessage.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::api::FfiBlockMarkup;
using quillet::api::FfiError;
using quillet::api::FfiInlineRun;
using quillet::api::FfiTableMarkup;
using quillet::api::testing::RecordingFfiDocument;
using quillet::app::LogCapture;
using quillet::app::PreviewBlock;
using quillet::app::PreviewModel;
using quillet::app::Utf16Range;

Q_DECLARE_METATYPE(Utf16Range)
Q_DECLARE_METATYPE(PreviewModel::Overscan)
Q_DECLARE_METATYPE(std::optional<Utf16Range>)

using quillet::app::testing::block;
using quillet::app::testing::FakeDocument;
using quillet::app::testing::markupOf;
using quillet::app::testing::paragraphs;
using Kind = FfiBlockKind;

namespace {

std::vector<std::uint64_t> idsOf(const PreviewModel& model) {
    std::vector<std::uint64_t> ids;
    for (const PreviewBlock& b : model.blocks()) {
        ids.push_back(b.id);
    }
    return ids;
}

// A recording document answering as `core` does, to count what the
// preview asks.
std::shared_ptr<RecordingFfiDocument>
forwardingTo(const quillet::app::testing::CoreDocument& core) {
    auto document = std::make_shared<RecordingFfiDocument>();
    // The handlers below capture this pointer by value, so the core's document lives as long as
    // the recording one. Tests may replace a handler afterwards to count what passes through it.
    const std::shared_ptr<quillet::api::FfiDocument> real = core.document;
    document->onLenUtf16 = [real] { return real->lenUtf16(); };
    document->onRevision = [real] { return real->revision(); };
    document->onBlocks = [real](std::uint64_t start, std::uint64_t end) {
        return real->blocks(start, end);
    };
    // The two "since" calls carry the short way of bringing a model up to date after an edit.
    // Without them the comparisons with a fresh load would say nothing about that way.
    document->onBlocksSince = [real](std::uint64_t since, std::uint64_t start, std::uint64_t end) {
        return real->blocksSince(since, start, end);
    };
    document->onSlice = [real](std::uint64_t start, std::uint64_t end) {
        return real->slice(start, end);
    };
    document->onReferencesGeneration = [real] { return real->referencesGeneration(); };
    document->onMarkup = [real](std::uint64_t start, std::uint64_t end) {
        return real->markup(start, end);
    };
    document->onMarkupSince = [real](std::uint64_t start, std::uint64_t end,
                                     const std::vector<quillet::api::FfiHeldMarkup>& held) {
        return real->markupSince(start, end, held);
    };
    return document;
}

} // namespace

namespace QTest {
template <> char* toString(const Utf16Range& range) {
    return qstrdup(QString("%1..%2").arg(range.start).arg(range.end).toUtf8().constData());
}
// This has to stand after the specialisation for Utf16Range, which it calls: a specialisation must
// be declared before its first use.
template <> char* toString(const std::optional<Utf16Range>& range) {
    return range ? toString(*range) : qstrdup("none");
}
} // namespace QTest

class PreviewModelTest : public QObject {
    Q_OBJECT
private slots:
    // A request is cut to the document, then widened on both sides by 0.6 of its length, rounded,
    // but by no less than 400 and no more than 20000, and cut again. For example 5000..6001 is
    // 1001 units long: 600.6 rounds to 601, which gives 4399..6602.
    void window_data() {
        QTest::addColumn<PreviewModel::Overscan>("overscan");
        QTest::addColumn<Utf16Range>("request");
        QTest::addColumn<std::uint64_t>("length");
        QTest::addColumn<Utf16Range>("expected");
        const PreviewModel::Overscan tab;
        QTest::newRow("500 units widened by the least")
            << tab << Utf16Range{5000, 5500} << std::uint64_t{100000} << Utf16Range{4600, 5900};
        QTest::newRow("1001 units by 601")
            << tab << Utf16Range{5000, 6001} << std::uint64_t{100000} << Utf16Range{4399, 6602};
        QTest::newRow("10000 units by 6000")
            << tab << Utf16Range{10000, 20000} << std::uint64_t{100000} << Utf16Range{4000, 26000};
        // 0.6 of 33333 is 19999.8, which rounds to 20000.
        QTest::newRow("33333 units by the most")
            << tab << Utf16Range{30000, 63333} << std::uint64_t{100000} << Utf16Range{10000, 83333};
        QTest::newRow("long document")
            << tab << Utf16Range{10000, 11000} << std::uint64_t{1000000} << Utf16Range{9400, 11600};
        QTest::newRow("cut to the document")
            << tab << Utf16Range{0, 100} << std::uint64_t{50} << Utf16Range{0, 50};
        QTest::newRow("empty document")
            << tab << Utf16Range{0, 100} << std::uint64_t{0} << Utf16Range{0, 0};
        // The request is cut before it is widened: both ends become 500, and the empty range there
        // grows by the least 400 to 100..900, cut to 100..500. Widened first, it would keep
        // nothing of the document.
        QTest::newRow("request beyond the end")
            << tab << Utf16Range{900, 1200} << std::uint64_t{500} << Utf16Range{100, 500};
        // An end before its start counts as an empty request at the start, here 5000 with 400 on
        // each side.
        QTest::newRow("end before start")
            << tab << Utf16Range{5000, 10} << std::uint64_t{10000} << Utf16Range{4600, 5400};
        QTest::newRow("overscan equal to the start reaches 0")
            << tab << Utf16Range{400, 500} << std::uint64_t{10000} << Utf16Range{0, 900};
        // Half of 3 units is 1.5, which becomes 2, so 10..13 grows to 8..15. This row brings its
        // own overscan: a half, no least and at most 100.
        QTest::newRow("halves round away from zero")
            << PreviewModel::Overscan{0.5, 0, 100} << Utf16Range{10, 13} << std::uint64_t{100}
            << Utf16Range{8, 15};
        // Adding the overscan to the largest 64-bit offset would wrap around to a small number;
        // the end has to stay at the length instead.
        QTest::newRow("huge request") << tab << Utf16Range{0, ~std::uint64_t{0}}
                                      << ~std::uint64_t{0} << Utf16Range{0, ~std::uint64_t{0}};
    }
    void window() {
        QFETCH(PreviewModel::Overscan, overscan);
        QFETCH(Utf16Range, request);
        QFETCH(std::uint64_t, length);
        QFETCH(Utf16Range, expected);
        // The length comes in as an argument, so the recording document needs no answers here.
        PreviewModel model(std::make_shared<RecordingFfiDocument>(), overscan);
        QCOMPARE(model.window(request.start, request.end, length), expected);
    }

    void shortDocumentLoadsWhole() {
        FakeDocument document(
            "# Title\n\nBody text here.\n\nMore text, end of the doc.\n",
            {block(7, 0, 8, {Kind::heading{1}}), block(8, 9, 25), block(9, 26, 53)});
        document.content->markup = {markupOf(7, "Title"), markupOf(8, "Body text here.")};
        PreviewModel model(document.core);

        // 0..100 is widened to 0..500 and cut to the 53 units of the text, so one blocks call and
        // one slice bring in the whole note.
        model.ensureLoaded(0, 100, 3);

        QCOMPARE(document.core->blocksCalls.size(), 1u);
        QCOMPARE(document.core->blocksCalls[0].visibleStart, 0u);
        QCOMPARE(document.core->blocksCalls[0].visibleEnd, 53u);
        QCOMPARE(document.core->sliceCalls.size(), 1u);
        QCOMPARE(document.core->sliceCalls[0].start, 0u);
        QCOMPARE(document.core->sliceCalls[0].end, 53u);
        QCOMPARE(idsOf(model), std::vector<std::uint64_t>({7, 8, 9}));
        QCOMPARE(model.blocks()[0].text, "Title"); // the core's display text
        QCOMPARE(model.blocks()[0].raw, "# Title\n");
        QCOMPARE(model.blocks()[2].text, "More text, end of the doc."); // no markup: the raw
        QCOMPARE(model.blocks()[1].runs.size(), 1u);
        QVERIFY(model.blocks()[2].runs.empty());
        QCOMPARE(model.loadedRange(), std::optional(Utf16Range{0, 53}));
        QCOMPARE(model.loadedRevision(), 3u);
        QCOMPARE(model.loadError(), std::nullopt);
    }

    // The range recorded is the initial 0..4000 and not 0..0, in which no later request with any
    // length would lie. With no blocks to fill, neither the text nor the markup is asked for.
    void emptyDocumentRecordsTheInitialRange() {
        FakeDocument document;
        PreviewModel model(document.core);
        model.ensureLoaded(0, 4000, 1);
        QCOMPARE(document.core->blocksCalls.size(), 1u);
        QCOMPARE(document.core->blocksCalls[0].visibleEnd, 0u);
        QCOMPARE(document.core->calls, std::vector<std::string>({"lenUtf16", "blocks"}));
        QVERIFY(model.blocks().empty());
        QCOMPARE(model.loadedRange(), std::optional(Utf16Range{0, 4000}));
    }

    void loadedRangeCoversWholeBlocks() {
        FakeDocument document = paragraphs(300);
        // Two long blocks stick out of the window 9400..11600 on both sides.
        document.content->blocks = {block(1, 9000, 9800), block(2, 9800, 11500),
                                    block(3, 11500, 12000)};
        PreviewModel model(document.core);

        // 1000 units widened by 600 make the window 9400..11600. Blocks and markup are asked for
        // that window, but the text is read for the whole of the blocks that stick out of it, so
        // that none is cut.
        model.ensureLoaded(10000, 11000, 1);

        QCOMPARE(document.core->blocksCalls[0].visibleStart, 9400u);
        QCOMPARE(document.core->blocksCalls[0].visibleEnd, 11600u);
        QCOMPARE(document.core->markupCalls[0].visibleStart, 9400u);
        QCOMPARE(document.core->markupCalls[0].visibleEnd, 11600u);
        QCOMPARE(document.core->sliceCalls.size(), 1u);
        // From a little before the first block: the blanks that start its line.
        QCOMPARE(document.core->sliceCalls[0].start, 9000u - PreviewModel::blanksReach);
        QCOMPARE(document.core->sliceCalls[0].end, 12000u);
        QCOMPARE(model.loadedRange(), std::optional(Utf16Range{9000, 12000}));

        // These blocks end inside the window, and the loaded range is then the window itself. It
        // spans both the window and the blocks, so the places around them that hold no block count
        // as loaded too.
        document.content->blocks = {block(2, 9800, 10500), block(3, 10500, 11000)};
        model.ensureLoaded(10000, 11000, 2);
        QCOMPARE(model.loadedRange(), std::optional(Utf16Range{9400, 11600}));
    }

    void requestsInsideTheLoadedRangeCostNothing() {
        FakeDocument document = paragraphs(300);
        PreviewModel model(document.core);
        model.ensureLoaded(10000, 11000, 1);
        const std::size_t afterLoad = document.callCount();

        // The load above covers 9400..11600. The calls here are inside it or empty, and they must
        // not reach the core at all, not even for the length.
        model.ensureLoaded(9500, 11500, 1);
        model.ensureLoaded(25000, 25000, 1); // empty, outside
        // 11599 is the last offset inside, as the end of the range is not part of it. The offset
        // alone decides, not the 2000 units around it.
        model.ensureLoadedAround(11599, 1);
        QCOMPARE(document.callCount(), afterLoad);

        QSignalSpy blocksChanged(&model, &PreviewModel::blocksChanged);
        QSignalSpy rangeChanged(&model, &PreviewModel::loadedRangeChanged);
        // A new revision reads blocks and text again even inside the loaded range, since nothing
        // else tells the model whether they changed.
        model.ensureLoaded(10000, 11000, 2);
        QCOMPARE(document.core->blocksCalls.size(), 2u);
        QCOMPARE(document.core->sliceCalls.size(), 2u);
        // The reload found what was there: no markup is asked for, and
        // nobody redraws.
        QCOMPARE(document.core->markupCalls.size(), 1u);
        QCOMPARE(model.loadedRevision(), 2u);
        QCOMPARE(blocksChanged.count(), 0);

        // Outside the loaded range the blocks are replaced even at the same revision, and each of
        // the two signals is sent once.
        model.ensureLoaded(20000, 20100, 2);
        QCOMPARE(document.core->blocksCalls.size(), 3u);
        QCOMPARE(blocksChanged.count(), 1);
        QCOMPARE(rangeChanged.count(), 1);
    }

    // An empty request is passed over once something is loaded, as the test above shows. On a new
    // model it still loads, so the first call brings in blocks wherever it points.
    void emptyRequestWithNothingLoadedLoads() {
        FakeDocument document = paragraphs(10);
        PreviewModel model(document.core);
        model.ensureLoaded(300, 300, 0);
        QCOMPARE(document.core->blocksCalls.size(), 1u);
    }

    void loadAroundAnOffset() {
        FakeDocument document = paragraphs(300);
        PreviewModel model(document.core);

        // The request reaches 2000 units to each side of the offset, cut at 0.
        model.ensureLoadedAround(1500, 1);
        // 0..3500 widened by 2100.
        QCOMPARE(document.core->blocksCalls[0].visibleStart, 0u);
        QCOMPARE(document.core->blocksCalls[0].visibleEnd, 5600u);

        model.ensureLoadedAround(5599, 1);
        QCOMPARE(document.core->blocksCalls.size(), 1u);
        // 5600 is the end of the loaded range and so already outside it; 5599 above was the last
        // offset that cost nothing.
        model.ensureLoadedAround(5600, 1);
        QCOMPARE(document.core->blocksCalls.size(), 2u);
        // 3600..7600 widened by 2400.
        QCOMPARE(document.core->blocksCalls[1].visibleStart, 1200u);
        QCOMPARE(document.core->blocksCalls[1].visibleEnd, 10000u);
        model.ensureLoadedAround(5600, 2);
        QCOMPARE(document.core->blocksCalls.size(), 3u);
    }

    void makeBlocksCutsRawTextAndPicksMarkup() {
        // Offsets are UTF-16 units: the emoji takes two.
        const QString text = "😀 a\n\n- [x] b\n\n" + QString(10001, u'z') + "\n\n";
        // The text is given as starting at document offset 100, so 100 is taken off the offsets
        // before cutting. The emoji line and its blank line take units 0 to 5, the list item
        // starts at 6 and the long line at 15.
        const std::vector<FfiBlock> blocks = {
            block(1, 90, 94), // starts before the text
            block(2, 100 + 6, 100 + 14, {Kind::listItem{false, "-", 0, true, 1, false}}),
            block(3, 100 + 15, 100 + 10018),    // a very long line
            block(4, 100 + 10017, 100 + 20000), // ends beyond the text
            block(5, 100 + 9, 100 + 7),         // ends before it starts
        };
        FfiBlockMarkup first = markupOf(2, "first");
        first.footnoteDefinition = "note";
        first.table = FfiTableMarkup{};
        first.items = {{false, "-", 0, true, 106, 114, {}, false}};
        // Markup is matched by id. Of two entries for block 2 the first wins, and the one for
        // block 9, which is not among the blocks, is passed over.
        const std::vector<FfiBlockMarkup> markup = {first, markupOf(2, "second"), markupOf(9, "x")};

        const std::vector<PreviewBlock> made = PreviewModel::makeBlocks(blocks, markup, 100, text);

        QCOMPARE(made.size(), 5u);
        // A block that lies before the text, or ends before it starts, is kept with empty raw text
        // and its own offsets. One that runs past the end gets what is there, here a single line
        // feed.
        QCOMPARE(made[0].raw, "");
        QCOMPARE(made[0].utf16Start, 90u);
        QCOMPARE(made[1].raw, "- [x] b\n");
        QCOMPARE(made[1].text, "first"); // the core's display text
        QCOMPARE(made[1].runs, first.runs);
        QCOMPARE(made[1].table, first.table);
        QCOMPARE(made[1].footnoteDefinition, std::optional<QString>("note"));
        QVERIFY(made[1].items == first.items);
        QCOMPARE(made[2].raw, QString(10001, u'z') + "\n\n");
        // Without markup the display text is the raw text less the line feeds at its end.
        QCOMPARE(made[2].text, QString(10001, u'z'));
        QVERIFY(made[2].hasVeryLongLine);
        QVERIFY(!made[1].hasVeryLongLine);
        QCOMPARE(made[3].raw, "\n");
        QCOMPARE(made[4].raw, "");
        QVERIFY(made[4].runs.empty() && !made[4].table && !made[4].footnoteDefinition);
        const std::vector<PreviewBlock> cut =
            PreviewModel::makeBlocks({block(1, 100, 104)}, {}, 100, text);
        // Four units hold the emoji, the blank and the letter; counting characters would have
        // taken in the line feed as well.
        QCOMPARE(cut[0].raw, "😀 a");
    }

    // A long code block goes to the preview in pieces of codePieceLines
    // lines whose texts are the lines of the core's body text on the piece's
    // lines, and join into it; a load in the middle of a long note makes
    // only the pieces near what it shows.
    void longCodeBlocksComeInPieces() {
        // With the opening fence, 5 pieces of lines; a sixth would hold
        // only the closing fence, so joins the fifth.
        constexpr qsizetype lines = 5 * PreviewModel::codePieceLines - 1;
        QString body;
        QStringList coreLines;
        // A piece holds 200 lines, so there are 999 body lines here: with the opening fence they
        // make exactly 1000, or 5 pieces.
        for (qsizetype i = 0; i < lines; ++i) {
            body += QString("  line %1\n").arg(i);
            // The core's body differs from the source's lines (a fence's
            // indent is not code): the pieces show the core's.
            coreLines << QString("line %1").arg(i);
        }
        const QString raw = "  ```c\n" + body + "  ```\n";
        const Kind kind{Kind::codeFence{"`", "c"}};
        const std::uint64_t end = 100 + std::uint64_t(raw.size());
        FfiBlockMarkup markup = markupOf(7, "");
        markup.text = coreLines.join(u'\n').toStdString();
        // The opening fence "  ```c" with its line feed is 7 units long. textStart tells which
        // source line the core's first body line belongs to, and so where the body is to be cut.
        markup.textStart = 100 + 7; // the line after the opening fence
        const std::vector<PreviewBlock> pieces =
            PreviewModel::makeBlocks({block(7, 100, end, kind)}, {markup}, 100, raw);

        QCOMPARE(pieces.size(), 5u);
        QStringList texts;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const PreviewBlock& piece = pieces[k];
            // The first piece keeps the block's id. Later ones add their number above
            // pieceIdShift: the ids stay distinct, and the low bits still name the block.
            QCOMPARE(piece.id, k == 0 ? 7u : 7u | (std::uint64_t(k) << PreviewModel::pieceIdShift));
            QCOMPARE(piece.kind, kind);
            // The pieces join without gap or overlap, and the last one ends where the block does.
            QCOMPARE(piece.utf16Start, k == 0 ? 100u : pieces[k - 1].utf16End);
            QCOMPARE(piece.raw, raw.sliced(qsizetype(piece.utf16Start - 100),
                                           qsizetype(piece.utf16End - piece.utf16Start)));
            QCOMPARE(piece.continuesAbove, k > 0);
            QCOMPARE(piece.continuesBelow, k + 1 < pieces.size());
            texts << piece.text;
        }
        QCOMPARE(pieces.back().utf16End, end);
        // The first piece holds the fence and 199 body lines, the next ones 200 each.
        QCOMPARE(pieces[0].text.count(u'\n'), 198);
        QVERIFY(pieces[1].text.startsWith("line 199\n"));
        QCOMPARE(texts.join(u'\n'), coreLines.join(u'\n'));

        // The optional range starts 5 units into the third piece and ends 5 units into the fourth,
        // so these two are made and the others are not. They equal the pieces of the full cut, so
        // a piece does not depend on the range.
        const std::vector<PreviewBlock> near =
            PreviewModel::makeBlocks({block(7, 100, end, kind)}, {markup}, 100, raw,
                                     Utf16Range{pieces[2].utf16Start + 5, pieces[2].utf16End + 5});
        QCOMPARE(near.size(), 2u);
        QCOMPARE(near[0], pieces[2]);
        QCOMPARE(near[1], pieces[3]);

        // Short code blocks stay whole, with the core's text.
        const QString shortRaw = "```\n" + body.left(body.indexOf(u"line 300")) + "```\n";
        // This block has 302 lines, more than one piece holds, and is still not cut. Its text is
        // the markup's as it stands, which is why a body unlike the source can be used here.
        FfiBlockMarkup shortMarkup = markupOf(8, "the body");
        shortMarkup.textStart = 4;
        const std::vector<PreviewBlock> whole = PreviewModel::makeBlocks(
            {block(8, 0, std::uint64_t(shortRaw.size()), kind)}, {shortMarkup}, 0, shortRaw);
        QCOMPARE(whole.size(), 1u);
        QVERIFY(!whole[0].continuesAbove && !whole[0].continuesBelow);
        QCOMPARE(whole[0].text, "the body");
    }

    // A huge paragraph (a note of one long line) goes to the preview in
    // pieces of plain text near what it shows: only their text is read, no
    // markup is asked for it, and a piece keeps its id and its bounds
    // (after a space) wherever the window lies.
    void aHugeParagraphComesInPiecesNearTheWindow() {
        const QString line = QString("word ").repeated(100'000);
        const QString text = "p0\n\n" + line + "\n\nafter\n";
        // The line is 500000 units long, so with the 4 before it and its line feed the block ends
        // at 500005.
        const std::uint64_t lineEnd = 4 + std::uint64_t(line.size()) + 1;
        FakeDocument document(text, {block(1, 0, 3), block(2, 4, lineEnd),
                                     block(3, lineEnd + 1, std::uint64_t(text.size()))});
        document.content->markup = {markupOf(1, "p0"), markupOf(3, "after")};
        std::uint64_t sliced = 0;
        std::vector<Utf16Range> markupAsked;
        // Both handlers are replaced to add up what is read. The markup handler answers with the
        // same two entries whatever the range, and neither is for the huge paragraph.
        document.core->onSlice = [&](std::uint64_t start, std::uint64_t end) {
            sliced += end - start;
            return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
        };
        document.core->onMarkup = [&](std::uint64_t start, std::uint64_t end) {
            markupAsked.push_back({start, end});
            return document.content->markup;
        };
        PreviewModel model(document.core);

        // The window is 248000..252000 widened by 2400, so the pieces cover a few thousand units
        // of the 500000.
        model.ensureLoadedAround(250'000, 1);
        const std::vector<PreviewBlock> near = model.blocks();
        QVERIFY(!near.empty() && near.size() <= 4);
        QVERIFY(sliced < 8 * PreviewModel::hugePieceUnits);
        QVERIFY(markupAsked.empty());
        for (std::size_t k = 0; k < near.size(); ++k) {
            const PreviewBlock& piece = near[k];
            // The mask takes the piece number off and leaves the id of the paragraph.
            QCOMPARE(piece.id & ((std::uint64_t(1) << PreviewModel::pieceIdShift) - 1), 2u);
            QVERIFY(piece.continuesAbove && piece.continuesBelow);
            // A cut is made after a space so that no word is split. Looking for one can make a
            // piece a little longer than hugePieceUnits, hence the 256 units allowed below.
            QCOMPARE(text[qsizetype(piece.utf16Start) - 1], u' ');
            QVERIFY(piece.utf16End - piece.utf16Start <= PreviewModel::hugePieceUnits + 256);
            QCOMPARE(piece.raw, text.sliced(qsizetype(piece.utf16Start),
                                            qsizetype(piece.utf16End - piece.utf16Start)));
            if (k > 0) {
                QCOMPARE(piece.utf16Start, near[k - 1].utf16End);
            }
        }
        QVERIFY(near.front().utf16Start <= 250'000 && 250'000 < near.back().utf16End);

        // Moved a little: the same pieces where they meet.
        model.ensureLoadedAround(253'000, 2);
        for (const PreviewBlock& piece : model.blocks()) {
            for (const PreviewBlock& before : near) {
                // The id tells which part of the paragraph a piece is, so the same id has to mean
                // the same bounds and text after the window moved. Counted from the window, the
                // ids would name other text after each load.
                if (before.id == piece.id) {
                    QCOMPARE(piece, before);
                }
            }
        }

        // A paragraph of lines: its lines run on in each piece.
        const QString lines = QString("a line\n").repeated(30'000);
        FakeDocument paragraph(lines, {block(4, 0, std::uint64_t(lines.size()))});
        PreviewModel paragraphModel(paragraph.core);
        paragraphModel.ensureLoadedAround(100'000, 1);
        QVERIFY(!paragraphModel.blocks().empty());
        for (const PreviewBlock& piece : paragraphModel.blocks()) {
            // The raw text keeps its line feeds, while the shown text has blanks in their place,
            // as line breaks within a paragraph are soft.
            QVERIFY(piece.raw.endsWith(u'\n'));
            QVERIFY(!piece.text.contains(u'\n'));
            QVERIFY(piece.text.startsWith("a line a line"));
        }

        // At the end: the last piece, and the block after it with its markup.
        model.ensureLoadedAround(lineEnd, 3);
        QCOMPARE(model.blocks().back().id, 3u);
        QCOMPARE(model.blocks().back().text, "after");
        // The piece before the last block is the paragraph's end: nothing continues below it, and
        // it stops at the block's own end, line feed included.
        const PreviewBlock& last = model.blocks()[model.blocks().size() - 2];
        QVERIFY(!last.continuesBelow);
        QCOMPARE(last.utf16End, lineEnd);
        // Markup is now asked for because an ordinary block is in the window, but from a point
        // past the start of the huge paragraph, so as not to fetch its markup as well.
        QVERIFY(!markupAsked.empty() && markupAsked.back().start > 4);
    }

    void loadingInsideALongCodeBlockEndsWithItsPieces() {
        QString text;
        // The numbers are padded to five digits, so the lines have the same length: 32 units,
        // 640000 for the body.
        for (int i = 0; i < 20000; ++i) {
            text += QString("int f%1(int a) { return a; }\n").arg(i, 5, 10, QChar(u'0'));
        }
        // The markup is taken from the text before the fence lines are put around it, without the
        // last line feed. The body then starts at 7, after "```cpp" and its line feed.
        FfiBlockMarkup markup = markupOf(1, text.chopped(1).toStdString());
        markup.textStart = 7;
        text = "```cpp\n" + text + "```\n";
        FakeDocument document(
            text, {block(1, 0, std::uint64_t(text.size()), Kind{Kind::codeFence{"`", "cpp"}})});
        document.content->markup = {markup};
        PreviewModel model(document.core);

        model.ensureLoadedAround(300000, 1);

        QVERIFY(!model.blocks().empty());
        QVERIFY(model.blocks().size() <= 3);
        const std::uint64_t start = model.blocks().front().utf16Start;
        const std::uint64_t end = model.blocks().back().utf16End;
        QVERIFY(start <= 300000 && 300000 < end);
        QVERIFY(end - start < 40000);
        // The window 298000..302000 widened by 2400 on each side.
        QCOMPARE(model.loadedRange(),
                 std::optional(Utf16Range{std::min<std::uint64_t>(start, 295600),
                                          std::max<std::uint64_t>(end, 304400)}));
        // Further on, another load.
        const std::size_t loads = document.core->blocksCalls.size();
        // 1000 units past the last piece is still inside the fence but outside what is loaded, so
        // the blocks are read once more.
        model.ensureLoadedAround(end + 1000, 1);
        QCOMPARE(document.core->blocksCalls.size(), loads + 1);
    }

    // A key in a fence far longer than a huge block's: the pieces near the
    // window are read, not the fence, and show what a fresh load shows.
    void typingInAHugeFenceReadsThePiecesNearTheWindow() {
        QString text = "# Log\n\n  ```\n";
        for (int i = 0; i < 8000; ++i) {
            text += QString("  2026-12-18 10:00:00 INFO request %1 served in 17 ms\n").arg(i);
        }
        text += "  ```\nafter\n";
        quillet::app::testing::CoreDocument core(text);
        auto document = forwardingTo(core);
        std::uint64_t sliced = 0;
        std::size_t markupBytes = 0;
        // These two handlers replace the forwarding ones to add up what is read, in units of text
        // and bytes of markup.
        document->onSlice = [&](std::uint64_t start, std::uint64_t end) {
            sliced += end - start;
            return core.document->slice(start, end);
        };
        document->onMarkup = [&](std::uint64_t start, std::uint64_t end) {
            auto answer = core.document->markup(start, end);
            for (const FfiBlockMarkup& entry : answer) {
                markupBytes += entry.text.size();
            }
            return answer;
        };
        QVERIFY(core.length() > 3 * PreviewModel::hugeBlockUnits);
        const std::uint64_t middle = core.length() / 2;
        // A fixed view in the middle of the fence: the keys below go to its middle, to its lower
        // part, and to the first line of the fence far above it, which moves the text shown
        // without changing it.
        const Utf16Range shown{middle - 1000, middle + 3000};
        for (const std::uint64_t at : {middle, middle + 2500, std::uint64_t(14), middle}) {
            PreviewModel model(document);
            // A load at the revision before the key, so that the second one has blocks to bring up
            // to date.
            model.ensureLoaded(shown.start, shown.end, core.document->revision());
            // A key on the line holding `at`, after its indent.
            const qsizetype line = text.lastIndexOf(u'\n', qsizetype(at) - 1) + 1;
            // The indent is two blanks, so the key lands in the code itself and leaves the fence
            // and its indent alone. The search starts one unit before the offset: 14 finds the
            // line that starts at 13.
            const qsizetype key = line + 2;
            core.document->applyEdit(std::uint64_t(key), std::uint64_t(key), "x");
            // The test's own text follows the core's edit, since later keys are placed by it and
            // the last check compares the two.
            text.insert(key, u'x');
            // The counters start again here, so the bounds below hold for the reload alone. The
            // fresh model further down reads the core directly and is not counted.
            sliced = 0;
            markupBytes = 0;
            const std::uint64_t revision = core.document->revision();
            model.ensureLoaded(shown.start, shown.end, revision);
            // The whole fence is more than 400000 units, so reading it for one key would go far
            // beyond this bound.
            QVERIFY(sliced < 8 * PreviewModel::hugePieceUnits);
            QVERIFY(markupBytes < 8 * PreviewModel::hugePieceUnits);

            PreviewModel fresh(core.document);
            fresh.ensureLoaded(shown.start, shown.end, revision);
            QVERIFY(model.blocks() == fresh.blocks());
            // Each piece shows its lines' body: the lines without the fence's indent.
            for (const PreviewBlock& piece : model.blocks()) {
                // This passes over blocks that are not pieces. Piece number 0 alone would not do
                // as a test, since the first piece of the fence has it too; that one is told by
                // going on below.
                if (piece.id >> PreviewModel::pieceIdShift == 0 && !piece.continuesBelow) {
                    continue;
                }
                QVERIFY(!piece.hasVeryLongLine);
                QString body;
                // The expected body is built from the raw lines: fence lines and the empty end
                // after the last line feed are left out, and the two blanks of the fence's indent
                // are cut from the others.
                for (QStringView raw : QStringView(piece.raw).split(u'\n')) {
                    if (!raw.isEmpty() && !raw.trimmed().startsWith(u"```")) {
                        if (!body.isEmpty()) {
                            body += u'\n';
                        }
                        body += raw.sliced(2);
                    }
                }
                QCOMPARE(piece.text, body);
            }
        }
        QCOMPARE(QString::fromStdString(core.document->text()), text);
    }

    void lookups() {
        // Front matter at 0..10, a gap, 12..20, an empty block at 25, and 30..40: the lookups
        // differ in how they treat gaps, the empty block and the front matter.
        FakeDocument document(QString(60, u'x'),
                              {block(1, 0, 10, {Kind::frontmatter{}}), block(2, 12, 20),
                               block(3, 25, 25), block(4, 30, 40)});
        PreviewModel model(document.core);
        QCOMPARE(model.blockIDAtOrBefore(0), std::nullopt);
        QCOMPARE(model.blockIDContaining(0), std::nullopt);
        model.ensureLoaded(0, 60, 1);

        std::vector<std::uint64_t> visible;
        for (const PreviewBlock& b : model.visibleBlocks()) {
            visible.push_back(b.id);
        }
        // Front matter is loaded but not shown, so it is missing here, although blockIDContaining
        // still finds it.
        QCOMPARE(visible, std::vector<std::uint64_t>({2, 3, 4}));

        // The end of a block is outside it, and the gaps belong to no block. The empty block is
        // found at its own start, 25, where a plain start <= offset < end would miss it.
        const std::pair<std::uint64_t, std::optional<std::uint64_t>> containing[] = {
            {0, 1},
            {9, 1},
            {10, std::nullopt},
            {12, 2},
            {19, 2},
            {25, 3},
            {26, std::nullopt},
            {39, 4},
            {40, std::nullopt}};
        for (auto [offset, id] : containing) {
            QCOMPARE(model.blockIDContaining(offset), id);
        }
        // This gives the last shown block that starts at or before the offset, so 22 in the gap
        // gives block 2. Before the first shown block there is none, and that first one is given
        // instead: 0 and 5 give block 2, not the front matter.
        const std::pair<std::uint64_t, std::optional<std::uint64_t>> atOrBefore[] = {
            {0, 2}, {5, 2}, {12, 2}, {22, 2}, {25, 3}, {29, 3}, {30, 4}, {1000, 4}};
        for (auto [offset, id] : atOrBefore) {
            QCOMPARE(model.blockIDAtOrBefore(offset), id);
        }

        FakeDocument onlyFrontMatter("---\n---\n", {block(1, 0, 8, {Kind::frontmatter{}})});
        PreviewModel frontMatter(onlyFrontMatter.core);
        frontMatter.ensureLoaded(0, 8, 1);
        QCOMPARE(frontMatter.blocks().size(), 1u);
        QCOMPARE(frontMatter.blockIDContaining(3), std::optional<std::uint64_t>(1));
        // With nothing but front matter there is no shown block to fall back on, so the answer is
        // none even though blocks are loaded.
        QCOMPARE(frontMatter.blockIDAtOrBefore(3), std::nullopt);
    }

    void typingAsksMarkupOfTheChangedBlockOnly() {
        FakeDocument document = paragraphs(300);
        for (int i = 0; i < 300; ++i) {
            document.content->markup.push_back(markupOf(std::uint64_t(i), "p" + std::to_string(i)));
        }
        PreviewModel model(document.core);
        model.ensureLoaded(10000, 11000, 1);
        const std::vector<PreviewBlock> before = model.blocks();
        QCOMPARE(document.core->markupCalls.size(), 1u);

        // "x" typed into paragraph 103: it grows, the ones after it move.
        document.content->text.insert(10350, u'x');
        // Paragraph 103 grows from 10300..10400 to 10300..10401. The ones after it move by one
        // unit at both ends, and the ones before it stay.
        for (FfiBlock& b : document.content->blocks) {
            b.utf16End += b.utf16End > 10350 ? 1 : 0;
            b.utf16Start += b.utf16Start > 10350 ? 1 : 0;
        }
        QSignalSpy blocksChanged(&model, &PreviewModel::blocksChanged);
        model.ensureLoaded(10000, 11000, 2);

        // One further call, for the paragraph that grew. The ones that merely moved keep the
        // markup they had.
        QCOMPARE(document.core->markupCalls.size(), 2u);
        QCOMPARE(document.core->markupCalls[1].visibleStart, 10300u);
        QCOMPARE(document.core->markupCalls[1].visibleEnd, 10401u);
        QCOMPARE(blocksChanged.count(), 1);
        // What a first load at this revision makes.
        PreviewModel fresh(document.core);
        fresh.ensureLoaded(10000, 11000, 2);
        QCOMPARE(model.blocks(), fresh.blocks());
        QCOMPARE(model.loadedRange(), fresh.loadedRange());
        QVERIFY(model.blocks() != before);

        // Another block changed in place, nothing moved: only it is asked for.
        document.content->text[10750] = u'y';
        model.ensureLoaded(10000, 11000, 3);
        // Four calls: the first load, the reload after the key, the one by the fresh model above,
        // and now this one. Unit 10750 is in paragraph 107, which the earlier key moved to
        // 10701..10801.
        QCOMPARE(document.core->markupCalls.size(), 4u);
        QCOMPARE(document.core->markupCalls.back().visibleStart, 10701u);
        QCOMPARE(document.core->markupCalls.back().visibleEnd, 10801u);
        QCOMPARE(blocksChanged.count(), 2);
        PreviewModel again(document.core);
        again.ensureLoaded(10000, 11000, 3);
        QCOMPARE(model.blocks(), again.blocks());
    }

    void reusedBlocksTakeTheCoreMarkupTheyHad() {
        // Two list items with their items' places, and a code block.
        const QString text = "- a *b*\n- c\n\n```\nx\n```\n";
        const Kind item{Kind::listItem{false, "-", 0, std::nullopt, 1, false}};
        const Kind code{Kind::codeFence{"`", std::nullopt}};
        FakeDocument document(
            text, {block(1, 0, 8, item), block(2, 8, 12, item), block(3, 13, 22, code)});
        FfiBlockMarkup first = markupOf(1, "a b");
        first.items = {{false, "-", 0, std::nullopt, 0, 8, first.runs, false}};
        FfiBlockMarkup second = markupOf(2, "c");
        second.items = {{false, "-", 0, std::nullopt, 8, 12, second.runs, false}};
        FfiBlockMarkup fence = markupOf(3, "x");
        // The item lines take 8 and 4 units, the blank line one and the fence line four, so the
        // code starts at 17.
        fence.textStart = 17;
        document.content->markup = {first, second, fence};
        PreviewModel model(document.core);
        model.ensureLoaded(0, 22, 1);

        // A blank before the first item's marker: its line changed, though
        // not its source; the second moved.
        document.content->text.insert(0, u' ');
        document.content->blocks = {block(1, 1, 9, item), block(2, 9, 13, item),
                                    block(3, 14, 23, code)};
        // The fake does not work markup out from the text, so the places in it are moved by hand
        // to what the core would answer after the blank. The fresh model below reads these.
        first.items[0].utf16Start = 1;
        first.items[0].utf16End = 9;
        second.items[0].utf16Start = 9;
        second.items[0].utf16End = 13;
        fence.textStart = 18;
        document.content->markup = {first, second, fence};
        model.ensureLoaded(0, 23, 2);

        // The first item and the code block are asked for again, the second
        // item is moved.
        QCOMPARE(document.core->markupCalls.size(), 2u);
        PreviewModel fresh(document.core);
        fresh.ensureLoaded(0, 23, 2);
        QCOMPARE(model.blocks(), fresh.blocks());
        // Items hold offsets in the document, so markup that is used again has to move with its
        // block: the second item's start goes from 8 to 9 without asking the core.
        QCOMPARE(model.blocks()[1].items[0].utf16Start, 9u);
    }

    void failedLoadKeepsWhatWasLoaded_data() {
        QTest::addColumn<QString>("failingCall");
        QTest::newRow("blocks") << "blocks";
        QTest::newRow("slice") << "slice";
        QTest::newRow("markup") << "markup";
    }
    void failedLoadKeepsWhatWasLoaded() {
        QFETCH(QString, failingCall);
        FakeDocument document = paragraphs(300);
        PreviewModel model(document.core);
        model.ensureLoaded(10000, 11000, 1);
        const std::vector<PreviewBlock> loaded = model.blocks();
        const std::optional<Utf16Range> range = model.loadedRange();

        const FfiError failure{FfiError::Io{"disk gone"}};
        if (failingCall == "blocks") {
            // The handler that answers from the content is taken away, so that the scripted
            // failure is what the call gives.
            document.core->onBlocks = nullptr;
            document.core->blocksScript.thenThrow(failure);
        } else if (failingCall == "slice") {
            document.core->onSlice = nullptr;
            document.core->sliceScript.thenThrow(failure);
        } else {
            document.core->onMarkup = nullptr;
            document.core->markupScript.thenThrow(failure);
            // Markup is asked for a block that changed.
            document.content->text[10050] = u'x';
        }
        QSignalSpy errorChanged(&model, &PreviewModel::loadErrorChanged);
        LogCapture log;

        // A load asks for blocks, text and markup, and the rows let each of these fail in turn.
        // Whichever it is, nothing of the new state may show: the old blocks and range have to
        // stay together.
        model.ensureLoaded(10000, 11000, 2);

        QCOMPARE(model.blocks(), loaded);
        QCOMPARE(model.loadedRange(), range);
        // The revision moves on although nothing was loaded. This is what keeps the next request
        // inside the old range from trying again, and the user from getting the same error with
        // each scroll.
        QCOMPARE(model.loadedRevision(), 2u);
        QCOMPARE(model.loadError(), std::optional(quillet::app::userMessage(failure)));
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(
            log.lines(u"com.quillet."),
            QList<LogCapture::Line>({{"com.quillet.Quillet.preview", QtCriticalMsg,
                                      "preview load failed: " + quillet::app::describe(failure)}}));

        // Not retried inside the old range at that revision; a new one loads.
        const std::size_t afterFailure = document.callCount();
        model.ensureLoaded(10100, 10900, 2);
        QCOMPARE(document.callCount(), afterFailure);
        // The handlers answer again and the changed unit is set back, so the load at revision 3
        // clears the error and gives the blocks of the first load.
        document.answerFromContent();
        document.content->text[10050] = u' ';
        model.ensureLoaded(10000, 11000, 3);
        QCOMPARE(model.loadError(), std::nullopt);
        QCOMPARE(model.blocks(), loaded);
    }

    // Unlike a failed load, a length that cannot be read is no error for the user: it counts as 0,
    // blocks are asked for 0..0, and the initial range is recorded as for an empty note. Nothing
    // is logged either.
    void failedLengthCountsAsEmpty() {
        FakeDocument document = paragraphs(10);
        document.core->onLenUtf16 = nullptr;
        document.core->lenUtf16Script.thenThrow(FfiError{FfiError::Io{"x"}});
        PreviewModel model(document.core);
        LogCapture log;
        model.ensureLoaded(0, 1000, 1);
        QCOMPARE(document.core->blocksCalls[0].visibleStart, 0u);
        QCOMPARE(document.core->blocksCalls[0].visibleEnd, 0u);
        QVERIFY(model.blocks().empty());
        QCOMPARE(model.loadedRange(), std::optional(Utf16Range{0, 4000}));
        QCOMPARE(model.loadError(), std::nullopt);
        QVERIFY(log.lines().isEmpty());
    }

    void resetEmptiesAndLoadsAgain() {
        FakeDocument document = paragraphs(10);
        PreviewModel model(document.core);
        QSignalSpy blocksChanged(&model, &PreviewModel::blocksChanged);
        QSignalSpy rangeChanged(&model, &PreviewModel::loadedRangeChanged);
        QSignalSpy errorChanged(&model, &PreviewModel::loadErrorChanged);
        QSignalSpy revisionChanged(&model, &PreviewModel::loadedRevisionChanged);

        // Resetting a model that holds nothing changes nothing, so no signal may be sent.
        model.reset();
        QCOMPARE(blocksChanged.count() + rangeChanged.count() + errorChanged.count() +
                     revisionChanged.count(),
                 0);

        model.ensureLoaded(0, 1000, 4);
        model.reset();
        QVERIFY(model.blocks().empty());
        QCOMPARE(model.loadedRange(), std::nullopt);
        // The revision stays at 4 after a reset, so it cannot tell that there is something to
        // load. It is the missing range that makes the same request at the same revision load
        // again below.
        QCOMPARE(model.loadedRevision(), 4u);
        QCOMPARE(blocksChanged.count(), 2);
        QCOMPARE(rangeChanged.count(), 2);

        model.ensureLoaded(0, 1000, 4);
        QCOMPARE(document.core->blocksCalls.size(), 2u);
        QCOMPARE(model.blocks().size(), 10u);
    }

    void loadRange_data() {
        QTest::addColumn<std::optional<std::uint64_t>>("length");
        QTest::addColumn<std::optional<Utf16Range>>("visible");
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<Utf16Range>("expected");
        using Length = std::optional<std::uint64_t>;
        using Range = std::optional<Utf16Range>;
        // A note of up to 100000 units is loaded whole, whatever is visible; with one unit more
        // the visible range counts.
        QTest::newRow("whole at the limit")
            << Length(100000) << Range({500, 900}) << true << Utf16Range{0, 100000};
        // Beyond it the visible blocks and a lead on each side, so that the
        // request leaves the loaded range before the view reaches its edge.
        QTest::newRow("visible blocks beyond it, with a lead")
            << Length(100001) << Range({50000, 50400}) << true << Utf16Range{46000, 54400};
        // The lead is 4000 units or the length of the visible range, whichever is more. Here 500 -
        // 4000 is cut to 0 and the end is 900 + 4000.
        QTest::newRow("the lead cut at the start")
            << Length(100001) << Range({500, 900}) << true << Utf16Range{0, 4900};
        QTest::newRow("the lead cut at the end")
            << Length(100001) << Range({99000, 99500}) << true << Utf16Range{95000, 100001};
        // 10000 units are visible, more than the least lead, so 10000 are added on each side.
        QTest::newRow("a tall view leads by its own length")
            << Length(200000) << Range({50000, 60000}) << true << Utf16Range{40000, 70000};
        // The load before asked for 0..1000, which was widened by 600 and cut at 0.
        QTest::newRow("else what is loaded")
            << Length(100001) << Range() << true << Utf16Range{0, 1600};
        QTest::newRow("else the initial range")
            << Length(100001) << Range() << false << Utf16Range{0, 4000};
        // An empty note gives the initial range rather than 0..0, so there is a request to make
        // once text is typed.
        QTest::newRow("empty document") << Length(0) << Range() << false << Utf16Range{0, 4000};
        // Without a length neither the limit nor the cut at the end can be worked out, so the
        // visible range is passed over for the initial one.
        QTest::newRow("length unknown")
            << Length() << Range({500, 900}) << true << Utf16Range{0, 4000};
    }
    void loadRange() {
        QFETCH(std::optional<std::uint64_t>, length);
        QFETCH(std::optional<Utf16Range>, visible);
        QFETCH(bool, loadedBefore);
        QFETCH(Utf16Range, expected);
        FakeDocument document = paragraphs(100);
        PreviewModel model(document.core);
        if (loadedBefore) {
            model.ensureLoaded(0, 1000, 1);
        }
        // The length is replaced after the load, so the loaded range still comes from the 10000
        // units of the fake while loadRange works with the row's length.
        if (length) {
            document.core->onLenUtf16 = [length] { return *length; };
        } else {
            document.core->onLenUtf16 = nullptr;
            document.core->lenUtf16Script.thenThrow(FfiError{FfiError::Io{"x"}});
        }
        QCOMPARE(model.loadRange(visible), expected);
    }

    void jumpsLoadTheWholeShortDocumentOrAroundTheOffset() {
        FakeDocument shortDocument = paragraphs(10);
        PreviewModel whole(shortDocument.core);
        // 1000 units are under the limit, so a jump to 700 loads the note from end to end.
        whole.ensureLoadedToShow(700, 1);
        QCOMPARE(shortDocument.core->blocksCalls[0].visibleEnd, 1000u);
        QCOMPARE(whole.blockIDContaining(700), std::optional<std::uint64_t>(7));

        // Beyond the limit: 2000 units before the offset and 8000 after it,
        // widened by 6000 on each side.
        FakeDocument longDocument = paragraphs(1001);
        PreviewModel around(longDocument.core);
        around.ensureLoadedToShow(50000, 1);
        QCOMPARE(longDocument.core->blocksCalls[0].visibleStart, 42000u);
        QCOMPARE(longDocument.core->blocksCalls[0].visibleEnd, 64000u);
        QCOMPARE(around.blockIDContaining(50000), std::optional<std::uint64_t>(500));
        // An offset near the end of what is loaded loads again, so the text
        // below it fills the view; one well inside does not.
        around.ensureLoadedToShow(50500, 1);
        QCOMPARE(longDocument.core->blocksCalls.size(), std::size_t(1));
        // 60000 is inside the loaded 42000..64000, but the 8000 units wanted after it reach to
        // 68000. For 50500 above, 48500..58500 was loaded already.
        around.ensureLoadedToShow(60000, 1);
        QCOMPARE(longDocument.core->blocksCalls.size(), std::size_t(2));
    }

    // Typing in a table, the core sends the rows that changed alone and
    // they are put between the rows loaded: whatever the edit, the blocks
    // are those a fresh load makes.
    void typingInATableMatchesAFreshLoad() {
        QString text = "# Notes\n\nSome *prose*.\n\n| a | b |\n|---|:-:|\n";
        for (int row = 0; row < 30; ++row) {
            text += QString("| %1 | `c%1` |\n").arg(row);
        }
        text += "\nMore prose.\n\n| x |\n|---|\n| y |\n";
        quillet::app::testing::CoreDocument core(text);
        // The real document, its answers counted.
        auto document = forwardingTo(core);
        std::size_t rowsAlone = 0;
        document->onMarkupSince = [&](std::uint64_t start, std::uint64_t end,
                                      const std::vector<quillet::api::FfiHeldMarkup>& held) {
            // rowsKept has entries where the core sent rows alone, to be put between the rows the
            // model holds. They are added up to make sure that this way is taken at all.
            quillet::api::FfiMarkupSince answer = core.document->markupSince(start, end, held);
            rowsAlone += answer.rowsKept.size();
            return answer;
        };
        PreviewModel model(document);
        model.ensureLoaded(0, core.length(), core.document->revision());

        struct Edit {
            const char* find; // the edit replaces its first occurrence
            const char* with;
        };
        // The edits build on each other and their order matters: the second one finds the "|x"
        // that the first one left. They cover a cell, a row taken out, a row put in, the header,
        // text outside the table, another table and a split.
        const Edit edits[] = {
            {"| 29 | `c29` |", "| 29 | `c29` |x"},
            {"|x", "|xy"},
            {"| 0 |", "| 0 **bold** |"},
            {"| 5 | `c5` |\n", ""},
            {"| 7 |", "| new | row |\n| 7 |"},
            {"| a | b |", "| a | b | c |"},
            {"Some *prose*", "Some prose"},
            {"| y |", "| y | [link](u) |"},
            {"| 12 | `c12` |\n", "| 12 | `c12` |\n\n"}, // the table splits in two
        };
        // The long table's rows as loaded before each key.
        const auto longTableRows = [&] {
            // The first block with a table is the long one, since the small table comes after it.
            // With no table in the blocks an empty list is given.
            const auto table = std::ranges::find_if(
                model.blocks(), [](const PreviewBlock& block) { return block.table.has_value(); });
            return table == model.blocks().end() ? decltype(table->table->rows){}
                                                 : table->table->rows;
        };
        for (const Edit& edit : edits) {
            // A copy, as the load below replaces the blocks these rows belong to.
            const auto rowsBefore = longTableRows();
            const qsizetype at = text.indexOf(QLatin1String(edit.find));
            QVERIFY2(at >= 0, edit.find);
            // strlen counts bytes and the core counts UTF-16 units; the two agree because the
            // texts in the table of edits are ASCII.
            const qsizetype length = qsizetype(std::strlen(edit.find));
            core.document->applyEdit(std::uint64_t(at), std::uint64_t(at + length), edit.with);
            text.replace(at, length, QLatin1String(edit.with));
            const std::uint64_t revision = core.document->revision();
            model.ensureLoaded(0, core.length(), revision);
            PreviewModel fresh(core.document);
            fresh.ensureLoaded(0, core.length(), revision);
            // The model keeps its blocks through all the edits, so a mistake in one update would
            // be carried on into the next. The text searched for is printed to tell which edit
            // failed.
            QVERIFY2(model.blocks() == fresh.blocks(), edit.find);
            if (&edit == &edits[0]) {
                // A key in the last row hands the rows above on, not copies of them.
                const auto rows = longTableRows();
                QCOMPARE(rows.size(), rowsBefore.size());
                QVERIFY(std::equal(rows.begin(), rows.end() - 1, rowsBefore.begin()));
                QVERIFY(rows.back() != rowsBefore.back());
            }
        }
        // Equal blocks alone would also come from asking for whole tables after each key, so the
        // test has to see that rows were sent alone.
        QVERIFY(rowsAlone >= 5);
    }

    // Random keys and cuts in a note of every kind of block: after each, the
    // blocks brought up to date with what changed are those a fresh load
    // makes, over the whole note or a part of it.
    void randomEditsMatchAFreshLoad_data() {
        QTest::addColumn<bool>("wholeNote");
        QTest::newRow("whole note") << true;
        QTest::newRow("part of it") << false;
    }
    void randomEditsMatchAFreshLoad() {
        QFETCH(bool, wholeNote);
        const QString note = "# Notes\n\nSome *prose* with a footnote[^1] and a [link][ref].\n\n"
                             "- tight\n- list\n  - nested\n- end\n\n"
                             "1. loose\n\n2. list\n\n   more in it\n3. last\n\n"
                             "> a quote\n> - with a list\n\n"
                             "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | `4` |\n| 5 | 6 |\n\n"
                             "```js\nlet x = 1;\n\nx++;\n```\n\n"
                             "- [ ] task\n- [x] done\n\n"
                             "[^1]: The note.\n\n[ref]: https://example.org\n\n"
                             "Text after ~~it~~.\n\n---\n\n* other\n* bullets\n\nEnd.\n";
        QString text;
        // The part in the middle needs more text around it, so that edits fall before, inside and
        // after what is loaded. The copies repeat the footnote and reference definitions as well.
        for (int copy = 0; copy < (wholeNote ? 2 : 6); ++copy) {
            text += note;
        }
        quillet::app::testing::CoreDocument core(text);
        auto document = forwardingTo(core);
        // Besides plain text these open, close or break blocks: fences, quotes, list markers,
        // table bars, an indent, and a reference definition that can change links elsewhere in the
        // note.
        const char* const pieces[] = {"x",     "\n",          "\n\n",  "- ",    "1. ",  "> ",
                                      "|",     "`",           "```\n", "~~~",   "    ", "[^1]",
                                      "[ref]", "[ref]: /u\n", "# ",    "---\n", "*",    "| c |"};
        // Each step asks for the loaded range again. With the usual overscan that range would be
        // widened at each load until it took in the whole note, so none is used here.
        PreviewModel model(document, PreviewModel::Overscan{0, 0, 0});
        const std::uint64_t third = core.length() / 3;
        model.ensureLoaded(wholeNote ? 0 : third, wholeNote ? core.length() : 2 * third,
                           core.document->revision());
        // A fixed seed: the generator gives the same numbers on each run and platform, so a
        // failing step comes back.
        std::mt19937 random(20261217);
        const auto below = [&](std::uint64_t n) { return n == 0 ? 0 : random() % n; };
        int spliced = 0;
        for (int step = 0; step < 300; ++step) {
            const std::uint64_t length = core.length();
            // One more than the length, so that the end of the note can be chosen too.
            const std::uint64_t at = below(length + 1);
            std::uint64_t end = at;
            std::string inserted;
            // Of four equal cases one is a cut of up to 30 units, one replaces up to 9 units, and
            // the remaining two insert without removing anything. Cuts keep the note from growing
            // without bound.
            switch (below(4)) {
            case 0: // a cut
                end = std::min(length, at + 1 + below(30));
                break;
            case 1: // a paste over a selection
                end = std::min(length, at + below(10));
                [[fallthrough]];
            default: // a key
                inserted = pieces[below(std::size(pieces))];
            }
            core.document->applyEdit(at, end, inserted);
            const std::uint64_t revision = core.document->revision();
            const std::size_t reads = document->blocksCalls.size();
            // The range is the one loaded before the edit, so its end may now lie past the end of
            // a shortened note; it is cut to the new length below.
            const Utf16Range range =
                wholeNote ? Utf16Range{0, core.length()} : model.loadedRange().value();
            model.ensureLoaded(range.start, std::min(range.end, core.length()), revision);
            // The load adds nothing to blocksCalls when the model is brought up to date from what
            // changed since its revision, and such loads are counted here.
            spliced += document->blocksCalls.size() == reads ? 1 : 0;

            PreviewModel fresh(core.document);
            fresh.ensureLoaded(0, core.length(), revision);
            // The fresh model holds the whole note and the other one perhaps a part, so the
            // comparison starts at the block with the same id as the part's first.
            const auto from =
                std::ranges::find(fresh.blocks(), model.blocks().front().id, &PreviewBlock::id);
            const auto count = std::ptrdiff_t(model.blocks().size());
            // The distance is checked first, since the comparison would otherwise run past the end
            // of the fresh blocks. The message holds the step, the edit and the text after it,
            // enough to build a smaller test from.
            QVERIFY2(std::distance(from, fresh.blocks().end()) >= count &&
                         std::equal(from, from + count, model.blocks().begin()),
                     qPrintable(QString("step %1: %2..%3 became \"%4\" in:\n%5")
                                    .arg(step)
                                    .arg(at)
                                    .arg(end)
                                    .arg(QString::fromStdString(inserted))
                                    .arg(QString::fromStdString(core.document->text()))));
            // The check above also passes when blocks are missing at either end. For the whole
            // note the counts have to agree as well.
            if (wholeNote) {
                QCOMPARE(model.blocks().size(), fresh.blocks().size());
            }
        }
        // At least half of the 300 loads have to be updates from what changed. Otherwise the test
        // would mostly compare one full load with another and prove little.
        QVERIFY2(spliced >= 150, qPrintable(QString::number(spliced)));
    }
};

// No display is needed: the model is driven by direct calls, and its signals are caught by spies
// in the same thread.
QTEST_GUILESS_MAIN(PreviewModelTest)
#include "preview_model_test.moc"
