// The window-modal panel shown while a print run goes on: "Preparing pages…"
// until the text is laid out, then "Printing page n of m" with a bar, and
// Cancel (or Escape), which stops the run. It closes when the run ends.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillet::app {

class PrintRun;

class PrintProgressPanel final : public QDialog {
    Q_OBJECT
public:
    explicit PrintProgressPanel(PrintRun& run, QWidget* parent = nullptr);

    QLabel* status() const { return m_status; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

private:
    void showProgress();

    PrintRun& m_run;
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

} // namespace quillet::app
