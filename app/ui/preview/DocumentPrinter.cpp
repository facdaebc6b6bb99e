#include "preview/DocumentPrinter.h"

#include "document/DocumentTab.h"
#include "preview/DocumentExport.h"
#include "preview/PrintProgressPanel.h"
#include "preview/PrintRun.h"
#include "support/BackgroundWork.h"
#include "support/Scheduler.h"

#include <QFile>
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
#include <functional>

namespace quillet::app {

namespace {

constexpr double pageMarginPoints = 36;

// Prints the tab's text on the worker thread: everything it makes there
// (the text, its layout, the painter) is made and let go there. The page's
// lines are drawn one by one, each on the page its top lies on. The
// document layout's own drawing cannot be asked for one page's lines only:
// it draws every line that touches the area asked for (so the first line of
// the next page, starting right at this page's bottom edge) and, of a
// paragraph begun on an earlier page, the last line above the area as well.
// Clipped away those were invisible, yet their text stayed in the PDF, where
// search and copy found it twice.
class PrinterJob final : public PrintJob {
public:
    PrinterJob(std::function<QString()> text, std::shared_ptr<QPrinter> printer)
        : m_text(std::move(text)), m_printer(std::move(printer)), m_font(printFont()) {}

    int layOut() override {
        m_layout = printLayout(m_text(), m_font);
        // The page's printable area in the printer's units, so the text
        // fills the width between the margins.
        m_layout->setPageSize(
            m_printer->pageLayout().paintRectPixels(m_printer->resolution()).size());
        const int pages = m_layout->pageCount();
        m_painter = std::make_unique<QPainter>(m_printer.get());
        if (!m_painter->isActive()) {
            return 0;
        }
        const QSizeF page = m_layout->pageSize();
        m_painter->scale(m_printer->width() / page.width(), m_printer->height() / page.height());
        m_painter->setPen(Qt::black);
        m_first = m_layout->begin();
        return pages;
    }

    bool printPage(int index) override {
        if (index > 0 && !m_printer->newPage()) {
            return false;
        }
        const QSizeF page = m_layout->pageSize();
        const double top = index * page.height();
        const double bottom = top + page.height();
        m_painter->save();
        m_painter->translate(0, -top);
        m_painter->setClipRect(QRectF(0, top, page.width(), page.height()));
        for (QTextBlock block = m_first; block.isValid(); block = block.next()) {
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
                    line.draw(m_painter.get(), origin);
                }
            }
            if (goesOn) {
                break;
            }
            m_first = block.next();
        }
        m_painter->restore();
        return true;
    }

    bool finish(bool cancelled) override {
        if (cancelled) {
            // Printers that can drop the pages sent so far do.
            m_printer->abort();
        }
        m_painter.reset();
        m_first = QTextBlock();
        m_layout.reset();
        const QString file = m_printer->outputFileName();
        if (cancelled && !file.isEmpty()) {
            // No half-written PDF is left behind.
            QFile::remove(file);
        }
        return !cancelled && m_printer->printerState() != QPrinter::Error &&
               m_printer->printerState() != QPrinter::Aborted;
    }

private:
    // Read from the core on the worker thread too.
    const std::function<QString()> m_text;
    const std::shared_ptr<QPrinter> m_printer;
    const QFont m_font;
    std::unique_ptr<QTextDocument> m_layout;
    std::unique_ptr<QPainter> m_painter;
    // The first paragraph not yet printed to its end.
    QTextBlock m_first;
};

} // namespace

bool QtPrintPanel::run(QPrinter& printer) {
    QPrintDialog dialog(&printer, m_parent);
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec() == QDialog::Accepted;
}

void QtPrintPanel::showProgress(PrintRun& run) {
    if (!run.isRunning()) {
        return;
    }
    PrintProgressPanel progress(run, m_parent);
    progress.exec();
}

QFont printFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Paper is measured in points: 12-point type, whatever the screen's
    // pixel size.
    font.setPointSizeF(12);
    return font;
}

std::unique_ptr<QTextDocument> printLayout(const QString& text, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    // Laid out once and printed: nothing is ever undone.
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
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

std::shared_ptr<PrintJob> printJob(std::function<QString()> text,
                                   std::shared_ptr<QPrinter> printer) {
    return std::make_shared<PrinterJob>(std::move(text), std::move(printer));
}

bool printDocument(const DocumentTab& tab, PrintPanel& panel) {
    auto printer = std::make_shared<QPrinter>();
    printer->setPageLayout(QPageLayout(
        QPageSize(QPageSize::Letter), QPageLayout::Portrait,
        QMarginsF(pageMarginPoints, pageMarginPoints, pageMarginPoints, pageMarginPoints),
        QPageLayout::Point));
    printer->setDocName(tab.url().fileName());
    if (!panel.run(*printer)) {
        logPrintCancelled();
        return false;
    }
    QtScheduler scheduler;
    PrintRun run(BackgroundWork::shared(), scheduler);
    run.start(printJob([document = tab.document()] { return printableText(*document); },
                       std::move(printer)));
    panel.showProgress(run);
    return run.printed();
}

} // namespace quillet::app
