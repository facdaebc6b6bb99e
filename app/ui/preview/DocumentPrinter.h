// Printing a tab: its printable text laid out on Letter pages with 36-point
// margins, through the print panel (which also saves PDF). The panel is an
// interface so tests print to a PDF file without a dialog.
#pragma once

#include <QString>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

namespace quillet::app {

class DocumentTab;

class PrintPanel {
public:
    virtual ~PrintPanel() = default;
    // Lets the user set up the printer; false for a cancel.
    virtual bool run(QPrinter& printer) = 0;

protected:
    PrintPanel() = default;
    PrintPanel(const PrintPanel&) = default;
    PrintPanel& operator=(const PrintPanel&) = default;
};

// The modal QPrintDialog over the parent window.
class QtPrintPanel final : public PrintPanel {
public:
    explicit QtPrintPanel(QWidget* parent = nullptr) : m_parent(parent) {}
    bool run(QPrinter& printer) override;

private:
    QWidget* m_parent;
};

// The text as printed: the system font at 12 points, line spacing 2 and
// paragraph spacing 6, in black.
std::unique_ptr<QTextDocument> printLayout(const QString& text);

// Prints the tab's printable text, the job named after its file. A cancelled
// or failed print is logged as "print cancelled"; true when it printed.
bool printDocument(const DocumentTab& tab, PrintPanel& panel);

} // namespace quillet::app
