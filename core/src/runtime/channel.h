// Multi-producer, single-consumer channels.
//
// channel<T>(capacity) gives a bounded channel: try_send never waits and
// reports Full or Closed; send waits for room (call it only from a blocking
// thread) and fails once the receiver is gone. The receiver sees the channel
// closed when every sender is gone and the queue is drained. A notify
// callback on the receiver lets a push-driven task wake up for each value
// instead of holding a thread while it waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillet::runtime {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

enum class SendError { Full, Closed };
enum class RecvError { Empty, Closed };

namespace detail {

template <class T> struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable readable; // a value arrived or the last sender left
    std::condition_variable writable; // room appeared or the receiver left
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::shared_ptr<std::function<void()>> notify;

    std::shared_ptr<std::function<void()>> notify_locked() const { return notify; }
};

} // namespace detail

template <class T> class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Releases this sender; the last one closes the channel.
    void reset() {
        auto state = std::move(state_);
        if (!state) {
            return;
        }
        std::shared_ptr<std::function<void()>> notify;
        {
            std::lock_guard lock(state->mutex);
            if (--state->senders != 0) {
                return;
            }
            notify = state->notify_locked();
        }
        state->readable.notify_all();
        if (notify) {
            (*notify)();
        }
    }

    // Places the value only if there is room now.
    std::expected<void, SendError> try_send(T value) const {
        if (!state_) {
            return std::unexpected(SendError::Closed);
        }
        std::shared_ptr<std::function<void()>> notify;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return std::unexpected(SendError::Closed);
            }
            if (state_->queue.size() >= state_->capacity) {
                return std::unexpected(SendError::Full);
            }
            state_->queue.push_back(std::move(value));
            notify = state_->notify_locked();
        }
        state_->readable.notify_one();
        if (notify) {
            (*notify)();
        }
        return {};
    }

    // Waits for room, then places the value; fails (dropping the value) when
    // the receiver is gone.
    std::expected<void, SendError> send(T value) const {
        if (!state_) {
            return std::unexpected(SendError::Closed);
        }
        std::shared_ptr<std::function<void()>> notify;
        {
            std::unique_lock lock(state_->mutex);
            state_->writable.wait(lock, [&] {
                return !state_->receiver_alive || state_->queue.size() < state_->capacity;
            });
            if (!state_->receiver_alive) {
                return std::unexpected(SendError::Closed);
            }
            state_->queue.push_back(std::move(value));
            notify = state_->notify_locked();
        }
        state_->readable.notify_one();
        if (notify) {
            (*notify)();
        }
        return {};
    }

    // True when the receiver is gone.
    bool is_closed() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Drops the receiving end: queued values are discarded, waiting senders
    // wake up and fail, later sends fail.
    void reset() {
        auto state = std::move(state_);
        if (!state) {
            return;
        }
        std::deque<T> dropped;
        {
            std::lock_guard lock(state->mutex);
            state->receiver_alive = false;
            state->notify.reset();
            dropped.swap(state->queue);
        }
        state->writable.notify_all();
    }

    // The next value; none once the channel is closed and empty.
    std::optional<T> recv() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked(lock);
    }

    // As recv, but gives up at the deadline with RecvError::Empty.
    template <class Clock, class Duration>
    std::expected<T, RecvError>
    recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        if (!state_) {
            return std::unexpected(RecvError::Closed);
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_until(lock, deadline,
                                    [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
        }
        auto value = pop_locked(lock);
        return std::move(*value);
    }

    std::expected<T, RecvError> try_recv() {
        if (!state_) {
            return std::unexpected(RecvError::Closed);
        }
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
        }
        auto value = pop_locked(lock);
        return std::move(*value);
    }

    // Called after every value placed and when the last sender leaves, on
    // the sending thread, outside the channel's lock. Replaces an earlier one.
    void set_notify(std::function<void()> notify) {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->notify =
            notify ? std::make_shared<std::function<void()>>(std::move(notify)) : nullptr;
    }

    std::size_t len() const {
        if (!state_) {
            return 0;
        }
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    std::optional<T> pop_locked(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A bounded channel; `capacity` at least 1 (0 is taken as 1), or kUnbounded.
template <class T> std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace quillet::runtime
