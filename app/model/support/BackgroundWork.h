// Work that must not hold the interface thread: it runs on a worker thread,
// and what it leads to is applied back on the interface thread. Models take a
// BackgroundWork& so that tests run both halves in turn on their own thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillet::app {

class BackgroundWork {
public:
    using Task = std::function<void()>;

    virtual ~BackgroundWork() = default;

    // Runs `work` on a worker thread, then `done` on the interface thread.
    // `work` must not touch `owner`. None of it outlives `owner`: once the
    // owner is destroyed, work of it not yet started never runs, its `done`
    // never runs, and the owner's destruction waits for work of it under
    // way, so that what `work` holds (a core document, say) is let go before
    // the owner is gone. An owner raises whatever its work checks to stop
    // soon before it goes. Called on the interface thread.
    virtual void run(QObject* owner, Task work, Task done) = 0;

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

    void run(QObject* owner, Task work, Task done) override;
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
