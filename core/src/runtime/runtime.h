// The core's task runtime: a fixed pool of worker threads for short jobs that
// never wait, and an elastic pool for blocking work (file and database I/O,
// and jobs that wait for other jobs). All threads are named "quillet-core".
//
// Runtime owns the threads; Handle is a cheap, copyable way to spawn onto
// them that never keeps the threads alive. Shutting down (or destroying the
// Runtime) drops every queued job, whose JoinHandle then reports Cancelled,
// and waits a bounded time for the jobs still running; later spawns are
// rejected the same way.
//
// Rule that keeps the pools from starving themselves: a job on a worker
// thread never blocks waiting for another job. Anything that waits goes to
// the blocking pool, which grows on demand up to its cap.
#pragma once

#include "runtime/task.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quillet::runtime {

inline constexpr std::size_t kMaxWorkers = 8;
inline constexpr const char* kThreadName = "quillet-core";

// The processors this process may run on (its affinity mask), falling back
// to the online count; 0 when neither can be read.
std::size_t available_processors();

// Worker threads for a processor count: at least 1, at most 8.
constexpr std::size_t worker_count(std::size_t processors) {
    return processors < 1 ? 1 : (processors > kMaxWorkers ? kMaxWorkers : processors);
}

// True on any thread owned by any runtime.
bool is_runtime_thread();

struct RuntimeError {
    std::string message;
    bool operator==(const RuntimeError&) const = default;
};

struct RuntimeOptions {
    std::size_t workers = 0; // 0: worker_count(available_processors())
    std::size_t max_blocking_threads = 512;
    std::chrono::milliseconds blocking_keep_alive{10'000};
    std::string thread_name = kThreadName;
};

using Job = std::move_only_function<void()>;

namespace detail {
class Scheduler;
enum class PoolKind { Worker, Blocking };
} // namespace detail

class Handle {
public:
    Handle() = default;

    // Runs f on a worker thread. f must not block on other jobs.
    template <class F> auto spawn(F f) const -> JoinHandle<std::invoke_result_t<F&>> {
        return spawn_on(detail::PoolKind::Worker, std::move(f));
    }

    // Runs f on a thread of the blocking pool.
    template <class F> auto spawn_blocking(F f) const -> JoinHandle<std::invoke_result_t<F&>> {
        return spawn_on(detail::PoolKind::Blocking, std::move(f));
    }

    // Queues a job without a join handle. Returns false (and destroys the
    // job) when the runtime is shut down.
    bool submit(detail::PoolKind kind, Job job) const;

    bool is_shut_down() const;
    std::size_t worker_threads() const;
    explicit operator bool() const { return sched_ != nullptr; }

private:
    friend class Runtime;
    explicit Handle(std::shared_ptr<detail::Scheduler> sched) : sched_(std::move(sched)) {}

    template <class F>
    auto spawn_on(detail::PoolKind kind, F f) const -> JoinHandle<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto state = std::make_shared<detail::JoinState<R>>();
        detail::Completer<R> done(
            [state](Outcome<R> outcome) { state->complete(std::move(outcome)); });
        // The closure's captures are released before the outcome is
        // published, so whoever joins sees every resource of the task gone
        // (a channel sender it held is closed, for example).
        submit(kind, [fn = std::optional<F>(std::move(f)), done = std::move(done)]() mutable {
            auto outcome = detail::run_caught(*fn);
            fn.reset();
            done.complete(std::move(outcome));
        });
        return JoinHandle<R>(std::move(state));
    }

    std::shared_ptr<detail::Scheduler> sched_;
};

class Runtime {
public:
    // Starts the worker threads (the blocking pool starts empty). Fails when
    // the system refuses a thread, with its error text; nothing is left running.
    static std::expected<Runtime, RuntimeError> start(RuntimeOptions options = {});

    Runtime(Runtime&&) noexcept = default;
    Runtime& operator=(Runtime&&) noexcept;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Shuts down with a 2 s limit.
    ~Runtime();

    Handle handle() const { return Handle(sched_); }
    std::size_t worker_threads() const;

    // Rejects new jobs, drops the queued ones (Cancelled), and waits at most
    // `limit` for running jobs to end. Threads still busy after that are left
    // to finish on their own; they only hold state they co-own. Idempotent;
    // callable from any thread, one of the runtime's own included (that
    // thread is then not waited for).
    void shutdown_timeout(std::chrono::milliseconds limit);

private:
    explicit Runtime(std::shared_ptr<detail::Scheduler> sched) : sched_(std::move(sched)) {}
    std::shared_ptr<detail::Scheduler> sched_;
};

inline constexpr const char* kBlockOnRefused =
    "cannot block on the task runtime from one of its own threads";

// Runs f to completion on the calling thread, which must not be a runtime
// thread: there, waiting for the runtime's own jobs could deadlock it, so the
// call is refused as a panicked outcome. An exception from f is a panicked
// outcome too.
template <class F> auto block_on(F&& f) -> Outcome<std::invoke_result_t<F&>> {
    if (is_runtime_thread()) {
        return std::unexpected(JoinError::panicked(kBlockOnRefused));
    }
    return detail::run_caught(f);
}

} // namespace quillet::runtime
