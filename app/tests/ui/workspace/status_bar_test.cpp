// The status bar over a tab: its texts, the long-lines warning coming and
// going, the save state and the accessible summary, and switching tabs.
#include "FakeScheduler.h"
#include "client/testing/recording_fakes.h"
#include "document/DocumentTab.h"
#include "workspace/StatusBarView.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using namespace quillet::app;
using quillet::api::FfiDocumentEncoding;
using quillet::api::FfiLineEnding;
using quillet::api::FfiLineStats;
using quillet::api::testing::RecordingFfiDocument;

namespace {

std::shared_ptr<RecordingFfiDocument> document(FfiLineEnding ending, FfiDocumentEncoding encoding) {
    auto document = std::make_shared<RecordingFfiDocument>();
    // Both callbacks share this counter by pointer, so it outlives the function and they agree on
    // its value.
    auto revision = std::make_shared<std::uint64_t>(1);
    document->onRevision = [revision] { return *revision; };
    document->onApplyEdits = [revision](const auto&) { return ++*revision; };
    document->lineEndingScript.then(ending);
    document->encodingScript.then(encoding);
    document->positionAtScript.fallback = {1, 1};
    return document;
}

} // namespace

class StatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheTabAndFollowsIt() {
        FakeScheduler scheduler;
        auto file = document(FfiLineEnding::crlf, FfiDocumentEncoding::utf16Le);
        // Scripted before the tab is created, so whatever the tab reads at the start already has
        // its answer.
        file->lineStatsScript.then(FfiLineStats{20, false, 1234});
        file->positionAtScript.fallback = {3, 7};
        auto tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), file, false,
                                                       scheduler);
        StatusBarView bar;
        bar.setTab(tab);
        bar.resize(600, bar.height());
        bar.show();
        QCOMPARE(bar.height(), 22);
        // A warning that doesn't apply is absent from the list, not present as an empty text.
        QCOMPARE(bar.shownTexts(),
                 (QStringList{"Ln 3, Col 7", "1234 words", "CRLF", "UTF-16 LE", "Saved"}));
        QCOMPARE(bar.accessibleName(), QString("Line 3, column 7, 1234 words, CRLF line endings, "
                                               "UTF-16 LE encoding, Saved"));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&bar);
        QCOMPARE(element->text(QAccessible::Name), bar.accessibleName());
        // Assistive tools get one element with the whole summary; the labels are not exposed as
        // children of their own.
        QCOMPARE(element->childCount(), 0);

        // An edit: dirty, and the statistics refresh raises the notice.
        file->lineStatsScript.then(FfiLineStats{900, true, 1235});
        file->isDirtyScript.then(true);
        // The empty edit only raises the revision; syncAfterEdit then lets the tab notice it.
        file->applyEdits({});
        tab->syncAfterEdit();
        // Moves the fake clock, so the delayed statistics refresh runs without a real wait.
        scheduler.advance(1s);
        // The warning sits between the encoding and the save state, here and in the accessible
        // name.
        QCOMPARE(bar.shownTexts(), (QStringList{"Ln 3, Col 7", "1235 words", "CRLF", "UTF-16 LE",
                                                "Long lines", "Edited"}));
        QVERIFY(bar.accessibleName().endsWith(", Long lines, Edited"));

        // The flag is false again, so the next refresh has to take the warning away.
        file->lineStatsScript.then(FfiLineStats{20, false, 1235});
        file->applyEdits({});
        tab->syncAfterEdit();
        scheduler.advance(1s);
        QVERIFY(!bar.shownTexts().contains("Long lines"));

        // Another tab replaces the first; the first no longer reaches the bar.
        auto empty = QSharedPointer<DocumentTab>::create(
            QUrl::fromLocalFile("/w/b.md"), document(FfiLineEnding::lf, FfiDocumentEncoding::utf8),
            false, scheduler);
        bar.setTab(empty);
        QCOMPARE(bar.shownTexts(), (QStringList{"Ln 1, Col 1", "0 words", "LF", "UTF-8", "Saved"}));
        // The first tab is given 5 words and goes through a full refresh; the bar must still show
        // the 0 words of the second.
        file->lineStatsScript.then(FfiLineStats{900, true, 5});
        file->applyEdits({});
        tab->syncAfterEdit();
        scheduler.advance(1s);
        QCOMPARE(bar.shownTexts()[1], QString("0 words"));
    }

    void aShorterTextGivesBackTheWidthOfAWiderOne() {
        // Items stay 10 points apart: after a tab with a long caret text and
        // encoding, a short one leaves no gap behind its texts.
        FakeScheduler scheduler;
        auto wide = document(FfiLineEnding::crlf, FfiDocumentEncoding::utf16Le);
        wide->positionAtScript.fallback = {12345, 678};
        wide->lineStatsScript.then(FfiLineStats{20, false, 123456});
        auto first = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), wide,
                                                         false, scheduler);
        auto second = QSharedPointer<DocumentTab>::create(
            QUrl::fromLocalFile("/w/b.md"), document(FfiLineEnding::lf, FfiDocumentEncoding::utf8),
            false, scheduler);
        StatusBarView bar;
        bar.resize(600, bar.height());
        bar.show();
        // The wide tab is set first so that its widths would remain if the labels never shrank.
        bar.setTab(first);
        bar.setTab(second);
        QCoreApplication::processEvents();
        QCOMPARE(bar.shownTexts(), (QStringList{"Ln 1, Col 1", "0 words", "LF", "UTF-8", "Saved"}));
        for (QLabel* label : bar.findChildren<QLabel*>()) {
            // Hidden labels, such as the warning, take no part in the layout and have no width to
            // compare.
            if (!label->isVisibleTo(&bar)) {
                continue;
            }
            // A free label with the same text and font gives the natural width; an equal width
            // means that nothing is left over from the wider text.
            QLabel alone(label->text());
            alone.setFont(label->font());
            QCOMPARE(label->width(), alone.sizeHint().width());
        }
    }

    void theCaretMovingLaysNothingOutAgain() {
        // Typing moves the caret along a line: the bar, and the window around
        // it, are laid out again only when the caret's text takes another
        // width, and the window beneath the bar is not painted again.
        FakeScheduler scheduler;
        auto file = document(FfiLineEnding::lf, FfiDocumentEncoding::utf8);
        file->positionAtScript.fallback = {3, 7};
        auto tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), file, false,
                                                       scheduler);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // The layout hands the bar to the window, which deletes it.
        auto* bar = new StatusBarView;
        column->addWidget(new QWidget);
        column->addWidget(bar);
        bar->setTab(tab);
        window.resize(600, 300);
        window.show();
        QCoreApplication::processEvents();
        // The caret label is the first child label, matching the first entry of shownTexts().
        QLabel* caret = bar->findChildren<QLabel*>().first();
        struct LayoutSpy : QObject {
            const QObject* window = nullptr;
            const QObject* caret = nullptr;
            int requests = 0;
            int windowPaints = 0;
            int caretPaints = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                // The comparison adds 1 or 0, so this counts layout requests for each of the
                // watched widgets.
                requests += event->type() == QEvent::LayoutRequest;
                if (event->type() == QEvent::Paint) {
                    windowPaints += watched == window;
                    caretPaints += watched == caret;
                }
                // The spy only counts; returning false passes the event on to its widget.
                return false;
            }
        } spy;
        spy.window = &window;
        spy.caret = caret;
        // Installed after the first layout and paint, so the counts start at zero for the caret
        // moves.
        window.installEventFilter(&spy);
        bar->installEventFilter(&spy);
        caret->installEventFilter(&spy);
        const auto moveTo = [&](std::uint64_t columnNumber) {
            file->positionAtScript.fallback = {3, columnNumber};
            tab->refreshCursorPosition();
            QCoreApplication::processEvents();
            return bar->shownTexts().first();
        };
        QCOMPARE(moveTo(8), QString("Ln 3, Col 8"));
        QCOMPARE(moveTo(9), QString("Ln 3, Col 9"));
        // Columns 7, 8 and 9 take one digit each and the same width, so only the label is painted,
        // once for each move.
        QCOMPARE(spy.requests, 0);
        QCOMPARE(spy.caretPaints, 2);
        QCOMPARE(spy.windowPaints, 0);
        QCOMPARE(moveTo(10), QString("Ln 3, Col 10"));
        // Column 10 needs a second digit, so the text is wider and a new layout is due.
        QVERIFY(spy.requests > 0);
        QCOMPARE(caret->text(), QString("Ln 3, Col 10"));
        // The label has grown enough to show the longer text without cutting it off.
        QVERIFY(caret->width() >= caret->fontMetrics().horizontalAdvance(caret->text()));
    }
};

QTEST_MAIN(StatusBarTest)
#include "status_bar_test.moc"
