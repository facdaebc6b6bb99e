// PoisonMutex<T>: a mutex around a value that remembers when an exception
// unwound while it was held. The value may then be half-updated, so every
// later lock() reports Poisoned instead of handing it out; the flag is never
// cleared. Call sites decide what a poisoned lock means for them (fail,
// answer empty, or skip the work).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace quillet::util {

struct Poisoned {};

template <class T> class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;

        ~Guard() {
            if (owner_ == nullptr) {
                return;
            }
            if (std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
            owner_->mutex_.unlock();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex* owner)
            : owner_(owner), exceptions_(std::uncaught_exceptions()) {}

        PoisonMutex* owner_;
        int exceptions_;
    };

    PoisonMutex() = default;
    template <class... Args>
    explicit PoisonMutex(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit PoisonMutex(T value) : value_(std::move(value)) {}

    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    std::expected<Guard, Poisoned> lock() {
        waiting_.fetch_add(1);
        mutex_.lock();
        if (waiting_.fetch_sub(1) == 1 && yielding_.load() > 0) {
            // The last waiter is in: a thread letting waiters go first may go on.
            const std::lock_guard lock(waiters_mutex_);
            waiters_in_.notify_all();
        }
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(Poisoned{});
        }
        return Guard(this);
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    // Callers blocked in lock() (or about to be) right now. The mutex is not
    // fair: a thread that takes it again at once after unlocking can keep a
    // waiter out for as long as it goes on, unless it lets waiters in first.
    int waiting() const { return waiting_.load(std::memory_order_relaxed); }

    // Sleeps, without the lock, until no caller waits for it any more (each
    // one waiting has taken it) or `at_most` has passed.
    void let_waiters_in(std::chrono::steady_clock::duration at_most) {
        if (waiting_.load() == 0) {
            return;
        }
        std::unique_lock lock(waiters_mutex_);
        yielding_.fetch_add(1);
        waiters_in_.wait_for(lock, at_most, [this] { return waiting_.load() == 0; });
        yielding_.fetch_sub(1);
    }

private:
    std::mutex mutex_;
    T value_{};
    std::atomic<bool> poisoned_{false};
    std::atomic<int> waiting_{0};
    // Threads in let_waiters_in(), woken when the last waiter is in.
    std::atomic<int> yielding_{0};
    std::mutex waiters_mutex_;
    std::condition_variable waiters_in_;
};

} // namespace quillet::util
