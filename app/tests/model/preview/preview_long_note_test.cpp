// The preview of a long note (about 1 MB, loaded in windows) as a user
// scrolls and jumps through it: a column laid out from the loaded blocks
// stands in for the view, doing what the view does when the blocks change
// (the first block in sight keeps its place) and when it scrolls (its
// geometry is reported, then the position published).
#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "preview/PreviewViewModel.h"

#include <QTest>

using namespace std::chrono_literals;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::PreviewBlock;
using quillet::app::PreviewModel;
using quillet::app::PreviewScrolling;
using quillet::app::PreviewViewModel;
using quillet::app::ScrollOrigin;
using quillet::app::ScrollSyncRequest;
using quillet::app::ViewMode;
using quillet::app::testing::block;
using quillet::app::testing::FakeDocument;
using Kind = quillet::api::FfiBlockKind;

Q_DECLARE_METATYPE(ViewMode)

namespace {

constexpr double padding = 28;
constexpr double wheelStep = 120;

// Chapters of a heading and paragraphs of 200 to 1000 units, about
// `length` units in all; the headings' offsets are kept.
struct LongNote {
    FakeDocument document;
    std::vector<std::uint64_t> headings;

    explicit LongNote(std::uint64_t length) {
        QString& text = document.content->text;
        std::uint64_t id = 0;
        const auto add = [&](const QString& line, Kind kind) {
            const auto start = std::uint64_t(text.size());
            text += line;
            document.content->blocks.push_back(
                block(id++, start, std::uint64_t(text.size()), std::move(kind)));
        };
        for (int chapter = 0; std::uint64_t(text.size()) < length; ++chapter) {
            headings.push_back(std::uint64_t(text.size()));
            add(QString("# Chapter %1\n\n").arg(chapter), Kind{Kind::heading{1}});
            for (int paragraph = 0; paragraph < 20; ++paragraph) {
                const int units = 200 + (chapter * 37 + paragraph * 91) % 800;
                add(QString(units - 2, QChar(char16_t(u'a' + paragraph))) + "\n\n",
                    Kind{Kind::paragraph{}});
            }
        }
        document.answerFromContent();
    }
};

// The loaded blocks in one column: a heading 40 high, a paragraph 0.15 per
// unit, one after another below a padding. A view 600 high.
struct FakeColumn final : QObject, PreviewScrolling {
    PreviewViewModel& model;
    FakeScheduler& scheduler;
    double y = 0;
    double height = 600;
    std::vector<std::pair<std::uint64_t, QRectF>> frames;
    bool reportQueued = false;

    FakeColumn(PreviewViewModel& m, FakeScheduler& s) : model(m), scheduler(s) {
        model.setScrolling(this);
        // Before the model's own reaction, as the view's.
        connect(&model.preview(), &PreviewModel::blocksChanged, this, &FakeColumn::showBlocks);
        layOut();
    }

    void layOut() {
        frames.clear();
        double top = padding;
        for (const PreviewBlock& b : model.preview().visibleBlocks()) {
            const double h = std::holds_alternative<Kind::heading>(b.kind.value)
                                 ? 40.0
                                 : 0.15 * double(b.utf16End - b.utf16Start);
            frames.emplace_back(b.id, QRectF(0, top, 700, h));
            top += h;
        }
    }
    std::optional<QRectF> frame(std::uint64_t id) const {
        const auto found = std::ranges::find(frames, id, &std::pair<std::uint64_t, QRectF>::first);
        return found == frames.end() ? std::nullopt : std::optional(found->second);
    }
    void showBlocks() {
        // The first block in sight keeps its place on screen.
        std::optional<std::pair<std::uint64_t, double>> inSight;
        for (const auto& [id, f] : frames) {
            if (f.bottom() > y) {
                inSight = {id, f.top() - y};
                break;
            }
        }
        layOut();
        if (inSight) {
            if (const std::optional<QRectF> f = frame(inSight->first)) {
                setY(f->top() - inSight->second);
            }
        }
        queueReport();
    }
    void queueReport() {
        if (!std::exchange(reportQueued, true)) {
            scheduler.schedule(this, 0ms, [this] { report(); });
        }
    }
    void report() {
        reportQueued = false;
        for (const std::uint64_t id : model.viewport().place(frames, y, height)) {
            model.blockFrameMeasured(id);
        }
        model.columnLaidOut();
    }
    double maximumY() const { return std::floor(std::max(0.0, documentHeight() - height)); }
    bool setY(double to) {
        const double old = y;
        y = std::round(std::clamp(to, 0.0, maximumY()));
        return y != old;
    }
    // The scroll bar's value changed: the view reports, then publishes.
    void scrolledTo(double to) {
        if (setY(to)) {
            report();
            model.publishPreviewScroll();
        }
    }

