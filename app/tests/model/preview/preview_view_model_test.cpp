#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "preview/PreviewViewModel.h"

#include <QTest>

using namespace std::chrono_literals;
using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkTarget;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::PreviewLinkActions;
using quillet::app::PreviewScrolling;
using quillet::app::PreviewViewModel;
using quillet::app::TocJump;
using quillet::app::Utf16Range;
using quillet::app::ViewMode;
using quillet::app::testing::block;
using quillet::app::testing::FakeDocument;
using quillet::app::testing::paragraphs;

Q_DECLARE_METATYPE(Utf16Range)
Q_DECLARE_METATYPE(std::optional<Utf16Range>)

namespace {

struct RecordingScrolling : PreviewScrolling {
    std::vector<std::uint64_t> scrolledTo;
    void scrollBlockToTop(std::uint64_t id) override { scrolledTo.push_back(id); }
    double scrollY() const override { return 140; }
    double viewportHeight() const override { return 100; }
    double documentHeight() const override { return 1000; }
    double scrollToY(double) override { return 140; }
    void measureBlocks() override {}
};

// A tab over a fake document whose revision the test sets.
struct Fixture {
    FakeDocument document;
    FakeScheduler scheduler;
    std::shared_ptr<std::uint64_t> revision = std::make_shared<std::uint64_t>(1);
    std::unique_ptr<DocumentTab> tab;
    std::unique_ptr<PreviewViewModel> model;
    RecordingScrolling scrolling;

    explicit Fixture(FakeDocument doc, PreviewLinkActions links = {}) : document(std::move(doc)) {
        document.core->onRevision = [r = revision] { return *r; };
        tab = std::make_unique<DocumentTab>(QUrl::fromLocalFile("/w/a.md"), document.core, false,
                                            scheduler);
        model = std::make_unique<PreviewViewModel>(*tab, scheduler, std::move(links));
        model->setScrolling(&scrolling);
    }
    void setRevision(std::uint64_t value) {
        *revision = value;
        tab->syncAfterEdit();
    }
    std::size_t blockLoads() const { return document.core->blocksCalls.size(); }
    // Shows the blocks with these ids, as the view would.
    void showOnScreen(std::initializer_list<std::uint64_t> ids) {
        model->viewport().setContainerHeight(100);
        for (const std::uint64_t id : ids) {
            model->viewport().record(id, QRectF(0, 10, 10, 10), QRectF(0, 10, 10, 10));
        }
    }
};

// A document of `length` units in blocks of 100.
FakeDocument documentOfLength(std::uint64_t length) {
    FakeDocument document;
    document.content->text = QString(qsizetype(length), u'x');
    for (std::uint64_t start = 0; start < length; start += 100) {
        document.content->blocks.push_back(
            block(start / 100, start, std::min(length, start + 100)));
    }
    document.answerFromContent();
    return document;
}

} // namespace

class PreviewViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void loadRangeThresholds_data() {
        QTest::addColumn<std::uint64_t>("length");
        QTest::addColumn<bool>("blocksOnScreen");
        QTest::addColumn<bool>("loadedBefore");
        QTest::addColumn<Utf16Range>("range");
        QTest::newRow("empty") << std::uint64_t(0) << false << false << Utf16Range{0, 4000};
        QTest::newRow("exactly the limit, whole")
            << std::uint64_t(100000) << true << true << Utf16Range{0, 100000};
        QTest::newRow("beyond, the blocks on screen")
            << std::uint64_t(100001) << true << true << Utf16Range{46000, 54300};
        QTest::newRow("beyond, the range loaded before")
            << std::uint64_t(100001) << false << true << Utf16Range{49600, 50400};
        QTest::newRow("beyond, nothing known")
            << std::uint64_t(100001) << false << false << Utf16Range{0, 4000};
    }
    void loadRangeThresholds() {
        QFETCH(std::uint64_t, length);
        QFETCH(bool, blocksOnScreen);
        QFETCH(bool, loadedBefore);
        QFETCH(Utf16Range, range);
        Fixture f(documentOfLength(length));
        if (loadedBefore) {
            f.tab->preview().ensureLoaded(50000, 50000, 1);
        }
        if (blocksOnScreen) {
            f.showOnScreen({500, 502});
        }
        QCOMPARE(f.model->loadRange(), range);
    }

    void lengthFailureLoadsTheFirstUnits() {
        Fixture f(paragraphs(3));
        f.document.core->onLenUtf16 = nullptr;
        f.document.core->lenUtf16Script.thenThrow(
            quillet::api::FfiError{quillet::api::FfiError::Io{"x"}});
        QCOMPARE(f.model->loadRange(), (Utf16Range{0, 4000}));
    }

    void revisionsInABurstLoadOnceAtTheLastRevision() {
        Fixture f(paragraphs(5));
        f.model->start();
        QCOMPARE(f.blockLoads(), std::size_t(1));
        f.setRevision(2);
        f.scheduler.advance(30ms);
        f.setRevision(3);
        f.scheduler.advance(47ms);
        QCOMPARE(f.blockLoads(), std::size_t(1));
        f.scheduler.advance(1ms);
        QCOMPARE(f.blockLoads(), std::size_t(2));
        QCOMPARE(f.tab->preview().loadedRevision(), std::uint64_t(3));
        f.scheduler.advance(500ms);
        QCOMPARE(f.blockLoads(), std::size_t(2));
    }

    // A block taller than the view (a table of hundreds of rows) loads
    // around the part of it in sight, not around all of it; scrolling inside
    // it, with no other block coming into sight, loads the blocks before it
    // as its top nears.
    void aLongBlockLoadsAroundThePartInSight() {
        FakeDocument document;
        document.content->text = QString(200000, u'x');
        std::uint64_t id = 0;
        for (std::uint64_t start = 0; start < 200000; ++id) {
            const std::uint64_t end = start == 50000 ? 110000 : start + 100;
            document.content->blocks.push_back(block(id, start, end));
            start = end;
        }
        document.answerFromContent();
        Fixture f(std::move(document));
        f.model->start();
        const std::uint64_t longBlock = 500;
        f.tab->preview().ensureLoaded(80000, 80600, 1);
        QCOMPARE(f.tab->preview().loadedRange(), (std::optional<Utf16Range>({50000, 110000})));
        // Half of it above the view, half below.
        f.model->viewport().setContainerHeight(100);
        f.model->viewport().record(longBlock, QRectF(0, -5000, 10, 10000), QRectF(0, 0, 10, 10000));
        f.scheduler.advance(1s);
        QCOMPARE(f.model->visibleBlockRange(), (std::optional<Utf16Range>({80000, 80600})));
        QCOMPARE(f.model->loadRange(), (Utf16Range{76000, 84600}));
        QVERIFY(!f.model->isReloadPending());
        // Scrolled up inside it: nothing to load yet.
        f.model->viewport().record(longBlock, QRectF(0, -3000, 10, 10000), QRectF(0, 0, 10, 10000));
        f.model->publishPreviewScroll();
        QVERIFY(!f.model->isReloadPending());
        // Near its top the blocks before it are loaded.
        f.model->viewport().record(longBlock, QRectF(0, -100, 10, 10000), QRectF(0, 0, 10, 10000));
        f.model->publishPreviewScroll();
        QVERIFY(f.model->isReloadPending());
        f.scheduler.advance(1s);
        QVERIFY(f.tab->preview().loadedRange()->start < 50000);
        QCOMPARE(f.tab->preview().blocks().front().id < longBlock, true);
    }

    void onlyRealVisibilityChangesScheduleAReload() {
        Fixture f(paragraphs(5));
        f.model->start();
        f.showOnScreen({1});
        QVERIFY(f.model->isReloadPending());
        f.scheduler.advance(48ms);
        f.showOnScreen({1});
        QVERIFY(!f.model->isReloadPending());
    }

    void previewModeRecordsTheFirstBlockOnScreen() {
        Fixture f(paragraphs(5));
        f.model->start();
        f.showOnScreen({3, 2});
        f.scheduler.advance(48ms);
        QCOMPARE(f.tab->previewTopOffset(), std::nullopt);
        f.tab->setViewMode(ViewMode::preview);
        f.setRevision(2);
        f.scheduler.advance(48ms);
        QCOMPARE(f.tab->previewTopOffset(), std::optional<std::uint64_t>(200));
    }

    void jumps_data() {
        QTest::addColumn<std::uint64_t>("offset");
        QTest::addColumn<std::uint64_t>("block");
        QTest::newRow("into the middle of a block") << std::uint64_t(250) << std::uint64_t(2);
        QTest::newRow("between blocks, the one before") << std::uint64_t(520) << std::uint64_t(4);
        QTest::newRow("before every block, the first") << std::uint64_t(5) << std::uint64_t(0);
    }
    void jumps() {
        QFETCH(std::uint64_t, offset);
        QFETCH(std::uint64_t, block);
        // Blocks 0..4 at 10 + i*100 .. 10 + i*100 + 80: gaps between them.
        FakeDocument document;
        document.content->text = QString(600, u'x');
        for (std::uint64_t i = 0; i < 5; ++i) {
            document.content->blocks.push_back(
                quillet::app::testing::block(i, 10 + i * 100, 90 + i * 100));
        }
        document.answerFromContent();
        Fixture f(std::move(document));
        f.model->applyJump(TocJump{QUuid::createUuid(), offset});
        QCOMPARE(f.scrolling.scrolledTo, std::vector<std::uint64_t>{block});
        QCOMPARE(f.model->scrollSyncState().lastProgrammaticScrollY(), std::optional<double>(140));
        QCOMPARE(f.model->scrollSyncState().lastPublishedScrollY(), std::optional<double>(140));
        QVERIFY(f.model->scrollSyncState().isApplying());
    }

    void eachJumpIsPerformedOnce() {
        Fixture f(paragraphs(5));
        f.model->start();
        f.tab->requestJump(310);
        const TocJump jump = *f.tab->pendingJump();
        f.model->applyJump(jump);
        QCOMPARE(f.scrolling.scrolledTo, std::vector<std::uint64_t>{3});
        f.tab->requestJump(10);
        QCOMPARE(f.scrolling.scrolledTo, (std::vector<std::uint64_t>{3, 0}));
    }

    void linksFollowTheirRoute() {
        std::vector<QString> calls;
        PreviewLinkActions links;
        links.followLink = [&](const FfiLinkTarget& target, DocumentTab&) {
            calls.push_back("follow " + QString::fromStdString(target.target));
        };
        links.openDocument = [&](const QUrl& url) { calls.push_back("open " + url.toString()); };
        links.openExternal = [&](const QUrl& url) {
            calls.push_back("system " + url.toString());
            return true;
        };
        Fixture f(paragraphs(1), links);
        f.model->openLink(QUrl("quillet-rel:Ideas"));
        f.model->openLink(QUrl("file:///w/b.md"));
        f.model->openLink(QUrl("https://example.com"));
        f.model->openLink(QUrl("smb://host/share"));
        // Following a link may replace the view clicked: never inside the click.
        QVERIFY(calls.empty());
        f.scheduler.advance(0ms);
        QCOMPARE(calls, (std::vector<QString>{"follow Ideas", "open file:///w/b.md",
                                              "system https://example.com"}));
    }
};

QTEST_GUILESS_MAIN(PreviewViewModelTest)
#include "preview_view_model_test.moc"
