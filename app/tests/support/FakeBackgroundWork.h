// Background work held until the test runs it: runNext() does one task's
// work and then its `done`, on the test's thread. A task whose owner is gone
// is dropped whole, as the pool drops it.
#pragma once

#include "support/BackgroundWork.h"

#include <QPointer>
#include <deque>
#include <utility>

namespace quillet::app {

class FakeBackgroundWork final : public BackgroundWork {
public:
    void run(QObject* owner, Task work, Task done) override {
        m_tasks.push_back({owner, std::move(work), std::move(done)});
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
            task.work();
            task.done();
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
        Task work;
        Task done;
    };
    std::deque<Pending> m_tasks;
};

} // namespace quillet::app
