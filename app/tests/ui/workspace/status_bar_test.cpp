// The status bar over a tab: its texts, the long-lines warning coming and
// going, the save state and the accessible summary, and switching tabs.
#include "FakeScheduler.h"
#include "client/testing/recording_fakes.h"
#include "document/DocumentTab.h"
#include "workspace/StatusBarView.h"

#include <QAccessible>
#include <QTest>

using namespace std::chrono_literals;
using namespace quillet::app;
using quillet::api::FfiDocumentEncoding;
using quillet::api::FfiLineEnding;
using quillet::api::FfiLineStats;
using quillet::api::testing::RecordingFfiDocument;

namespace {

std::shared_ptr<RecordingFfiDocument> document(FfiLineEnding ending, FfiDocumentEncoding encoding) {
    auto document = std::make_shared<RecordingFfiDocument>();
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
        file->lineStatsScript.then(FfiLineStats{20, false, 1234});
        file->positionAtScript.fallback = {3, 7};
        auto tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile("/w/a.md"), file, false,
                                                       scheduler);
        StatusBarView bar;
        bar.setTab(tab);
        bar.resize(600, bar.height());
        bar.show();
        QCOMPARE(bar.height(), 22);
        QCOMPARE(bar.shownTexts(),
                 (QStringList{"Ln 3, Col 7", "1234 words", "CRLF", "UTF-16 LE", "Saved"}));
        QCOMPARE(bar.accessibleName(), QString("Line 3, column 7, 1234 words, CRLF line endings, "
                                               "UTF-16 LE encoding, Saved"));
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&bar);
        QCOMPARE(element->text(QAccessible::Name), bar.accessibleName());
        QCOMPARE(element->childCount(), 0);

        // An edit: dirty, and the statistics refresh raises the notice.
        file->lineStatsScript.then(FfiLineStats{900, true, 1235});
        file->isDirtyScript.then(true);
        file->applyEdits({});
        tab->syncAfterEdit();
        scheduler.advance(1s);
        QCOMPARE(bar.shownTexts(), (QStringList{"Ln 3, Col 7", "1235 words", "CRLF", "UTF-16 LE",
                                                "Long lines", "Edited"}));
        QVERIFY(bar.accessibleName().endsWith(", Long lines, Edited"));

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
        file->lineStatsScript.then(FfiLineStats{900, true, 5});
        file->applyEdits({});
        tab->syncAfterEdit();
        scheduler.advance(1s);
        QCOMPARE(bar.shownTexts()[1], QString("0 words"));
    }
};

QTEST_MAIN(StatusBarTest)
#include "status_bar_test.moc"