    void scrollBlockToTop(std::uint64_t id) override {
        scrolledTo(frame(id).value_or(QRectF()).top());
    }
    double scrollY() const override { return y; }
    double viewportHeight() const override { return height; }
    double documentHeight() const override {
        return frames.empty() ? 2 * padding : frames.back().second.bottom() + padding;
    }
    double scrollToY(double to) override {
        scrolledTo(to);
        return y;
    }
    void measureBlocks() override { report(); }
};

struct LongNoteFixture {
    LongNote note{1'000'000};
    FakeScheduler scheduler;
    DocumentTab tab{QUrl::fromLocalFile("/w/long.md"), note.document.core, false, scheduler};
    PreviewViewModel model{tab, scheduler, {}};
    FakeColumn column{model, scheduler};

    LongNoteFixture(ViewMode mode, bool sync) {
        tab.setViewMode(mode);
        model.setScrollSyncEnabled(sync);
        model.start();
        settle();
    }
    // Lets the reloads and reports waiting run.
    void settle() { scheduler.advance(500ms); }
    std::uint64_t length() const { return std::uint64_t(note.document.content->text.size()); }
    std::uint64_t topOffset() const { return model.offsetAtY(column.y).value_or(0); }
    bool showsStart() const {
        const auto& blocks = model.preview().blocks();
        return !blocks.empty() && blocks.front().utf16Start == 0 && column.y == 0;
    }
    bool showsEnd() const {
        const auto& blocks = model.preview().blocks();
        return !blocks.empty() && blocks.back().utf16End == length() &&
               column.y == column.maximumY();
    }
    void wheel(double distance) {
        column.scrolledTo(column.y + distance);
        scheduler.advance(16ms);
    }
    // Where the block holding `offset` lies below the top of the view.
    std::optional<double> placeOf(std::uint64_t offset) const {
        const std::optional<std::uint64_t> id = model.preview().blockIDContaining(offset);
        const std::optional<QRectF> frame = id ? column.frame(*id) : std::nullopt;
        if (!frame) {
            return std::nullopt;
        }
        return frame->top() - column.y;
    }
    // The editor shows `offset` at its reading line, at this fraction of
    // its range (1 when it shows the end).
    void editorPublishes(std::uint64_t offset, double fraction) {
        ScrollSyncRequest request;
        request.id = QUuid::createUuid();
        request.origin = ScrollOrigin::editor;
        request.utf16Offset = offset;
        request.scrollFraction = fraction;
        tab.setScrollSyncRequest(request);
    }
};

void modes() {
    QTest::addColumn<ViewMode>("mode");
    QTest::addColumn<bool>("sync");
    QTest::newRow("preview only") << ViewMode::preview << true;
    QTest::newRow("split, synchronised") << ViewMode::split << true;
    QTest::newRow("split, not synchronised") << ViewMode::split << false;
}

} // namespace

class PreviewLongNoteTest : public QObject {
    Q_OBJECT
private slots:
    void wheelStepsReachTheEndAndComeBack_data() { modes(); }
    void wheelStepsReachTheEndAndComeBack() {
        QFETCH(ViewMode, mode);
        QFETCH(bool, sync);
        LongNoteFixture f(mode, sync);
        QVERIFY(f.showsStart());
        // Every step shows text further on, until the note's end.
        int steps = 0;
        for (std::uint64_t before = f.topOffset(); !f.showsEnd(); before = f.topOffset()) {
            f.wheel(wheelStep);
            QVERIFY2(f.topOffset() > before || f.showsEnd(),
                     qPrintable(QString("stuck at %1 after %2 steps").arg(before).arg(steps)));
            QVERIFY(++steps < 5000);
        }
        QVERIFY(f.model.preview().loadedRange()->start > 0);
        for (std::uint64_t before = f.topOffset(); !f.showsStart(); before = f.topOffset()) {
            f.wheel(-wheelStep);
            QVERIFY2(f.topOffset() < before || f.showsStart(),
                     qPrintable(QString("stuck at %1").arg(before)));
            QVERIFY(++steps < 10000);
        }
    }

