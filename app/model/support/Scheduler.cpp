/*
 * Runs delayed tasks on one object's timers. Two tables describe the waiting tasks, one by timer
 * id and one by task id, and change together; a task that fires or is dropped leaves both before
 * it runs or its captures are destroyed. Debouncer and Coalescer keep only the id of their last
 * task and ask the scheduler whether it still waits.
 */
#include "support/Scheduler.h"

#include <QTimerEvent>
#include <utility>
#include <vector>

namespace quillet::app {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

// The timers go with the object; the tasks with the tables.
QtScheduler::~QtScheduler() = default;

Scheduler::TaskId QtScheduler::schedule(QObject* owner, std::chrono::milliseconds delay,
                                        Task task) {
    const TaskId id = ++m_lastId;
    // One connection per owner serves all its tasks; the lambda removes the address, so a new
    // object at the same address is watched again.
    if (owner && !m_watched.contains(owner)) {
        m_watched.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] {
            m_watched.remove(owner);
            // The owner's QPointers are already null when destroyed is emitted, which is how
            // dropOrphans finds its tasks.
            dropOrphans();
        });
    }
    const int timer = startTimer(delay, Qt::PreciseTimer);
    // hasOwner tells a task given no owner, which may run, from one whose owner has since died;
    // the QPointer is null in both.
    m_pending.insert(timer, Pending{id, owner, owner != nullptr, std::move(task)});
    m_timerOf.insert(id, timer);
    return id;
}

void QtScheduler::cancel(TaskId id) {
    const auto timer = m_timerOf.constFind(id);
    if (timer == m_timerOf.cend()) {
        return;
    }
    killTimer(*timer);
    // Its captures go once the tables are in order (their destructors may
    // schedule).
    const Pending dropped = m_pending.take(*timer);
    m_timerOf.erase(timer);
}

bool QtScheduler::isPending(TaskId id) const {
    const auto timer = m_timerOf.constFind(id);
    if (timer == m_timerOf.cend()) {
        return false;
    }
    const auto pending = m_pending.constFind(*timer);
    return pending != m_pending.cend() && (!pending->hasOwner || pending->owner);
}

void QtScheduler::dropOrphans() {
    // Holds the tasks until the loop ends: destroying captures may call back here and change
    // m_pending under the iterator.
    std::vector<Pending> dropped;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->hasOwner && !it->owner) {
            killTimer(it.key());
            m_timerOf.remove(it->id);
            dropped.push_back(std::move(*it));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void QtScheduler::timerEvent(QTimerEvent* event) {
    const auto found = m_pending.find(event->timerId());
    if (found == m_pending.end()) {
        QObject::timerEvent(event);
        return;
    }
    // startTimer repeats, so the timer is stopped at its first shot.
    killTimer(event->timerId());
    // The task may schedule or cancel others: it runs out of the tables.
    Pending pending = std::move(*found);
    m_pending.erase(found);
    m_timerOf.remove(pending.id);
    if (!pending.hasOwner || pending.owner) {
        pending.task();
    }
}

Debouncer::Debouncer(Scheduler& scheduler, QObject* owner, std::chrono::milliseconds delay)
    : m_scheduler(scheduler), m_owner(owner), m_delay(delay) {}

Debouncer::~Debouncer() {
    cancel();
}

void Debouncer::restart(Scheduler::Task task) {
    cancel();
    m_pending = m_scheduler.schedule(m_owner, m_delay, std::move(task));
}

void Debouncer::cancel() {
    if (m_pending != 0) {
        // Zeroed before the call, so captures destroyed in it find nothing pending here.
        m_scheduler.cancel(std::exchange(m_pending, 0));
    }
}

bool Debouncer::isPending() const {
    return m_pending != 0 && m_scheduler.isPending(m_pending);
}

Coalescer::Coalescer(Scheduler& scheduler, QObject* owner, std::chrono::milliseconds delay,
                     Scheduler::Task task)
    : m_scheduler(scheduler), m_owner(owner), m_delay(delay), m_task(std::move(task)) {}

Coalescer::~Coalescer() {
    cancel();
}

void Coalescer::request() {
    // A finished task leaves its id in m_pending, so a nonzero id alone does not block a new
    // request.
    if (isPending()) {
        return;
    }
    m_pending = m_scheduler.schedule(m_owner, m_delay, m_task);
}

void Coalescer::cancel() {
    if (m_pending != 0) {
        m_scheduler.cancel(std::exchange(m_pending, 0));
    }
}

bool Coalescer::isPending() const {
    return m_pending != 0 && m_scheduler.isPending(m_pending);
}

} // namespace quillet::app
