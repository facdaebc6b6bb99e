/*
 * Prints small documents to PDF and reads the result back with pdftotext, checking text, type
 * size, margins, page breaks and what a cancelled print leaves behind. Where the content matters,
 * a test sets the callbacks of a harness document to answer with known text and block ranges, then
 * hands its tab and a PdfPanel to printDocument. The panel points the printer at a file and waits
 * for the run to end, so the PDF can be read once the call returns. One test drives a print job by
 * hand instead: layOut, then printPage, then finish.
 */
#include "FakePreviewDocument.h"
#include "LogCapture.h"
#include "WorkspaceHarness.h"
#include "preview/DocumentPrinter.h"
#include "preview/PrintRun.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::api::FfiBlockMarkup;
using quillet::app::LogCapture;
using quillet::app::printDocument;
using quillet::app::printJob;
using quillet::app::PrintPanel;
using quillet::app::PrintRun;
using quillet::app::WorkspaceHarness;
using quillet::app::testing::markupOf;

namespace {

// Prints to a PDF file instead of showing a dialog, or cancels.
class PdfPanel final : public PrintPanel {
public:
    QString path;
    bool confirms = true;
    QString jobTitle;

    bool run(QPrinter& printer) override {
        // The job's name is already on the printer when the panel is run; it is kept here so that
        // a test can compare it after the print.
        jobTitle = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return confirms;
    }
    void showProgress(PrintRun& run) override {
        // A run that has already ended sends no further signal, and waiting for one would hold the
        // test for the full two minutes. The wait spins an event loop, so the run can go on
        // meanwhile.
        if (run.isRunning()) {
            QSignalSpy finished(&run, &PrintRun::finished);
            finished.wait(120000);
        }
    }
};

} // namespace

class DocumentPrinterTest : public QObject {
    Q_OBJECT
private slots:
    void printsTheBlocksToPdf() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        const QString text = "# Heading\n\nFirst paragraph.\n\n- item\n";
        auto document = h.document(tab);
        document->onLenUtf16 = [text] { return std::uint64_t(text.size()); };
        document->onBlocks = [](std::uint64_t, std::uint64_t) {
            // Each range takes in the block's own line break but not the blank line after it. "#
            // Heading" is 9 units, so it ends at 10, and the paragraph starts at 11, past the
            // break at 10.
            return std::vector<FfiBlock>{
                {0, {FfiBlockKind::heading{1}}, 0, 10},
                {1, {FfiBlockKind::paragraph{}}, 11, 28},
                {2, {FfiBlockKind::listItem{false, "-", 0, std::nullopt, 1, false}}, 29, 36}};
        };
        // Offsets count UTF-16 units, as QString does, so they index the text directly; the slice
        // is handed back as UTF-8.
        document->onSlice = [text](std::uint64_t start, std::uint64_t end) {
            return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
        };
        // What a reader sees of each block comes from the core.
        document->onMarkup = [](std::uint64_t, std::uint64_t) {
            return std::vector<FfiBlockMarkup>{
                markupOf(0, "Heading"), markupOf(1, "First paragraph."), markupOf(2, "item")};
        };
        PdfPanel panel;
        panel.path = h.path("out.pdf");

        QVERIFY(printDocument(*tab, panel));
        QCOMPARE(panel.jobTitle, "notes.md");

        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", panel.path, "-"});
        QVERIFY2(pdftotext.waitForFinished(30000), "pdftotext (poppler-utils) did not run");
        QCOMPARE(pdftotext.exitCode(), 0);
        // The layout shows the empty line between blocks as vertical space;
        // the text comes back block by block.
        QStringList lines = QString::fromUtf8(pdftotext.readAllStandardOutput()).split('\n');
        // Trimming takes off the indent that -layout keeps and the form feed that ends a page, so
        // lines can be compared whole.
        for (QString& line : lines) {
            line = line.trimmed();
        }
        // This has to run before the empty lines are removed, as they are the gaps being measured.
        // A text that is not found gives index -1 here and is caught by the list comparison below.
        QCOMPARE(lines.indexOf("First paragraph.") - lines.indexOf("Heading"),
                 lines.indexOf("item") - lines.indexOf("First paragraph."));
        lines.removeAll(QString());
        QCOMPARE(lines, (QStringList{"Heading", "First paragraph.", "item"}));

