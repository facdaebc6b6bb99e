/*
 * Follows a PrintRun through its signals: each progress signal rereads the run's state into the
 * label and the bar, and the finished signal closes the dialog. Cancelling only asks the run to
 * stop, so while it is running the dialog closes through finished, not through the button. The run
 * is held by reference and must outlive the panel.
 */
#include "preview/PrintProgressPanel.h"

#include "preview/PrintRun.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet::app {

PrintProgressPanel::PrintProgressPanel(PrintRun& run, QWidget* parent)
    : QDialog(parent), m_run(run), m_status(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Printing"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    m_bar->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &PrintProgressPanel::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
    connect(&run, &PrintRun::progressChanged, this, &PrintProgressPanel::showProgress);
    connect(&run, &PrintRun::finished, this, &PrintProgressPanel::accept);
    // Fills the panel from the run's present state, without waiting for the first signal.
    showProgress();
}

// Cancel, Escape and closing the panel stop the run; the panel stays until
// the run has stopped.
void PrintProgressPanel::reject() {
    if (!m_run.isRunning()) {
        QDialog::reject();
        return;
    }
    m_run.cancel();
    // One request is enough; the disabled button shows that it was taken.
    m_cancel->setEnabled(false);
    showProgress();
}

void PrintProgressPanel::showProgress() {
    // Checked first, so later progress cannot replace the cancelling text.
    if (m_run.isCancelled()) {
        m_status->setText(QStringLiteral("Cancelling…"));
        return;
    }
    const int pages = m_run.pageCount();
    if (pages == 0) {
        m_status->setText(QStringLiteral("Preparing pages…"));
        // Busy until the pages are known.
        m_bar->setRange(0, 0);
        return;
    }
    const QLocale locale;
    // The page in work is one more than those printed, capped at the total: with 10 of 10 printed
    // it says page 10, not 11.
    m_status->setText(
        QStringLiteral("Printing page %1 of %2")
            .arg(locale.toString(qMin(m_run.pagesPrinted() + 1, pages)), locale.toString(pages)));
    m_bar->setRange(0, pages);
    m_bar->setValue(m_run.pagesPrinted());
}

} // namespace quillet::app
