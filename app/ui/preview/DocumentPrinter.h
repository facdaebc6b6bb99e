// Printing a tab: its printable text laid out on Letter pages with 36-point
// margins, through the print panel (which also saves PDF), then printed on a
// worker thread while the progress panel shows. The panel is an interface so
// tests print to a PDF file without a dialog.
#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

namespace quillet::app {

class DocumentTab;
class PrintJob;
class PrintRun;

class PrintPanel {
public:
    virtual ~PrintPanel() = default;
    // Lets the user set up the printer; false for a cancel.
    virtual bool run(QPrinter& printer) = 0;
    // Shows the run's progress until it has finished; the user may cancel it.
    virtual void showProgress(PrintRun& run) = 0;

protected:
    PrintPanel() = default;
    PrintPanel(const PrintPanel&) = default;
    PrintPanel& operator=(const PrintPanel&) = default;
};

// The modal QPrintDialog over the parent window, then the window-modal
// progress panel.
class QtPrintPanel final : public PrintPanel {
public:
    explicit QtPrintPanel(QWidget* parent = nullptr) : m_parent(parent) {}
    bool run(QPrinter& printer) override;
    void showProgress(PrintRun& run) override;

private:
    QWidget* m_parent;
};

// The type printed: the system font at 12 points. Read on the interface
// thread, where the platform's fonts are asked.
QFont printFont();

// The text as printed: in `font`, line spacing 2 and paragraph spacing 6, in
// black.
std::unique_ptr<QTextDocument> printLayout(const QString& text, const QFont& font);

// The job of a print run on `printer`: the text, read on the worker thread,
// laid out and painted page by page. A cancelled job leaves no PDF file.
std::shared_ptr<PrintJob> printJob(std::function<QString()> text,
                                   std::shared_ptr<QPrinter> printer);

// Prints the tab's printable text, the job named after its file. A cancelled
// or failed print is logged as "print cancelled"; true when it printed.
bool printDocument(const DocumentTab& tab, PrintPanel& panel);

} // namespace quillet::app
