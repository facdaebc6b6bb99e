#include "support/BackgroundWork.h"

#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <algorithm>

namespace quillet::app {

BackgroundWork& BackgroundWork::shared() {
    static ThreadPoolWork work;
    return work;
}

class ThreadPoolWork::Job final : public QRunnable {
public:
    Job(ThreadPoolWork& pool, QObject* owner, StopFlag stop, Work work, Task done)
        : m_pool(pool), m_owner(owner), m_guard(owner), m_stop(std::move(stop)),
          m_work(std::move(work)), m_done(std::move(done)) {}

    const QObject* owner() const { return m_owner; }
    // Under the pool's mutex: the work is not wanted any more, and its
    // `done` never runs.
    void ownerGone() {
        m_ownerGone = true;
        m_stop->store(true);
    }

    void run() override {
        bool wanted = false;
        {
            const std::lock_guard lock(m_pool.m_mutex);
            wanted = !m_ownerGone;
        }
        if (wanted) {
            m_work(m_stop);
        }
        // What the work held goes before its owner may.
        m_work = nullptr;
        if (wanted) {
            QMetaObject::invokeMethod(
                &m_pool.m_receiver,
                [guard = std::move(m_guard), done = std::move(m_done)] {
                    if (guard) {
                        done();
                    }
                },
                Qt::QueuedConnection);
        }
        m_done = nullptr;
        m_guard.clear();
        m_pool.finished(this);
    }

private:
    ThreadPoolWork& m_pool;
    const QObject* m_owner;
    QPointer<QObject> m_guard;
    bool m_ownerGone = false;
    StopFlag m_stop;
    Work m_work;
    Task m_done;
};

ThreadPoolWork::ThreadPoolWork() {
    // Two workers: the work is long parses, and the interface keeps a core.
    m_pool.setMaxThreadCount(2);
}

ThreadPoolWork::~ThreadPoolWork() {
    m_pool.waitForDone();
}

BackgroundWork::StopFlag ThreadPoolWork::run(QObject* owner, Work work, Task done) {
    Q_ASSERT(owner != nullptr);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto* job = new Job(*this, owner, stop, std::move(work), std::move(done));
    {
        const std::lock_guard lock(m_mutex);
        auto [jobs, first] = m_jobs.try_emplace(owner);
        if (first) {
            QObject::connect(
                owner, &QObject::destroyed, &m_receiver, [this, owner] { ownerDestroyed(owner); },
                Qt::DirectConnection);
        }
        jobs->second.push_back(job);
    }
    m_pool.start(job);
    return stop;
}

void ThreadPoolWork::finished(Job* job) {
    {
        const std::lock_guard lock(m_mutex);
        if (const auto jobs = m_jobs.find(job->owner()); jobs != m_jobs.end()) {
            std::erase(jobs->second, job);
        }
    }
    m_finished.notify_all();
}

void ThreadPoolWork::ownerDestroyed(const QObject* owner) {
    std::unique_lock lock(m_mutex);
    const auto jobs = m_jobs.find(owner);
    if (jobs == m_jobs.end()) {
        return;
    }
    for (Job* job : jobs->second) {
        job->ownerGone();
    }
    // Jobs still queued leave the pool with what they hold; the others are
    // under way or about to start, and finish without running their work.
    std::erase_if(jobs->second, [this](Job* job) {
        if (!m_pool.tryTake(job)) {
            return false;
        }
        delete job;
        return true;
    });
    // Only this thread adds jobs, so the entry stays where it is.
    m_finished.wait(lock, [&] { return jobs->second.empty(); });
    m_jobs.erase(jobs);
}

} // namespace quillet::app