        // The type is 12 points on paper: a word's box (ascent and descent)
        // is about 14 points high, where 12 pixels would give about 10.5.
        QProcess boxes;
        boxes.start("pdftotext", {"-bbox", panel.path, "-"});
        QVERIFY(boxes.waitForFinished(30000));
        const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
        const QRegularExpression word(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]+)</word>)re");
        int words = 0;
        for (const QRegularExpressionMatch& match : word.globalMatch(html)) {
            ++words;
            const double height = match.captured(3).toDouble() - match.captured(2).toDouble();
            // At 96 pixels to the inch, 12 pixels are 9 points, and a box of 9 x 14 / 12 = 10.5
            // points falls well below the lower bound.
            QVERIFY2(height > 13 && height < 15.5,
                     qPrintable(match.captured(4) + " is " + QString::number(height) + " pt high"));
            // Inside the 36-point margin.
            QVERIFY(match.captured(1).toDouble() >= 35.5);
        }
        // The words are "Heading", "First", "paragraph." and "item". Without this count, a pattern
        // that matched nothing would pass the loop unchecked.
        QCOMPARE(words, 4);
    }

    // A line is printed on one page only, inside the margins: a PDF's text
    // has each line once, whether a paragraph ends at a page's foot or
    // goes on over it.
    void eachLineIsPrintedOnce_data() {
        QTest::addColumn<int>("paragraphs");
        QTest::addColumn<int>("wordsEach");
        QTest::addColumn<QString>("lead");
        QTest::newRow("one-line paragraphs") << 120 << 1 << "Line ";
        // The first row gives 120 numbered lines; this one gives 20 x 150 = 3000 numbers in
        // paragraphs long enough to run over a page's foot.
        QTest::newRow("paragraphs across pages") << 20 << 150 << "";
    }
    void eachLineIsPrintedOnce() {
        QFETCH(int, paragraphs);
        QFETCH(int, wordsEach);
        QFETCH(QString, lead);
        WorkspaceHarness h;
        const auto tab = h.open("long.md");
        QString text;
        std::vector<FfiBlock> blocks;
        int number = 0;
        for (int i = 0; i < paragraphs; ++i) {
            const auto start = std::uint64_t(text.size());
            QStringList words;
            for (int k = 0; k < wordsEach; ++k) {
                // Numbers run on across paragraphs and are padded to four digits, as in "0007", so
                // each is a word of its own that can be counted in the PDF.
                words << lead + QString("%1").arg(number++, 4, 10, QChar(u'0'));
            }
            text += words.join(' ');
            blocks.push_back(
                {std::uint64_t(i), {FfiBlockKind::paragraph{}}, start, std::uint64_t(text.size())});
            text += "\n\n";
        }
        auto document = h.document(tab);
        document->onLenUtf16 = [text] { return std::uint64_t(text.size()); };
        document->onBlocks = [blocks](std::uint64_t, std::uint64_t) { return blocks; };
        document->onSlice = [text](std::uint64_t start, std::uint64_t end) {
            return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
        };
        PdfPanel panel;
        panel.path = h.path("out.pdf");
        QVERIFY(printDocument(*tab, panel));

        QProcess boxes;
        boxes.start("pdftotext", {"-bbox", panel.path, "-"});
        QVERIFY2(boxes.waitForFinished(30000), "pdftotext (poppler-utils) did not run");
        const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
        // With fewer pages there would be too few page breaks to test.
        QVERIFY(html.count("<page ") > 2);
        const QRegularExpression word(
            R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">(\d+)</word>)re");
        QMap<QString, int> printed;
        for (const QRegularExpressionMatch& match : word.globalMatch(html)) {
            ++printed[match.captured(3)];
            QVERIFY2(match.captured(1).toDouble() >= 35.5 && match.captured(2).toDouble() <= 756.5,
                     qPrintable(match.captured(3) + " is printed in a margin"));
        }
        // The map has one key for each distinct number, so a size equal to the count given out
        // means none was lost; the loop below then rules out repeats.
        QCOMPARE(printed.size(), number);
        for (auto line = printed.cbegin(); line != printed.cend(); ++line) {
            QVERIFY2(line.value() == 1, qPrintable(line.key() + " is printed more than once"));
        }
    }

    // A job stopped after a page leaves no half-written PDF behind.
    void aCancelledJobLeavesNoFile() {
        QTemporaryDir folder;
        auto printer = std::make_shared<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(folder.filePath("out.pdf"));
        QStringList lines;
        for (int i = 0; i < 300; ++i) {
            lines << QString("Line %1").arg(i);
        }
        const auto job = printJob([text = lines.join("\n\n")] { return text; }, printer);
        // Laying out gives the page count. More than two pages means the job is still unfinished
        // after its first page.
        QVERIFY(job->layOut() > 2);
        QVERIFY(job->printPage(0));
        // The file has to be there first, or its absence after finish would prove nothing.
        QVERIFY(QFile::exists(printer->outputFileName()));
        QVERIFY(!job->finish(true));
        QVERIFY(!QFile::exists(printer->outputFileName()));
    }

    void aCancelledPrintIsLogged() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        PdfPanel panel;
        panel.path = h.path("out.pdf");
        panel.confirms = false;
        LogCapture log;
        QVERIFY(!printDocument(*tab, panel));
        // The panel had already given the printer this path, so the refusal alone keeps the file
        // from being made.
        QVERIFY(!QFile::exists(panel.path));
        QCOMPARE(log.lines(u"com.quillet.Quillet.export"),
                 (QList<LogCapture::Line>{
                     {"com.quillet.Quillet.export", QtInfoMsg, "print cancelled"}}));
    }
};

QTEST_MAIN(DocumentPrinterTest)
#include "document_printer_test.moc"