    void theDocumentBarReachesEveryPart_data() { modes(); }
    void theDocumentBarReachesEveryPart() {
        QFETCH(ViewMode, mode);
        QFETCH(bool, sync);
        LongNoteFixture f(mode, sync);
        QVERIFY(f.model.documentBar());
        QCOMPARE(f.model.documentBar()->value, 0);
        constexpr int positions = 100;
        const auto drag = [&](int k) {
            const int maximum = f.model.documentBar()->maximum;
            const int value = int(std::llround(double(maximum) * k / positions));
            f.model.scrollDocumentBarTo(value, maximum);
            f.settle();
            // The text at the bar's place is at the top of the view, and the
            // bar shows it there.
            if (k > 0 && k < positions) {
                QVERIFY(std::abs(double(f.topOffset()) - value) < 200);
                QVERIFY(std::abs(double(f.model.documentBar()->value) - value) < 200);
            }
        };
        for (int k = 1; k <= positions; ++k) {
            drag(k);
        }
        QVERIFY(f.showsEnd());
        QCOMPARE(f.model.documentBar()->value, f.model.documentBar()->maximum);
        for (int k = positions - 1; k >= 0; --k) {
            drag(k);
        }
        QVERIFY(f.showsStart());
        QCOMPARE(f.model.documentBar()->value, 0);
    }

    // From wherever the preview is, a jump shows its heading at the top of
    // the view, and it stays there as the loads around it settle.
    void aJumpShowsItsHeadingAtTheTop_data() {
        QTest::addColumn<ViewMode>("mode");
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("to");
        for (const ViewMode mode : {ViewMode::split, ViewMode::preview}) {
            const char* name = mode == ViewMode::split ? "split" : "preview";
            for (const char* from : {"top", "wheel", "middle", "editor at end", "bar at end"}) {
                for (const double to : {0.0, 0.5, 1.0}) {
                    QTest::addRow("%s, from %s to %g", name, from, to)
                        << mode << QString(from) << to;
                }
            }
        }
    }
    void aJumpShowsItsHeadingAtTheTop() {
        QFETCH(ViewMode, mode);
        QFETCH(QString, from);
        QFETCH(double, to);
        LongNoteFixture f(mode, true);
        if (from == "wheel") {
            for (int step = 0; step < 40; ++step) {
                f.wheel(wheelStep);
            }
        } else if (from == "middle") {
            f.model.scrollDocumentBarTo(f.model.documentBar()->maximum / 2,
                                        f.model.documentBar()->maximum);
        } else if (from == "editor at end") {
            f.editorPublishes(f.length() - 10, 1);
        } else if (from == "bar at end") {
            f.model.scrollDocumentBarTo(f.model.documentBar()->maximum,
                                        f.model.documentBar()->maximum);
        }
        f.settle();
        const std::uint64_t heading =
            f.note.headings[std::size_t(to * double(f.note.headings.size() - 2)) + 1];
        f.tab.requestJump(heading);
        // At the top, but for the rounding of the scroll position.
        const auto place = [&] {
            const std::optional<double> at = f.placeOf(heading);
            return !at                 ? QString("nowhere")
                   : std::abs(*at) < 1 ? QString("top")
                                       : QString::number(*at);
        };
        QCOMPARE(place(), QString("top"));
        f.settle();
        QCOMPARE(place(), QString("top"));
        // The bar shows the heading's place too, give or take the rounding.
        QVERIFY(std::abs(f.model.documentBar()->value - int(heading)) < 20);
    }

    void aShortNoteHasNoDocumentBar() {
        FakeScheduler scheduler;
        LongNote note{50'000};
        DocumentTab tab{QUrl::fromLocalFile("/w/short.md"), note.document.core, false, scheduler};
        PreviewViewModel model{tab, scheduler, {}};
        FakeColumn column{model, scheduler};
        model.start();
        scheduler.advance(500ms);
        QVERIFY(!model.documentBar());
    }
};

QTEST_GUILESS_MAIN(PreviewLongNoteTest)
#include "preview_long_note_test.moc"
