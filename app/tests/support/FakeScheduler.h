// A Scheduler on a fake clock: tasks run only when the test advances time,
// in the order of their due times (tasks due at the same time in the order
// they were scheduled).
#pragma once

#include "support/Scheduler.h"

#include <QPointer>
#include <map>
#include <utility>

namespace quillet::app {

class FakeScheduler final : public Scheduler {
public:
    TaskId schedule(QObject* owner, std::chrono::milliseconds delay, Task task) override;
    void cancel(TaskId id) override;
    bool isPending(TaskId id) const override;

    std::chrono::milliseconds now() const { return m_now; }
    // Moves the clock forward by `duration`, running every task that falls
    // due on the way at its own time, including tasks those tasks schedule.
    // advance(0ms) runs what is due now.
    void advance(std::chrono::milliseconds duration);
    // Advances just far enough to run every pending task, and what they
    // schedule in turn; returns how many ran.
    int runAll();
    int pendingCount() const { return static_cast<int>(m_tasks.size()); }

private:
    struct Pending {
        TaskId id;
        QPointer<QObject> owner;
        bool hasOwner;
        Task task;
    };
    // Keyed by (due time, id): ids rise, so equal due times keep their order.
    using Key = std::pair<std::chrono::milliseconds, TaskId>;

    bool runNextDueBy(std::chrono::milliseconds time);

    std::chrono::milliseconds m_now{0};
    TaskId m_lastId = 0;
    std::map<Key, Pending> m_tasks;
};

} // namespace quillet::app
