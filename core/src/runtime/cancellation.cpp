/*
 * Tokens share one state: a flag, callbacks and weak links to child states. The first cancel sets
 * the flag, wakes waiters, runs the callbacks one by one and then cancels the children.
 * Registering a callback or child tests the flag under the mutex that cancel takes after setting
 * it, so a newcomer either lands in cancel's snapshot or sees the flag and is handled at once.
 */
#include "runtime/cancellation.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::runtime {

namespace detail {

struct TokenState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed; // cancelled, or a callback finished
    std::vector<std::weak_ptr<TokenState>> children;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // Ids start at 1 because a running_id of 0 means that no callback is running.
    std::uint64_t next_id = 1;
    std::uint64_t running_id = 0;
    std::thread::id running_thread;

    void cancel() {
        if (cancelled.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        std::vector<std::weak_ptr<TokenState>> kids;
        std::vector<std::uint64_t> ids;
        {
            // Locking after the flag is set also prevents lost wakeups: a waiter that read false
            // is already asleep when notify_all comes.
            std::lock_guard lock(mutex);
            kids.swap(children);
            for (const auto& [id, callback] : callbacks) {
                ids.push_back(id);
            }
        }
        changed.notify_all();
        // Each id is looked up again because an earlier callback or another thread may have
        // unregistered it. The map sorts by id, so callbacks run in registration order.
        for (auto id : ids) {
            std::function<void()> callback;
            {
                std::lock_guard lock(mutex);
                auto it = callbacks.find(id);
                if (it == callbacks.end()) {
                    continue; // unregistered meanwhile
                }
                callback = std::move(it->second);
                callbacks.erase(it);
                running_id = id;
                running_thread = std::this_thread::get_id();
            }
            callback();
            {
                std::lock_guard lock(mutex);
                running_id = 0;
            }
            changed.notify_all();
        }
        for (auto& weak : kids) {
            if (auto kid = weak.lock()) {
                kid->cancel();
            }
        }
    }

    // Erases a callback that has not started, or waits for one running on another thread. A
    // callback that drops its own registration skips the wait: running_id is cleared only after it
    // returns, so the thread would block itself.
    void unregister(std::uint64_t id) {
        std::unique_lock lock(mutex);
        callbacks.erase(id);
        if (running_thread != std::this_thread::get_id()) {
            changed.wait(lock, [&] { return running_id != id; });
        }
    }
};

} // namespace detail

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

CancelRegistration::~CancelRegistration() {
    reset();
}

void CancelRegistration::reset() {
    // Moving state_ out first makes a second reset do nothing.
    if (auto state = std::move(state_)) {
        state->unregister(id_);
    }
}

CancellationToken::CancellationToken() : state_(std::make_shared<detail::TokenState>()) {}

void CancellationToken::cancel() const {
    state_->cancel();
}

bool CancellationToken::is_cancelled() const {
    return state_->cancelled.load(std::memory_order_acquire);
}

CancellationToken CancellationToken::child_token() const {
    auto child = std::make_shared<detail::TokenState>();
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load(std::memory_order_acquire)) {
            // Dropped children leave expired pointers; pruning them keeps a long-lived parent's
            // list from growing.
            std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
            state_->children.push_back(child);
            return CancellationToken(std::move(child));
        }
    }
    child->cancelled.store(true, std::memory_order_release);
    return CancellationToken(std::move(child));
}

void CancellationToken::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return is_cancelled(); });
}

bool CancellationToken::wait_for(std::chrono::steady_clock::duration timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return is_cancelled(); });
}

CancelRegistration CancellationToken::on_cancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!is_cancelled()) {
            auto id = state_->next_id++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancelRegistration(state_, id);
        }
    }
    // Runs after the lock is released, since the callback may use this token and the mutex is not
    // recursive.
    callback();
    return {};
}

} // namespace quillet::runtime
