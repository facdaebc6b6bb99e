// Cancellation tokens. Clones share one state; cancel() is idempotent and
// reaches every child token made from this one (and their children), never
// the parent. A token can be waited on, or can run a callback when it is
// cancelled, which lets a push-driven task stop without holding a thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillet::runtime {

namespace detail {
struct TokenState;
}

class CancellationToken;

// Keeps an on_cancel callback registered; destroying it unregisters the
// callback (waiting for it when it is running on another thread).
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&& other) noexcept;
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration();

    void reset();

private:
    friend class CancellationToken;
    CancelRegistration(std::shared_ptr<detail::TokenState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}

    std::shared_ptr<detail::TokenState> state_;
    std::uint64_t id_ = 0;
};

class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool is_cancelled() const;

    // A new token that is cancelled with this one (at once, when this one
    // already is) but can also be cancelled on its own.
    CancellationToken child_token() const;

    // Blocks until cancelled.
    void wait() const;
    // Blocks until cancelled or the timeout passed; true when cancelled.
    bool wait_for(std::chrono::steady_clock::duration timeout) const;

    // Runs `callback` once when the token is cancelled: on the cancelling
    // thread, or at once on this thread when it already is.
    [[nodiscard]] CancelRegistration on_cancel(std::function<void()> callback) const;

private:
    explicit CancellationToken(std::shared_ptr<detail::TokenState> state)
        : state_(std::move(state)) {}

    std::shared_ptr<detail::TokenState> state_;
};

} // namespace quillet::runtime
