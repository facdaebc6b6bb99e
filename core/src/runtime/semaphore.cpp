/*
 * Keeps the count of free units under a mutex and parks acquirers on a condition variable until a
 * unit comes back or the semaphore is closed. Each permit co-owns the state, so it can give its
 * unit back even after the Semaphore is gone.
 */
#include "runtime/semaphore.h"

#include <condition_variable>
#include <mutex>

namespace quillet::runtime {

namespace detail {

struct SemaphoreState {
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t available = 0;
    bool closed = false;
};

} // namespace detail

Permit& Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        // The unit already held goes back first; overwriting the pointer alone would lose it.
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

Permit::~Permit() {
    release();
}

void Permit::release() {
    // Emptying the member makes a second release, or the destructor after one, do nothing, so a
    // unit is returned once.
    auto state = std::move(state_);
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        ++state->available;
    }
    state->freed.notify_one();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
    state_->available = permits;
}

std::optional<Permit> Semaphore::acquire() const {
    std::unique_lock lock(state_->mutex);
    state_->freed.wait(lock, [&] { return state_->closed || state_->available > 0; });
    // Closing wins over free units.
    if (state_->closed) {
        return std::nullopt;
    }
    --state_->available;
    return Permit(state_);
}

std::optional<Permit> Semaphore::try_acquire() const {
    std::lock_guard lock(state_->mutex);
    if (state_->closed || state_->available == 0) {
        return std::nullopt;
    }
    --state_->available;
    return Permit(state_);
}

void Semaphore::close() const {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->freed.notify_all();
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(state_->mutex);
    return state_->available;
}

} // namespace quillet::runtime
