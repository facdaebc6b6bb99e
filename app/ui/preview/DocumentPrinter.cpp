#include "preview/DocumentPrinter.h"

#include "document/DocumentTab.h"
#include "preview/DocumentExport.h"
#include "support/Log.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace quillet::app {

namespace {

constexpr double pageMarginPoints = 36;

} // namespace

bool QtPrintPanel::run(QPrinter& printer) {
    QPrintDialog dialog(&printer, m_parent);
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec() == QDialog::Accepted;
}

std::unique_ptr<QTextDocument> printLayout(const QString& text) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Paper is measured in points: 12-point type, whatever the screen's
    // pixel size.
    font.setPointSizeF(12);
    document->setDefaultFont(font);
    QTextCharFormat characters;
    characters.setFont(font);
    // Paper is white whatever the screen's appearance.
    characters.setForeground(Qt::black);
    QTextBlockFormat paragraphs;
    paragraphs.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    paragraphs.setBottomMargin(6);
    QTextCursor cursor(document.get());
    cursor.setBlockFormat(paragraphs);
    cursor.setBlockCharFormat(characters);
    cursor.insertText(text, characters);
    return document;
}

bool printDocument(const DocumentTab& tab, PrintPanel& panel) {
    QPrinter printer;
    printer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::Letter), QPageLayout::Portrait,
        QMarginsF(pageMarginPoints, pageMarginPoints, pageMarginPoints, pageMarginPoints),
        QPageLayout::Point));
    printer.setDocName(tab.url().fileName());
    if (!panel.run(printer)) {
        Log::outcome(Log::exporting(), u"print cancelled");
        return false;
    }
    const std::unique_ptr<QTextDocument> layout = printLayout(printableText(*tab.document()));
    // The page's printable area in the printer's units, so the text fills
    // the width between the margins.
    layout->setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
    layout->print(&printer);
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
        Log::outcome(Log::exporting(), u"print cancelled");
        return false;
    }
    return true;
}

} // namespace quillet::app
