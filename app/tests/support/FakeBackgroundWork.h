// Background work held until the test runs it: runNext() does one task's
// work and then its `done`, on the test's thread. A task whose owner is gone
// is dropped whole, as the pool drops it, and its stop flag raised.
#pragma once

#include "support/BackgroundWork.h"

#include <QPointer>
#include <deque>
#include <utility>

namespace quillet::app {

class FakeBackgroundWork final : public BackgroundWork {
public:
    StopFlag run(QObject* owner, Work work, Task done) override {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        m_tasks.push_back({owner, stop, std::move(work), std::move(done)});
        return stop;
    }

    int pendingCount() const { return static_cast<int>(m_tasks.size()); }

    // Runs the oldest task; false when none is waiting.
    bool runNext() {
        if (m_tasks.empty()) {
            return false;
        }
        Pending task = std::move(m_tasks.front());
        m_tasks.pop_front();
        if (task.owner) {
            task.work(task.stop);
            task.done();
        } else {
            task.stop->store(true);
        }
        return true;
    }

    // Runs tasks, including those their `done` adds, until none is waiting;
    // returns how many ran.
    int runAll() {
        int ran = 0;
        while (runNext()) {
            ++ran;
        }
        return ran;
    }

private:
    struct Pending {
        QPointer<QObject> owner;
        StopFlag stop;
        Work work;
        Task done;
    };
    std::deque<Pending> m_tasks;
};

} // namespace quillet::app
