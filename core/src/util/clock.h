// Clocks the core reads through, so that tests can set the time: the system
// clock (whole milliseconds since 1970) and a monotonic clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillet::util {

class Clock {
public:
    using MonotonicPoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Whole milliseconds since 1970; 0 when the clock reads earlier.
    virtual std::int64_t now_ms() const = 0;
    virtual MonotonicPoint monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override;
    MonotonicPoint monotonic() const override { return std::chrono::steady_clock::now(); }
};

// The process's real clock.
const Clock& system_clock();

// A clock that only moves when told to; both readings move together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t now_ms = 0) : now_ms_(now_ms) {}

    std::int64_t now_ms() const override { return now_ms_.load(); }
    MonotonicPoint monotonic() const override {
        return MonotonicPoint(std::chrono::milliseconds(now_ms_.load()));
    }

    void set_ms(std::int64_t ms) { now_ms_.store(ms); }
    void advance(std::chrono::milliseconds by) { now_ms_.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> now_ms_;
};

} // namespace quillet::util
