/*
 * Runs jobs on two thread pools under one scheduler: a fixed pool of workers and an elastic one
 * for blocking jobs. A submitted job passes from Handle through Scheduler to a Pool's queue, where
 * a thread takes the oldest job and runs it outside the lock. Each thread holds a shared pointer
 * to the scheduler, so the pools outlive their threads. Shutdown closes both pools, drops queued
 * jobs, waits up to a limit for running ones and detaches the threads still busy.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quillet::runtime {

namespace {
// Set by Pool::run while a pool thread works; non-null marks the thread as belonging to a runtime.
thread_local const void* tl_scheduler = nullptr;
} // namespace

std::string JoinError::to_string() const {
    if (kind == Kind::Cancelled) {
        return "task was cancelled";
    }
    return "task panicked: " + message;
}

// Call this only while an exception is being handled: the bare throw rethrows it to find its type,
// and with none active it would terminate the process.
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s != nullptr ? s : "unknown panic";
    } catch (...) {
        return "unknown panic";
    }
}

// The affinity mask comes first because it reflects limits on this process: pinned to 2 of 16
// processors, it gives 2. If the mask can't be read, the online count is used; 0 means neither is
// known.
std::size_t available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 0;
}

bool is_runtime_thread() {
    return tl_scheduler != nullptr;
}

namespace detail {

// One pool of threads over one queue. Fixed pools keep `min` threads for
// their whole life; elastic pools start threads as jobs queue up, up to
// `max`, and let a thread go after it idled for `keep_alive`.
class Pool {
public:
    Pool(std::size_t min, std::size_t max, std::chrono::milliseconds keep_alive)
        : min_(min), max_(std::max(min, max)), keep_alive_(keep_alive) {}

    // The last reference to the scheduler may be released by a pool thread, which can't join
    // itself, and destroying a joinable std::thread terminates the process, so leftovers are
    // detached.
    ~Pool() {
        for (auto& [id, thread] : threads_) {
            if (thread.joinable()) {
                thread.detach();
            }
        }
    }

    // Starts the fixed threads; on failure the error text.
    std::optional<std::string> start(const std::shared_ptr<Scheduler>& owner,
                                     const std::string& name) {
        // New threads block on this mutex early in run, so they find name_ already set.
        std::unique_lock lock(mutex_);
        name_ = name;
        while (threads_.size() < min_) {
            if (auto error = start_thread(lock, owner)) {
                return error;
            }
        }
        return std::nullopt;
    }

    // Moves from job only when accepting it; once the pool is closed, the caller still owns the
    // job.
    bool submit(Job& job, const std::shared_ptr<Scheduler>& owner) {
        std::vector<std::thread> exited;
        bool accepted = false;
        std::deque<Job> stranded;
        {
            std::unique_lock lock(mutex_);
            if (!closed_) {
                accepted = true;
                queue_.push_back(std::move(job));
                take_exited(exited);
                // Queued jobs are weighed against idle threads: with 1 idle, a first job starts no
                // thread, while a second arriving before that thread wakes gives 2 > 1 and starts
                // another. A fully started fixed pool has live_ equal to max_ and does not grow.
                if (queue_.size() > idle_ && live_ < max_) {
                    if (start_thread(lock, owner) && live_ == 0) {
                        // No thread exists and none can be started: nothing
                        // would ever run these jobs.
                        stranded.swap(queue_);
                    }
                }
            }
        }
        cv_.notify_one();
        // Threads that timed out earlier are joined here, outside the lock, so an elastic pool
        // does not pile up finished thread objects.
        for (auto& thread : exited) {
            thread.join();
        }
        return accepted; // `stranded` is destroyed here: its jobs complete as cancelled
    }

    // Rejects new jobs and hands back the queued ones for the caller to drop
    // outside the lock (their destructors may spawn again).
    std::deque<Job> close() {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(queue_);
        }
        cv_.notify_all();
        return dropped;
    }

    // When shutdown runs on one of this pool's threads, that thread stays live until shutdown
    // returns, so one live thread is allowed instead of waiting out the whole deadline.
    template <class Deadline> void wait_threads(const Deadline& deadline, bool self_inside) {
        std::unique_lock lock(mutex_);
        std::size_t allowed = self_inside ? 1 : 0;
        done_cv_.wait_until(lock, deadline, [&] { return live_ <= allowed; });
    }

    // Joins the threads that have ended and lets the others go.
    void release_threads() {
        std::vector<std::thread> exited;
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            take_exited(exited);
            for (auto& [id, thread] : threads_) {
                running.push_back(std::move(thread));
            }
            threads_.clear();
        }
        for (auto& thread : exited) {
            thread.join();
        }
        for (auto& thread : running) {
            thread.detach();
        }
    }

    bool owns_current_thread() {
        std::lock_guard lock(mutex_);
        auto self = std::this_thread::get_id();
        return std::any_of(threads_.begin(), threads_.end(),
                           [&](const auto& entry) { return entry.second.get_id() == self; });
    }

    std::size_t live() {
        std::lock_guard lock(mutex_);
        return live_;
    }

private:
    // The unnamed lock parameter shows that the caller holds mutex_. This is why live_ can be
    // raised after the thread is created: the new thread can't reach its own --live_ before the
    // lock is released.
    std::optional<std::string> start_thread(std::unique_lock<std::mutex>&,
                                            const std::shared_ptr<Scheduler>& owner) {
        std::uint64_t id = next_id_++;
        try {
            threads_.emplace(id, std::thread([this, owner, id] { run(owner, id); }));
        } catch (const std::system_error& e) {
            return std::string(e.what());
        }
        ++live_;
        return std::nullopt;
    }

    void take_exited(std::vector<std::thread>& out) {
        for (auto id : exited_) {
            auto it = threads_.find(id);
            if (it != threads_.end()) {
                out.push_back(std::move(it->second));
                threads_.erase(it);
            }
        }
        exited_.clear();
    }

    void run(std::shared_ptr<Scheduler> owner, std::uint64_t id) {
        tl_scheduler = owner.get();
        {
            std::string name;
            {
                std::lock_guard lock(mutex_);
                // Linux limits a thread name to 16 bytes including the terminating null and
                // rejects longer ones, so a 20-character name keeps its first 15.
                name = name_.substr(0, 15);
            }
            pthread_setname_np(pthread_self(), name.c_str());
        }
        std::unique_lock lock(mutex_);
        for (;;) {
            if (closed_) {
                break;
            }
            if (!queue_.empty()) {
                Job job = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                // Runs unlocked so that the job may submit more work. An exception leaving it
                // would terminate the process, so jobs must catch their own.
                job();
                job = nullptr; // captures go before the lock is retaken
                lock.lock();
                continue;
            }
            ++idle_;
            bool woken = true;
            auto ready = [&] { return closed_ || !queue_.empty(); };
            // Only an elastic pool times out. woken is false when keep_alive_ passed with no job
            // and no close; the thread then leaves if more than min_ are live.
            if (max_ > min_) {
                woken = cv_.wait_for(lock, keep_alive_, ready);
            } else {
                cv_.wait(lock, ready);
            }
            --idle_;
            if (!woken && live_ > min_) {
                break;
            }
        }
        // Count and exit list change under one lock, so once wait_threads sees the lower count,
        // release_threads finds this id in exited_ and can join the thread.
        --live_;
        exited_.push_back(id);
        done_cv_.notify_all();
        lock.unlock();
        tl_scheduler = nullptr;
    }

    const std::size_t min_;
    const std::size_t max_;
    const std::chrono::milliseconds keep_alive_;

    std::mutex mutex_;
    std::condition_variable cv_;      // jobs queued or pool closed
    std::condition_variable done_cv_; // a thread ended
    std::string name_;
    std::deque<Job> queue_;
    std::unordered_map<std::uint64_t, std::thread> threads_;
    std::vector<std::uint64_t> exited_;
    std::uint64_t next_id_ = 0;
    std::size_t live_ = 0;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    explicit Scheduler(const RuntimeOptions& options, std::size_t workers)
        : workers_(workers), worker_pool_(workers, workers, std::chrono::milliseconds(0)),
          blocking_pool_(0, std::max<std::size_t>(1, options.max_blocking_threads),
                         options.blocking_keep_alive),
          name_(options.thread_name) {}

    // shared_from_this needs an owning shared_ptr, so the threads can't be started in the
    // constructor.
    std::optional<std::string> start() { return worker_pool_.start(shared_from_this(), name_); }

    void prepare_blocking() { blocking_pool_.start(shared_from_this(), name_); }

    bool submit(PoolKind kind, Job& job) {
        // A quick refusal; a job that passes this test during a shutdown is settled by the pool's
        // own closed_ under its mutex.
        if (closed_.load(std::memory_order_acquire)) {
            return false;
        }
        auto self = shared_from_this();
        return (kind == PoolKind::Worker ? worker_pool_ : blocking_pool_).submit(job, self);
    }

    bool is_closed() const { return closed_.load(std::memory_order_acquire); }
    std::size_t workers() const { return workers_; }

    void shutdown(std::chrono::milliseconds limit) {
        // A second caller waits here until the first has finished, then returns at once.
        std::lock_guard guard(shutdown_mutex_);
        if (shut_down_) {
            return;
        }
        shut_down_ = true;
        closed_.store(true, std::memory_order_release);
        // One deadline covers both pools: with a limit of 2000 ms, workers that take 1500 leave
        // 500 for the blocking pool.
        auto deadline = std::chrono::steady_clock::now() + limit;
        {
            // Dropping the queued jobs completes their handles as cancelled
            // and releases what they captured.
            auto dropped_workers = worker_pool_.close();
            auto dropped_blocking = blocking_pool_.close();
        }
        bool self_worker = worker_pool_.owns_current_thread();
        bool self_blocking = blocking_pool_.owns_current_thread();
        worker_pool_.wait_threads(deadline, self_worker);
        blocking_pool_.wait_threads(deadline, self_blocking);
        worker_pool_.release_threads();
        blocking_pool_.release_threads();
    }

private:
    const std::size_t workers_;
    Pool worker_pool_;
    Pool blocking_pool_;
    const std::string name_;
    std::atomic<bool> closed_{false};
    std::mutex shutdown_mutex_;
    bool shut_down_ = false;
};

} // namespace detail

// The job is taken by value, so a refused one is destroyed with its captures.
bool Handle::submit(detail::PoolKind kind, Job job) const {
    if (!sched_) {
        return false;
    }
    return sched_->submit(kind, job);
}

bool Handle::is_shut_down() const {
    return !sched_ || sched_->is_closed();
}

std::size_t Handle::worker_threads() const {
    return sched_ ? sched_->workers() : 0;
}

std::expected<Runtime, RuntimeError> Runtime::start(RuntimeOptions options) {
    std::size_t workers =
        options.workers == 0 ? worker_count(available_processors()) : options.workers;
    auto sched = std::make_shared<detail::Scheduler>(options, workers);
    sched->prepare_blocking();
    if (auto error = sched->start()) {
        // Threads already started hold the scheduler and would wait for jobs indefinitely, so a
        // partial start must be shut down to free it.
        sched->shutdown(std::chrono::milliseconds(2000));
        return std::unexpected(RuntimeError{*error});
    }
    return Runtime(std::move(sched));
}

Runtime& Runtime::operator=(Runtime&& other) noexcept {
    if (this != &other) {
        if (sched_) {
            sched_->shutdown(std::chrono::milliseconds(2000));
        }
        sched_ = std::move(other.sched_);
    }
    return *this;
}

// Waits up to 2000 ms for running jobs; after an earlier shutdown_timeout it returns at once,
// since a scheduler shuts down only once.
Runtime::~Runtime() {
    if (sched_) {
        sched_->shutdown(std::chrono::milliseconds(2000));
    }
}

std::size_t Runtime::worker_threads() const {
    return sched_ ? sched_->workers() : 0;
}

void Runtime::shutdown_timeout(std::chrono::milliseconds limit) {
    if (sched_) {
        sched_->shutdown(limit);
    }
}

} // namespace quillet::runtime
