// Polling waits with a deadline, for tests of background work.
#pragma once

#include <chrono>
#include <thread>

namespace quillet::ffi::test {

// True as soon as `condition` holds, false when it still does not after `limit`.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace quillet::ffi::test
