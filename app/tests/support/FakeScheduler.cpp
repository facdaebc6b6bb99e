/*
 * Keeps the tasks in a map ordered by due time and runs them on the caller's thread when the clock
 * is moved. Both advance() and runAll() work through runNextDueBy(), which takes out one task,
 * sets the clock to its due time and runs it. A task whose owner has died stays in the map until
 * its turn comes or it is cancelled.
 */
#include "FakeScheduler.h"

#include <algorithm>

namespace quillet::app {

Scheduler::TaskId FakeScheduler::schedule(QObject* owner, std::chrono::milliseconds delay,
                                          Task task) {
    const TaskId id = ++m_lastId;
    // A negative delay counts as zero, so a new task is never due in the past.
    const auto due = m_now + std::max(delay, std::chrono::milliseconds(0));
    m_tasks.emplace(Key{due, id}, Pending{id, owner, owner != nullptr, std::move(task)});
    return id;
}

void FakeScheduler::cancel(TaskId id) {
    std::erase_if(m_tasks, [id](const auto& entry) { return entry.second.id == id; });
}

bool FakeScheduler::isPending(TaskId id) const {
    return std::ranges::any_of(m_tasks, [id](const auto& entry) {
        const Pending& pending = entry.second;
        return pending.id == id && (!pending.hasOwner || pending.owner);
    });
}

void FakeScheduler::advance(std::chrono::milliseconds duration) {
    const auto end = m_now + duration;
    while (runNextDueBy(end)) {
    }
    m_now = end;
}

int FakeScheduler::runAll() {
    int ran = 0;
    while (!m_tasks.empty()) {
        // False when the tasks due by then had all lost their owners: they are dropped, not
        // counted.
        if (runNextDueBy(m_tasks.begin()->first.first)) {
            ++ran;
        }
    }
    return ran;
}

bool FakeScheduler::runNextDueBy(std::chrono::milliseconds time) {
    while (!m_tasks.empty() && m_tasks.begin()->first.first <= time) {
        // Taken out before it runs, so the task may schedule or cancel others freely.
        auto node = m_tasks.extract(m_tasks.begin());
        Pending& pending = node.mapped();
        if (pending.hasOwner && !pending.owner) {
            continue; // the owner is gone, and its tasks with it
        }
        m_now = node.key().first;
        pending.task();
        return true;
    }
    return false;
}

} // namespace quillet::app
