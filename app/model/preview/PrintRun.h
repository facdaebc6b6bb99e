// A print run: the text laid out and painted page after page on a worker
// thread, so that the window keeps repainting and its progress panel shows
// how far it got. Cancel stops it before the next page; a run that did not
// print is logged as "print cancelled".
#pragma once

#include <QObject>
#include <atomic>
#include <memory>

namespace quillet::app {

class BackgroundWork;
class Scheduler;

// The printing itself, called on the worker thread in this order: layOut
// once, printPage for each page in turn (unless cancelled), finish once.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // Lays the text out; the number of pages, 0 when the printer refuses.
    virtual int layOut() = 0;
    // Paints page `index` (from 0); false when the printer failed.
    virtual bool printPage(int index) = 0;
    // Ends the job: the pages go out, or with `cancelled` they are dropped.
    // True when the job printed.
    virtual bool finish(bool cancelled) = 0;

protected:
    PrintJob() = default;
    PrintJob(const PrintJob&) = default;
    PrintJob& operator=(const PrintJob&) = default;
};

// Logs that a print run did not print.
void logPrintCancelled();

class PrintRun final : public QObject {
    Q_OBJECT
public:
    PrintRun(BackgroundWork& background, Scheduler& scheduler, QObject* parent = nullptr);
    ~PrintRun() override;

    // Runs the job; a run is started once.
    void start(std::shared_ptr<PrintJob> job);
    // Stops the run before its next page; nothing more is printed.
    void cancel();

    bool isRunning() const { return m_running; }
    bool isCancelled() const;
    // Known once the text is laid out; 0 until then.
    int pageCount() const { return m_shown.pageCount; }
    int pagesPrinted() const { return m_shown.pagesPrinted; }
    // After the run: whether it printed.
    bool printed() const { return m_printed; }

    // How often the panel learns of the pages printed.
    static constexpr int progressIntervalMs = 50;

signals:
    void progressChanged();
    void finished(bool printed);

private:
    // What the worker reports, read on the interface thread.
    struct Progress {
        std::atomic<int> pageCount{0};
        std::atomic<int> pagesPrinted{0};
        std::atomic<bool> printed{false};
    };
    struct Shown {
        int pageCount = 0;
        int pagesPrinted = 0;
    };

    void pollProgress();
    void takeProgress();
    void end();

    BackgroundWork& m_background;
    Scheduler& m_scheduler;
    std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
    std::shared_ptr<std::atomic<bool>> m_stop;
    Shown m_shown;
    bool m_running = false;
    bool m_printed = false;
};

} // namespace quillet::app
