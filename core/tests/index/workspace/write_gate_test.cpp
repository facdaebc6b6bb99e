/*
 * Exercises a gate that lets one holder at a time write to a database, taken either by blocking in
 * acquire() or by submitting a job to a runtime. A job receives the gate as a Guard, and the next
 * in line proceeds once that guard is gone. The tests hold the gate on purpose so that later
 * requests queue, then release it and check order, exclusion and hand-over.
 */
#include "index/workspace/write_gate.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::index::workspace {
namespace {

using namespace std::chrono_literals;

runtime::Runtime start_runtime() {
    auto rt = runtime::Runtime::start({.workers = 2});
    EXPECT_TRUE(rt.has_value());
    return std::move(*rt);
}

TEST(WriteGateTest, GatesAreSharedPerDatabase) {
    auto a = WriteGate::for_database("/tmp/quillet-gate-test/a/index.db");
    EXPECT_EQ(a, WriteGate::for_database("/tmp/quillet-gate-test/a/./index.db"));
    EXPECT_NE(a, WriteGate::for_database("/tmp/quillet-gate-test/b/index.db"));
}

TEST(WriteGateTest, HoldersRunOneAtATimeInArrivalOrder) {
    auto rt = start_runtime();
    auto gate = std::make_shared<WriteGate>();
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::latch first_started(1);
    std::latch release_first(1);
    std::latch all_done(3);

    auto record = [&](int n) {
        // The increment yields 2 if a second holder enters before the first leaves, which sets the
        // flag.
        if (++inside > 1) {
            overlapped = true;
        }
        {
            std::lock_guard lock(mutex);
            order.push_back(n);
        }
        // Lingering here widens the window in which an overlap would show.
        std::this_thread::sleep_for(2ms);
        --inside;
    };
    gate->submit(rt.handle(), [&](WriteGate::Guard) {
        record(1);
        first_started.count_down();
        // Job 1 keeps its guard while it waits, so job 2 and the thread must queue.
        release_first.wait();
        all_done.count_down();
    });
    first_started.wait();
    gate->submit(rt.handle(), [&](WriteGate::Guard) {
        record(2);
        all_done.count_down();
    });
    std::thread blocked([&] {
        auto guard = gate->acquire(); // queued behind job 2
        record(3);
        all_done.count_down();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gate->is_busy());
    release_first.count_down();
    all_done.wait();
    // The count drops before the third guard is destroyed, so only the join makes the final
    // is_busy() check reliable.
    blocked.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(gate->is_busy());
}

TEST(WriteGateTest, AJobTheRuntimeDropsPassesTheGateOn) {
    auto live = start_runtime();
    auto dead = start_runtime();
    dead.shutdown_timeout(2s);
    auto gate = std::make_shared<WriteGate>();
    std::atomic<bool> dead_ran{false};
    std::atomic<bool> live_ran{false};
    {
        // Holding the gate queues both jobs, dead one first, until this scope ends.
        auto held = gate->acquire();
        gate->submit(dead.handle(), [&](WriteGate::Guard) { dead_ran = true; });
        gate->submit(live.handle(), [&](WriteGate::Guard) { live_ran = true; });
    }
    auto after = gate->acquire(); // waits for the live job
    EXPECT_TRUE(live_ran.load());
    EXPECT_FALSE(dead_ran.load());

    // Submitting straight to a shut-down runtime leaves the gate free.
    after.release();
    gate->submit(dead.handle(), [&](WriteGate::Guard) { dead_ran = true; });
    EXPECT_FALSE(gate->is_busy());
    EXPECT_FALSE(dead_ran.load());
}

} // namespace
} // namespace quillet::index::workspace
