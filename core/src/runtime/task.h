// The outcome of a task: its value, or a JoinError saying it never ran to the
// end (dropped at shutdown, rejected after it) or ended with an exception.
// JoinHandle<T> waits for one task's outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quillet::runtime {

struct JoinError {
    enum class Kind { Cancelled, Panicked };
    Kind kind = Kind::Cancelled;
    std::string message; // what the task threw; empty when cancelled

    static JoinError cancelled() { return {Kind::Cancelled, {}}; }
    static JoinError panicked(std::string message) { return {Kind::Panicked, std::move(message)}; }

    bool is_cancelled() const { return kind == Kind::Cancelled; }

    // "task was cancelled" or "task panicked: <message>"
    std::string to_string() const;

    bool operator==(const JoinError&) const = default;
};

template <class T> using Outcome = std::expected<T, JoinError>;

// The text of the exception in flight: what() of a std::exception, a thrown
// string or C string, else "unknown panic".
std::string current_exception_text();

namespace detail {

// Runs f, turning any exception into a panicked outcome.
template <class F> auto run_caught(F&& f) -> Outcome<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            f();
            return {};
        } else {
            return f();
        }
    } catch (...) {
        return std::unexpected(JoinError::panicked(current_exception_text()));
    }
}

template <class T> class JoinState {
public:
    void complete(Outcome<T> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (outcome_) {
                return;
            }
            outcome_.emplace(std::move(outcome));
        }
        cv_.notify_all();
    }

    Outcome<T> take() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return outcome_.has_value(); });
        return std::move(*outcome_);
    }

    template <class Clock, class Duration>
    bool wait_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock lock(mutex_);
        return cv_.wait_until(lock, deadline, [&] { return outcome_.has_value(); });
    }

    bool is_finished() {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Outcome<T>> outcome_;
};

// Owned by the queued job. Completing it hands the outcome to its sink;
// destroying it unfinished (the job was dropped) completes it as cancelled,
// so nobody waits for ever on a task that will never run.
template <class T> class Completer {
public:
    using Sink = std::function<void(Outcome<T>)>;

    explicit Completer(Sink sink) : sink_(std::move(sink)) {}
    Completer(Completer&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Completer(const Completer&) = delete;
    Completer& operator=(const Completer&) = delete;
    Completer& operator=(Completer&&) = delete;
    ~Completer() {
        if (sink_) {
            sink_(std::unexpected(JoinError::cancelled()));
        }
    }

    void complete(Outcome<T> outcome) {
        if (auto sink = std::exchange(sink_, nullptr)) {
            sink(std::move(outcome));
        }
    }

private:
    Sink sink_;
};

} // namespace detail

template <class T> class JoinHandle {
public:
    JoinHandle() = default;
    explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }

    // Waits for the task and takes its outcome; call once.
    Outcome<T> wait() {
        auto state = std::exchange(state_, nullptr);
        if (!state) {
            return std::unexpected(JoinError::cancelled());
        }
        return state->take();
    }

    // True when the task has ended within `timeout`; the outcome is then
    // ready for wait().
    bool wait_for(std::chrono::steady_clock::duration timeout) const {
        return !state_ || state_->wait_until(std::chrono::steady_clock::now() + timeout);
    }

    bool is_finished() const { return !state_ || state_->is_finished(); }

private:
    std::shared_ptr<detail::JoinState<T>> state_;
};

} // namespace quillet::runtime
