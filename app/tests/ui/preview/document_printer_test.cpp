#include "LogCapture.h"
#include "WorkspaceHarness.h"
#include "preview/DocumentPrinter.h"

#include <QPrinter>
#include <QProcess>
#include <QTest>

using namespace quillet::app;
using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;

namespace {

// Prints to a PDF file instead of showing a dialog, or cancels.
class PdfPanel final : public PrintPanel {
public:
    QString path;
    bool confirms = true;
    QString jobTitle;

    bool run(QPrinter& printer) override {
        jobTitle = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return confirms;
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
            return std::vector<FfiBlock>{{0, {FfiBlockKind::heading{1}}, 0, 10},
                                         {1, {FfiBlockKind::paragraph{}}, 11, 28},
                                         {2, {FfiBlockKind::listItem{false, "-", 0, std::nullopt}}, 29, 36}};
        };
        document->onSlice = [text](std::uint64_t start, std::uint64_t end) {
            return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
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
        for (QString& line : lines) {
            line = line.trimmed();
        }
        QCOMPARE(lines.indexOf("First paragraph.") - lines.indexOf("Heading"),
                 lines.indexOf("item") - lines.indexOf("First paragraph."));
        lines.removeAll(QString());
        QCOMPARE(lines, (QStringList{"Heading", "First paragraph.", "item"}));
    }

    void aCancelledPrintIsLogged() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        PdfPanel panel;
        panel.path = h.path("out.pdf");
        panel.confirms = false;
        LogCapture log;
        QVERIFY(!printDocument(*tab, panel));
        QVERIFY(!QFile::exists(panel.path));
        QCOMPARE(log.lines(u"com.quillet.Quillet.export"),
                 (QList<LogCapture::Line>{{"com.quillet.Quillet.export", QtInfoMsg, "print cancelled"}}));
    }
};

QTEST_MAIN(DocumentPrinterTest)
#include "document_printer_test.moc"
