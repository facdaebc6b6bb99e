/*
 * Carries the core's events to the window. attach opens the index and starts a loop of scheduled
 * cycles; each cycle drains the provider's queue, hands the batch to apply, which emits the
 * signals, and then schedules the next. Slots run inside a cycle and may attach or detach, so
 * m_drainLoop tells a cycle whether its loop still stands.
 */
#include "index/WorkspaceIndexing.h"

#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/UserMessage.h"

namespace quillet::app {

WorkspaceIndexing::WorkspaceIndexing(std::shared_ptr<WorkspaceIndexProviding> provider,
                                     Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_scheduler(scheduler) {}

WorkspaceIndexing::~WorkspaceIndexing() {
    stopDrain();
}

void WorkspaceIndexing::attach(const QUrl& root) {
    const QString path = canonicalPath(root.toLocalFile());
    if (m_attachedRoot && m_attachedRoot->toLocalFile() == path && m_index) {
        return;
    }
    detach();
    try {
        // Opening comes before any member is set, so when it throws, the index and root stay empty
        // as detach left them.
        std::shared_ptr<WorkspaceIndexHandle> index = m_provider->openIndex(path);
        setIndex(std::move(index));
        setAttachedRoot(QUrl::fromLocalFile(path));
        setOpenError(std::nullopt);
        startDrain();
    } catch (const std::exception& error) {
        setOpenError(userMessage(error));
        Log::failed(Log::documents(), u"index open", error);
    }
}

void WorkspaceIndexing::detach() {
    stopDrain();
    // The provider needs the folder's path, so it is told before the root is cleared.
    if (m_attachedRoot) {
        m_provider->closeIndex(m_attachedRoot->toLocalFile());
    }
    setAttachedRoot(std::nullopt);
    setIndex(nullptr);
    assignIfChanged(m_lastProgress, std::nullopt, this, &WorkspaceIndexing::lastProgressChanged);
    assignIfChanged(m_lastFileEvents, std::vector<api::FfiFileEvent>{}, this,
                    &WorkspaceIndexing::lastFileEventsChanged);
    setOpenError(std::nullopt);
}

void WorkspaceIndexing::startDrain() {
    stopDrain();
    const int loop = m_drainLoop;
    // The first cycle runs on the next turn of the event loop.
    m_drainTask = m_scheduler.schedule(this, std::chrono::milliseconds(0),
                                       [this, loop] { drainCycle(loop); });
}

void WorkspaceIndexing::stopDrain() {
    // Cancelling alone would not end a loop from within its own cycle: m_drainTask is 0 then, and
    // only the changed number stops the next cycle.
    ++m_drainLoop;
    if (m_drainTask != 0) {
        m_scheduler.cancel(m_drainTask);
        m_drainTask = 0;
    }
}

void WorkspaceIndexing::drainCycle(int loop) {
    m_drainTask = 0;
    // A failed drain publishes nothing; the loop goes on.
    apply(
        quietly([&] { return m_provider->drainEvents(); }).value_or(std::vector<api::FfiEvent>{}));
    // If this is loop 5 and a slot attached another folder, the number is now 7 and m_drainTask
    // belongs to the new loop; scheduling here would overwrite it and leave two loops running.
    if (loop != m_drainLoop) {
        return;
    }
    // The next cycle begins the interval after this one finished.
    m_drainTask = m_scheduler.schedule(this, drainInterval, [this, loop] { drainCycle(loop); });
}

void WorkspaceIndexing::apply(const std::vector<api::FfiEvent>& events) {
    std::vector<api::FfiFileEvent> fileEvents;
    for (const api::FfiEvent& event : events) {
        if (const auto* progress = std::get_if<api::FfiEvent::indexProgress>(&event.value)) {
            assignIfChanged(m_lastProgress, progress->progress, this,
                            &WorkspaceIndexing::lastProgressChanged);
        } else {
            fileEvents.push_back(event.as<api::FfiEvent::file>().event);
        }
    }
    if (fileEvents.empty()) {
        return;
    }
    // An equal batch may leave this value unchanged, so the generation is raised separately, after
    // the events are in place.
    assignIfChanged(m_lastFileEvents, std::move(fileEvents), this,
                    &WorkspaceIndexing::lastFileEventsChanged);
    raiseFileEventGeneration();
}

} // namespace quillet::app
