#include "preview/DocumentPrinter.h"

#include "document/DocumentTab.h"
#include "preview/DocumentExport.h"
#include "support/Log.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace quillet::app {

namespace {

constexpr double pageMarginPoints = 36;

// The paginated layout, page by page, as QTextDocument::print draws it, but
// asking each page for its own lines only: the layout draws every line
// that touches the area asked for, so the first line of the next page,
// which starts right at this page's bottom edge, was drawn here as well.
// Clipped away it was invisible, yet its text stayed in the PDF, where
// search and copy found it twice.
void printPages(QTextDocument& layout, QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) {
        return;
    }
    const QSizeF page = layout.pageSize();
    painter.scale(printer.width() / page.width(), printer.height() / page.height());
    QAbstractTextDocumentLayout* lines = layout.documentLayout();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    constexpr double edge = 0.5;
    for (int index = 0; index < layout.pageCount(); ++index) {
        if (index > 0 && !printer.newPage()) {
            return;
        }
        const QRectF view(0, index * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        context.clip = view.adjusted(0, edge, 0, -edge);
        lines->draw(&painter, context);
        painter.restore();
    }
}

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
    printPages(*layout, printer);
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
        Log::outcome(Log::exporting(), u"print cancelled");
        return false;
    }
    return true;
}

} // namespace quillet::app
