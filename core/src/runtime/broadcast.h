// A broadcast channel: every receiver sees every value, sending never waits.
// The channel keeps the newest `capacity` values in a ring; a receiver that
// fell further behind is told by how many values it lagged and goes on with
// the oldest value still held.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quillet::runtime {

struct Lagged {
    std::uint64_t missed = 0;
    bool operator==(const Lagged&) const = default;
};
struct BroadcastEmpty {
    bool operator==(const BroadcastEmpty&) const = default;
};
struct BroadcastClosed {
    bool operator==(const BroadcastClosed&) const = default;
};

// What a receiver gets: a value, a lag notice, nothing yet, or the end.
template <class T> using BroadcastResult = std::variant<T, Lagged, BroadcastEmpty, BroadcastClosed>;

namespace detail {

struct BroadcastCursor {
    std::uint64_t next = 0;
    std::shared_ptr<std::function<void()>> notify;
};

template <class T> struct BroadcastState {
    explicit BroadcastState(std::size_t capacity) : ring(std::max<std::size_t>(1, capacity)) {}

    std::mutex mutex;
    std::condition_variable readable;
    std::vector<std::optional<T>> ring;
    std::uint64_t written = 0; // sequence number of the next value
    std::size_t senders = 1;
    std::vector<std::shared_ptr<BroadcastCursor>> receivers;

    std::uint64_t oldest() const { return written > ring.size() ? written - ring.size() : 0; }

    std::vector<std::shared_ptr<std::function<void()>>> notifies() const {
        std::vector<std::shared_ptr<std::function<void()>>> out;
        for (const auto& receiver : receivers) {
            if (receiver->notify) {
                out.push_back(receiver->notify);
            }
        }
        return out;
    }
};

} // namespace detail

template <class T> class BroadcastReceiver;

template <class T> class BroadcastSender {
public:
    BroadcastSender() = default;
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state)
        : state_(std::move(state)) {}
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { reset(); }

    void reset() {
        auto state = std::move(state_);
        if (!state) {
            return;
        }
        std::vector<std::shared_ptr<std::function<void()>>> notifies;
        {
            std::lock_guard lock(state->mutex);
            if (--state->senders != 0) {
                return;
            }
            notifies = state->notifies();
        }
        state->readable.notify_all();
        for (auto& notify : notifies) {
            (*notify)();
        }
    }

    // Stores the value for every receiver, overwriting the oldest when the
    // ring is full. Returns the number of receivers, 0 when there is none
    // (the value is then dropped).
    std::size_t send(T value) const {
        if (!state_) {
            return 0;
        }
        std::vector<std::shared_ptr<std::function<void()>>> notifies;
        std::size_t receivers = 0;
        {
            std::lock_guard lock(state_->mutex);
            receivers = state_->receivers.size();
            if (receivers == 0) {
                return 0;
            }
            state_->ring[state_->written % state_->ring.size()] = std::move(value);
            ++state_->written;
            notifies = state_->notifies();
        }
        state_->readable.notify_all();
        for (auto& notify : notifies) {
            (*notify)();
        }
        return receivers;
    }

    // A new receiver that sees the values sent from now on.
    BroadcastReceiver<T> subscribe() const;

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T> class BroadcastReceiver {
public:
    BroadcastReceiver() = default;
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state,
                      std::shared_ptr<detail::BroadcastCursor> cursor)
        : state_(std::move(state)), cursor_(std::move(cursor)) {}
    BroadcastReceiver(BroadcastReceiver&&) noexcept = default;
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
            cursor_ = std::move(other.cursor_);
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { reset(); }

    void reset() {
        auto state = std::move(state_);
        auto cursor = std::move(cursor_);
        if (!state) {
            return;
        }
        std::lock_guard lock(state->mutex);
        std::erase(state->receivers, cursor);
    }

    BroadcastResult<T> try_recv() {
        if (!state_) {
            return BroadcastClosed{};
        }
        std::lock_guard lock(state_->mutex);
        return next_locked();
    }

    // Waits for a value, a lag notice or the end.
    BroadcastResult<T> recv() {
        if (!state_) {
            return BroadcastClosed{};
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(
            lock, [&] { return cursor_->next != state_->written || state_->senders == 0; });
        return next_locked();
    }

    // Called after every value sent and when the last sender leaves, on the
    // sending thread, outside the channel's lock.
    void set_notify(std::function<void()> notify) {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        cursor_->notify =
            notify ? std::make_shared<std::function<void()>>(std::move(notify)) : nullptr;
    }

private:
    BroadcastResult<T> next_locked() {
        std::uint64_t oldest = state_->oldest();
        if (cursor_->next < oldest) {
            Lagged lagged{oldest - cursor_->next};
            cursor_->next = oldest;
            return lagged;
        }
        if (cursor_->next == state_->written) {
            if (state_->senders == 0) {
                return BroadcastClosed{};
            }
            return BroadcastEmpty{};
        }
        T value = *state_->ring[cursor_->next % state_->ring.size()];
        ++cursor_->next;
        return value;
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::shared_ptr<detail::BroadcastCursor> cursor_;
};

template <class T> BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
    if (!state_) {
        return {};
    }
    auto cursor = std::make_shared<detail::BroadcastCursor>();
    std::lock_guard lock(state_->mutex);
    cursor->next = state_->written;
    state_->receivers.push_back(cursor);
    return BroadcastReceiver<T>(state_, cursor);
}

// A broadcast channel keeping `capacity` values (at least 1), with one receiver.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
    auto cursor = std::make_shared<detail::BroadcastCursor>();
    state->receivers.push_back(cursor);
    return {BroadcastSender<T>(state), BroadcastReceiver<T>(state, cursor)};
}

} // namespace quillet::runtime
