#include "support/Scheduler.h"

#include <QTimer>
#include <utility>

namespace quillet::app {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

QtScheduler::~QtScheduler() {
    // A timer outliving its scheduler would run a task nobody can cancel.
    // Deleting a timer reports back into m_timers, so walk a copy.
    const auto timers = std::exchange(m_timers, {});
    for (const QPointer<QTimer>& timer : timers) {
        delete timer.data();
    }
}

Scheduler::TaskId QtScheduler::schedule(QObject* owner, std::chrono::milliseconds delay,
                                        Task task) {
    const TaskId id = ++m_lastId;
    auto* timer = new QTimer(owner ? owner : this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, task = std::move(task)] {
        m_timers.remove(id);
        // The task may destroy the owner, and with it this timer and this
        // lambda's captures, so it runs from a copy.
        const Task run = task;
        timer->deleteLater();
        run();
    });
    connect(timer, &QObject::destroyed, this, [this, id] { m_timers.remove(id); });
    m_timers.insert(id, timer);
    timer->start(delay);
    return id;
}

void QtScheduler::cancel(TaskId id) {
    const QPointer<QTimer> timer = m_timers.take(id);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

bool QtScheduler::isPending(TaskId id) const {
    const QPointer<QTimer> timer = m_timers.value(id);
    return timer && timer->isActive();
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
