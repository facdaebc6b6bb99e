// Timed work on the main thread. Every delayed task of the models goes
// through a Scheduler, so tests drive time with a fake clock and never sleep.
// A task belongs to an owner object: destroying the owner cancels the task.
//
// Two patterns sit on top of it:
//   Debouncer  a new request restarts the wait (the previous task is dropped);
//   Coalescer  a request made while one is pending joins it.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quillet::app {

class Scheduler {
public:
    using TaskId = std::uint64_t;
    using Task = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `task` once, `delay` from now, unless it is cancelled or `owner` is
    // destroyed first. A zero delay runs it on a later turn of the event loop,
    // never inside this call. Ids are never 0 and never reused.
    virtual TaskId schedule(QObject* owner, std::chrono::milliseconds delay, Task task) = 0;
    // Drops a pending task; an unknown or finished id is ignored.
    virtual void cancel(TaskId id) = 0;
    virtual bool isPending(TaskId id) const = 0;
};

// Single-shot timers on the monotonic clock, all of them this object's own:
// a task costs no timer object of its own, so the tasks a key restarts (the
// preview's reload, the outline's refresh, the recovery write…) allocate
// almost nothing. The tasks of an owner go with it.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TaskId schedule(QObject* owner, std::chrono::milliseconds delay, Task task) override;
    void cancel(TaskId id) override;
    bool isPending(TaskId id) const override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Drops the tasks whose owners are gone.
    void dropOrphans();

    struct Pending {
        TaskId id;
        QPointer<QObject> owner;
        bool hasOwner;
        Task task;
    };

    TaskId m_lastId = 0;
    // By timer id, and the timer id of each task.
    QHash<int, Pending> m_pending;
    QHash<TaskId, int> m_timerOf;
    // The owners whose destruction is watched, each once.
    QSet<QObject*> m_watched;
};

// Restarts the wait on every request: the task runs once the requests pause
// for the delay, with the task of the last request.
class Debouncer {
public:
    Debouncer(Scheduler& scheduler, QObject* owner, std::chrono::milliseconds delay);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void restart(Scheduler::Task task);
    void cancel();
    bool isPending() const;
    // Applies from the next request on.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    Scheduler& m_scheduler;
    QObject* m_owner;
    std::chrono::milliseconds m_delay;
    Scheduler::TaskId m_pending = 0;
};

// Runs its task once per burst of requests: a request made while the task is
// pending changes nothing, so the first request's wait stands.
class Coalescer {
public:
    Coalescer(Scheduler& scheduler, QObject* owner, std::chrono::milliseconds delay,
              Scheduler::Task task);
    ~Coalescer();
    Coalescer(const Coalescer&) = delete;
    Coalescer& operator=(const Coalescer&) = delete;

    void request();
    void cancel();
    bool isPending() const;

private:
    Scheduler& m_scheduler;
    QObject* m_owner;
    std::chrono::milliseconds m_delay;
    Scheduler::Task m_task;
    Scheduler::TaskId m_pending = 0;
};

} // namespace quillet::app
