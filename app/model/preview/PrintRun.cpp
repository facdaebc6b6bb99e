/*
 * Runs a print job in the background while the interface thread polls how far it got. Page counts
 * and the result come out through the atomics of m_progress, and the stop request goes in through
 * m_stop. The completion callback takes the last counts before it announces the result.
 */
#include "preview/PrintRun.h"

#include "support/BackgroundWork.h"
#include "support/Log.h"
#include "support/Scheduler.h"

#include <chrono>

namespace quillet::app {

void logPrintCancelled() {
    Log::outcome(Log::exporting(), u"print cancelled");
}

PrintRun::PrintRun(BackgroundWork& background, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_background(background), m_scheduler(scheduler) {}

// The background work of this run is waited for, or dropped, as it goes.
PrintRun::~PrintRun() = default;

void PrintRun::start(std::shared_ptr<PrintJob> job) {
    // m_stop is not cleared when a run ends, so a finished run refuses a second start too.
    if (m_running || m_stop) {
        return;
    }
    m_running = true;
    m_stop = m_background.run(
        this,
        [job = std::move(job), progress = m_progress](const BackgroundWork::StopFlag& stop) {
            const int pages = job->layOut();
            progress->pageCount.store(pages);
            bool failed = pages == 0;
            for (int index = 0; index < pages && !failed && !stop->load(); ++index) {
                failed = !job->printPage(index);
                if (!failed) {
                    progress->pagesPrinted.store(index + 1);
                }
            }
            // finish is called even after a failure or with no pages. The flag is read again, so a
            // cancel during the last page still drops the job.
            progress->printed.store(job->finish(failed || stop->load()));
        },
        [this] { end(); });
    pollProgress();
}

void PrintRun::cancel() {
    if (m_running && m_stop) {
        m_stop->store(true);
    }
}

bool PrintRun::isCancelled() const {
    return m_stop && m_stop->load();
}

void PrintRun::pollProgress() {
    // Each callback arms the next one; the first to find m_running false ends the chain.
    m_scheduler.schedule(this, std::chrono::milliseconds(progressIntervalMs), [this] {
        if (m_running) {
            takeProgress();
            pollProgress();
        }
    });
}

void PrintRun::takeProgress() {
    const Shown now{m_progress->pageCount.load(), m_progress->pagesPrinted.load()};
    if (now.pageCount != m_shown.pageCount || now.pagesPrinted != m_shown.pagesPrinted) {
        m_shown = now;
        emit progressChanged();
    }
}

void PrintRun::end() {
    // Pages printed since the last poll are reported here, ahead of finished.
    takeProgress();
    m_running = false;
    m_printed = m_progress->printed.load();
    if (!m_printed) {
        logPrintCancelled();
    }
    emit finished(m_printed);
}

} // namespace quillet::app
