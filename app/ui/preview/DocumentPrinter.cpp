#include "preview/DocumentPrinter.h"

#include "document/DocumentTab.h"
#include "preview/DocumentExport.h"
#include "support/Log.h"

#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace quillet::app {

namespace {

constexpr double pageMarginPoints = 36;

// The paginated layout, page by page, each line on the page its top lies
// on. The document layout's own drawing cannot be asked for one page's
// lines only: it draws every line that touches the area asked for (so the
// first line of the next page, starting right at this page's bottom edge)
// and, of a paragraph begun on an earlier page, the last line above the
// area as well. Clipped away those were invisible, yet their text stayed
// in the PDF, where search and copy found it twice.
void printPages(QTextDocument& layout, QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) {
        return;
    }
    const QSizeF page = layout.pageSize();
    const int pages = layout.pageCount();
    painter.scale(printer.width() / page.width(), printer.height() / page.height());
    painter.setPen(Qt::black);
    // The first paragraph not yet printed to its end.
    QTextBlock first = layout.begin();
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !printer.newPage()) {
            return;
        }
        const double top = index * page.height();
        const double bottom = top + page.height();
        painter.save();
        painter.translate(0, -top);
        painter.setClipRect(QRectF(0, top, page.width(), page.height()));
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            const QTextLayout* lines = block.layout();
            const QPointF origin = lines->position();
            if (origin.y() >= bottom) {
                break;
            }
            bool goesOn = false;
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const double y = origin.y() + line.y();
                if (y >= bottom) {
                    goesOn = true;
                    break;
                }
                if (y >= top) {
                    line.draw(&painter, origin);
                }
            }
            if (goesOn) {
                break;
            }
            first = block.next();
        }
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
