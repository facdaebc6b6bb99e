// A counting semaphore whose permits are owned objects: a Permit can be
// moved into a task and gives its unit back when destroyed. Closing the
// semaphore makes waiting and later acquires fail.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace quillet::runtime {

namespace detail {
struct SemaphoreState;
}

class Permit {
public:
    Permit() = default;
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

    void release();
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SemaphoreState> state_;
};

class Semaphore {
public:
    explicit Semaphore(std::size_t permits);

    // Waits for a unit; none when the semaphore is closed.
    std::optional<Permit> acquire() const;
    std::optional<Permit> try_acquire() const;

    void close() const;
    std::size_t available() const;

private:
    std::shared_ptr<detail::SemaphoreState> state_;
};

} // namespace quillet::runtime
