/*
 * Checks two ways to work under a poisonable lock without returning an error. locked_or_skip
 * leaves the work out once the lock is poisoned, and locked_or returns a given fallback instead. A
 * fault in the work itself is not swallowed but reaches the caller.
 */
#include "ffi/locking.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace quillet::ffi {
namespace {

using Guarded = util::PoisonMutex<std::vector<int>>;

// Leaves the 99 in the vector, so the data really is half-updated when later calls ask for it.
void poison_by_fault(Guarded& mutex) {
    EXPECT_THROW(locked_or_skip(mutex,
                                [](std::vector<int>& values) {
                                    values.push_back(99);
                                    throw std::runtime_error("fault mid-update");
                                }),
                 std::runtime_error);
}

TEST(LockingTest, HealthyLockRunsTheWork) {
    Guarded mutex(std::vector<int>{1});
    locked_or_skip(mutex, [](std::vector<int>& v) { v.push_back(2); });
    // The fallback 0 differs from the true size 2, so a skipped read would show.
    EXPECT_EQ(locked_or(mutex, std::size_t{0}, [](std::vector<int>& v) { return v.size(); }), 2u);
}

TEST(LockingTest, FaultPoisonsForGoodAndEachCallSiteDegrades) {
    Guarded mutex(std::vector<int>{1});
    poison_by_fault(mutex);
    EXPECT_TRUE(mutex.is_poisoned());
    for (int round = 0; round < 2; ++round) { // the mark is never cleared
        bool ran = false;
        locked_or_skip(mutex, [&](std::vector<int>&) { ran = true; });
        EXPECT_FALSE(ran);
        auto seen = locked_or(mutex, std::vector<int>{}, [](std::vector<int>& v) { return v; });
        EXPECT_TRUE(seen.empty()); // the half-updated {1, 99} is never handed out
    }
}

} // namespace
} // namespace quillet::ffi
