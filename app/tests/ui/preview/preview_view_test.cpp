#include "FakePreviewDocument.h"
#include "FakeScheduler.h"
#include "document/DocumentTab.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"

#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace std::chrono_literals;
using quillet::api::FfiBlockKind;
using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::app::DocumentTab;
using quillet::app::FakeScheduler;
using quillet::app::PreviewImageLoader;
using quillet::app::PreviewPane;
using quillet::app::PreviewView;
using quillet::app::testing::block;
using quillet::app::testing::FakeDocument;
using quillet::app::testing::paragraphs;
using Kind = FfiBlockKind;

namespace {

// A pane showing one tab over a fake document, in a window of 600 by 400.
struct Fixture {
    FakeDocument document;
    FakeScheduler scheduler;
    PreviewImageLoader images;
    std::unique_ptr<DocumentTab> tab;
    PreviewPane pane{scheduler, {}, nullptr, &images};

    explicit Fixture(FakeDocument doc, QUrl url = QUrl::fromLocalFile("/w/a.md"))
        : document(std::move(doc)) {
        tab = std::make_unique<DocumentTab>(url, document.core, false, scheduler);
        pane.resize(600, 400);
        pane.showTab(tab.get());
        pane.show();
        view().settleGeometry();
    }
    PreviewView& view() { return *pane.view(); }
    QStringList shownTexts() {
        QStringList texts;
        for (QTextBlock b = view().document()->begin(); b.isValid(); b = b.next()) {
            if (b.isVisible() && !b.text().isEmpty()) {
                texts << b.text();
            }
        }
        return texts;
    }
};

FakeDocument documentOf(const QString& text, std::vector<quillet::api::FfiBlock> blocks) {
    FakeDocument document;
    document.content->text = text;
    document.content->blocks = std::move(blocks);
    document.answerFromContent();
    return document;
}

} // namespace

class PreviewViewTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheBlocksAndWhatIsOnScreen() {
        Fixture f(paragraphs(40));
        QCOMPARE(f.shownTexts().size(), 40);
        QVERIFY(f.shownTexts().first().startsWith("p0 "));
        const QSet<std::uint64_t> visible = f.view().model().viewport().visibleIDs();
        QVERIFY(visible.contains(0));
        QVERIFY(!visible.contains(39));
        // The column is centred: 720 at most, 28 at least on each side.
        const QRectF frame = *f.view().blockFrame(0);
        QCOMPARE(frame.left(), 28.0);
        QCOMPARE(frame.top(), 28.0);
    }

    void emptyDocumentAndLoadErrors() {
        Fixture empty(FakeDocument{});
        QCOMPARE(empty.shownTexts(), QStringList{"Nothing to preview yet."});

        FakeDocument failing = paragraphs(2);
        failing.core->onBlocks = nullptr;
        failing.core->blocksScript.thenThrow(FfiError{FfiError::Io{"disk"}});
        Fixture f(std::move(failing));
        QCOMPARE(f.shownTexts().size(), 1);
        QVERIFY(f.shownTexts().first() != "Nothing to preview yet.");
    }

    void jumpsPutTheBlockAtTheTop_data() {
        QTest::addColumn<std::uint64_t>("offset");
        QTest::addColumn<std::uint64_t>("block");
        QTest::newRow("into a block") << std::uint64_t(1250) << std::uint64_t(12);
        QTest::newRow("the first block") << std::uint64_t(0) << std::uint64_t(0);
    }
    void jumpsPutTheBlockAtTheTop() {
        QFETCH(std::uint64_t, offset);
        QFETCH(std::uint64_t, block);
        Fixture f(paragraphs(80));
        f.view().verticalScrollBar()->setValue(300);
        f.tab->requestJump(offset);
        QCOMPARE(f.view().scrollY(), std::round(f.view().blockFrame(block)->top()));
        f.view().settleGeometry();
        QVERIFY(f.view().model().viewport().visibleIDs().contains(block));
    }

    void clickingATaskBoxTogglesItsItem() {
        const QString text = "- [ ] task\n";
        Fixture f(documentOf(text, {block(7, 0, 11, Kind::listItem{false, "-", 0, false})}));
        f.document.core->planCommandScript.then(FfiEditPlan{});
        const QRectF box = *f.view().taskBoxRect(7);
        QTest::mouseClick(f.view().viewport(), Qt::LeftButton, {},
                          box.center().toPoint() - QPoint(0, f.view().verticalScrollBar()->value()));
        QCOMPARE(f.document.core->planCommandCalls.size(), std::size_t(1));
        QCOMPARE(f.document.core->planCommandCalls[0].offset, std::uint64_t(0));
    }

    void imagesShowOrTellWhyNot_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a real png") << "good.png" << "";
        QTest::newRow("a missing file") << "none.png" << "Missing image";
        QTest::newRow("garbage bytes") << "bad.png" << "Image can’t be displayed";
        QTest::newRow("a remote image") << "https://host/x.png" << "Remote image not loaded";
    }
    void imagesShowOrTellWhyNot() {
        QFETCH(QString, file);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(dir.filePath("good.png"), "PNG");
        QFile bad(dir.filePath("bad.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("GIF89a? no");
        bad.close();

        const QString text = "![pic](" + file + ")\n";
        Fixture f(documentOf(text, {block(1, 0, std::uint64_t(text.size()))}),
                  QUrl::fromLocalFile(dir.filePath("doc.md")));
        QTRY_VERIFY_WITH_TIMEOUT(f.images.waitForDone(0), 5000);
        QCoreApplication::processEvents();
        const bool hasImage = [&] {
            for (QTextBlock b = f.view().document()->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().isImageFormat()) {
                        return true;
                    }
                }
            }
            return false;
        }();
        QCOMPARE(hasImage, shown.isEmpty());
        if (!shown.isEmpty()) {
            QCOMPARE(f.shownTexts(), QStringList{shown});
        }
        QCOMPARE(f.images.decodeCount(), file.startsWith("https") || file == "none.png" ? 0 : 1);
        // Nothing outside the document is ever loaded by the view itself.
        QVERIFY(!f.view().document()->resource(QTextDocument::ImageResource, QUrl("https://host/x.png")).isValid());
        QVERIFY(!f.view().document()->resource(QTextDocument::ImageResource,
                                                QUrl::fromLocalFile(dir.filePath("good.png"))).isValid());
    }

    void anotherTabGetsAFreshView() {
        Fixture f(paragraphs(3));
        QPointer<PreviewView> first = &f.view();
        f.pane.showTab(f.tab.get());
        QCOMPARE(f.pane.view(), first.data());
        auto other = std::make_unique<DocumentTab>(QUrl::fromLocalFile("/w/b.md"), f.document.core,
                                                   false, f.scheduler);
        f.pane.showTab(other.get());
        QVERIFY(!first);
        QVERIFY(f.pane.view());
        other.reset();
        QVERIFY(!f.pane.view());
    }
};

QTEST_MAIN(PreviewViewTest)
#include "preview_view_test.moc"
