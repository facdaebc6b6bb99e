// Work that must not hold the interface thread: it runs on a worker thread,
// and what it leads to is applied back on the interface thread. Models take a
// BackgroundWork& so that tests run both halves in turn on their own thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillet::app {

class BackgroundWork {
public:
    // Raised once the work is no longer wanted: its owner is gone, or the
    // owner raised it. Shared by the work and whoever may stop it.
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    // Work sees only the flag and what it captured itself: never its owner,
    // which may be gone while it runs. It checks the flag now and then and
    // ends soon once it is raised.
    using Work = std::function<void(StopFlag stop)>;
    using Task = std::function<void()>;

    virtual ~BackgroundWork() = default;

    // Runs `work` on a worker thread, then `done` on the interface thread,
    // and returns the work's stop flag. None of it outlives `owner`: once
    // the owner is destroyed, the flag is raised, work of it not yet started
    // never runs, its `done` never runs, and the owner's destruction waits
    // for work of it under way, so that what `work` holds (a core document,
    // say) is let go before the owner is gone. Called on the interface thread.
    virtual StopFlag run(QObject* owner, Work work, Task done) = 0;

    // The pool every model of the process shares.
    static BackgroundWork& shared();

protected:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = default;
    BackgroundWork& operator=(const BackgroundWork&) = default;
};

class ThreadPoolWork final : public BackgroundWork {
public:
    ThreadPoolWork();
    ~ThreadPoolWork() override;

    StopFlag run(QObject* owner, Work work, Task done) override;
    // Waits for the work in flight (benchmarks and shutdown).
    bool waitForDone(int msecs = -1) { return m_pool.waitForDone(msecs); }

private:
    class Job;
    // Drops the owner's work not started and waits for the work under way.
    void ownerDestroyed(const QObject* owner);
    void finished(Job* job);

    std::mutex m_mutex;
    std::condition_variable m_finished;
    // The jobs of each owner not finished yet, from its first job until it
    // is destroyed.
    std::unordered_map<const QObject*, std::vector<Job*>> m_jobs;
    // Lives on the interface thread: `done` is queued to it, and it checks
    // the owner there, where the owner is destroyed.
    QObject m_receiver;
    QThreadPool m_pool;
};

} // namespace quillet::app
