// Work that must not hold the interface thread: it runs on a worker thread,
// and what it leads to is applied back on the interface thread. Models take a
// BackgroundWork& so that tests run both halves in turn on their own thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace quillet::app {

class BackgroundWork {
public:
    using Task = std::function<void()>;

    virtual ~BackgroundWork() = default;

    // Runs `work` on a worker thread, then `done` on the interface thread
    // unless `owner` is destroyed first. `work` must not touch `owner`.
    // Called on the interface thread.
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
    // Lives on the interface thread: `done` is queued to it, and it checks
    // the owner there, where the owner is destroyed.
    QObject m_receiver;
    QThreadPool m_pool;
};

} // namespace quillet::app
