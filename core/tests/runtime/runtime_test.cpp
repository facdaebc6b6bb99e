/*
 * Exercises the runtime's thread pools, channels, broadcast, cancellation tokens, semaphore, join
 * sets and serial task with real threads rather than fakes. Tests that need a pool start their own
 * Runtime and spawn through its handle, then read results from join handles or a JoinSet. Timing
 * is steered by two helpers: a Gate holds jobs at a known point, and `eventually` polls until
 * other threads have caught up. Jobs often capture the test's locals by reference, so a test has
 * to open its gates and wait for those jobs before it returns. Thread counts come from /proc,
 * which ties those checks to Linux.
 */
#include "runtime/broadcast.h"
#include "runtime/cancellation.h"
#include "runtime/channel.h"
#include "runtime/join_set.h"
#include "runtime/runtime.h"
#include "runtime/semaphore.h"
#include "runtime/serial_task.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillet::runtime {
namespace {

using namespace std::chrono_literals;

Runtime start(RuntimeOptions options = {}) {
    auto rt = Runtime::start(std::move(options));
    EXPECT_TRUE(rt.has_value());
    return std::move(*rt);
}

// `getline` drops the newline that the kernel puts after a thread's name. A thread that exits
// before its file is opened yields an empty string, which matches no pool name.
std::string read_comm(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string name;
    std::getline(in, name);
    return name;
}

// Each entry under /proc/self/task is one thread of the whole process, so the count is not limited
// to one runtime. Callers take a baseline first and compare differences.
std::size_t threads_named(const std::string& name) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        if (read_comm(entry.path() / "comm") == name) {
            ++count;
        }
    }
    return count;
}

// Polls `condition` for up to 5 s; tests wait for threads to come and go.
template <class F> bool eventually(F condition) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // One last check after the deadline, so a condition that came true during the final sleep
    // still counts.
    return condition();
}

// A gate that jobs wait on until the test opens it.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex so that a waiter cannot test it, miss the change
            // and then sleep through the notification.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups and lets a caller that arrives after
        // `open` pass straight through, since the gate never closes again.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(RuntimeTest, WorkerCountIsClampedBetweenOneAndEight) {
    struct Case {
        std::size_t processors, workers;
    };
    // The cases cover both limits: 0 processors still gives 1 worker, 3 passes through unchanged,
    // and 16 is cut to 8.
    for (auto [processors, workers] :
         {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{16, 8}}) {
        EXPECT_EQ(worker_count(processors), workers) << processors;
    }
    EXPECT_GE(available_processors(), 1u);
    auto rt = start();
    EXPECT_EQ(rt.worker_threads(), worker_count(available_processors()));
}

TEST(RuntimeTest, ThreadsAreNamedAndBlockingPoolGrowsToItsCapThenRetires) {
    // Threads with this name may already exist in the process, so later counts are compared with
    // this baseline.
    std::size_t before = threads_named(kThreadName);
    auto rt = start({.workers = 3, .max_blocking_threads = 3, .blocking_keep_alive = 50ms});
    // Threads name themselves as they start.
    EXPECT_TRUE(eventually([&] { return threads_named(kThreadName) == before + 3; }));

    auto handle = rt.handle();
    auto name = handle.spawn([] { return read_comm("/proc/thread-self/comm"); }).wait();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, kThreadName);

    Gate gate;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::vector<JoinHandle<std::string>> jobs;
    // Six jobs meet a cap of three: three block on the gate and the other three must queue until
    // it opens.
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(handle.spawn_blocking([&] {
            int now = ++running;
            int seen = peak.load();
            // Raises `peak` to `now` without a lock. A failed exchange reloads `seen`, so the loop
            // ends once this thread has stored its value or another has stored one at least as
            // large. With `now` at 2 and `seen` at 1 it tries to store 2, but stops if it then
            // reads 3.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --running;
            return read_comm("/proc/thread-self/comm");
        }));
    }
    EXPECT_TRUE(eventually([&] { return running.load() == 3; }));
    // Three workers plus three blocking threads; the workers count too because both pools use the
    // same thread name.
    EXPECT_TRUE(eventually([&] { return threads_named(kThreadName) == before + 6; }));
    gate.open();
    for (auto& job : jobs) {
        auto out = job.wait();
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, kThreadName);
    }
    // Read only after all six jobs have ended, so a fourth job running at the same time at any
    // point would have left 4 here.
    EXPECT_EQ(peak.load(), 3);
    // Idle blocking threads go away after their keep-alive.
    EXPECT_TRUE(eventually([&] { return threads_named(kThreadName) == before + 3; }));
}

TEST(RuntimeTest, SpawnGivesValuesAndTurnsExceptionsIntoPanics) {
    auto rt = start({.workers = 2});
    auto handle = rt.handle();
    EXPECT_EQ(handle.spawn([] { return 6 * 7; }).wait(), 42);
    EXPECT_EQ(handle.spawn_blocking([] { return is_runtime_thread(); }).wait(), true);
    EXPECT_FALSE(is_runtime_thread());

    auto failed = handle.spawn([]() -> int { throw std::runtime_error("boom"); }).wait();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), JoinError::panicked("boom"));
    EXPECT_EQ(failed.error().to_string(), "task panicked: boom");
    // An int is not a `std::exception` and has no message to carry over, so the error holds a
    // fixed text instead.
    auto odd = handle.spawn_blocking([] { throw 42; }).wait();
    EXPECT_EQ(odd.error(), JoinError::panicked("unknown panic"));

    // Many small jobs from many threads all run once.
    std::atomic<int> sum{0};
    JoinSet<void> set;
    for (int i = 1; i <= 200; ++i) {
        set.spawn(handle, [&sum, i] { sum += i; });
    }
    EXPECT_EQ(set.wait_all().size(), 200u);
    // The sum of 1 to 200 is 20100; a job that was lost or ran twice would change it.
    EXPECT_EQ(sum.load(), 200 * 201 / 2);
}

TEST(RuntimeTest, ShutdownIsBoundedDropsQueuedJobsAndRejectsLaterSpawns) {
    auto rt = start({.workers = 1});
    auto handle = rt.handle();
    Gate stuck;
    Gate worker_busy;
    std::atomic<bool> stuck_started{false};
    auto stuck_job = handle.spawn_blocking([&] {
        stuck_started = true;
        stuck.wait();
        return 1;
    });
    auto busy = handle.spawn([&] { worker_busy.wait(); });
    auto queued = handle.spawn([] { return 2; }); // waits behind `busy` on the one worker
    // The stuck job has to be running before shutdown begins. If it were still queued it could be
    // dropped, and shutdown would have nothing to wait for.
    ASSERT_TRUE(eventually([&] { return stuck_started.load(); }));
    worker_busy.open();
    busy.wait();

    auto began = std::chrono::steady_clock::now();
    rt.shutdown_timeout(2s);
    auto took = std::chrono::steady_clock::now() - began;
    // The stuck job outlasts the 2 s limit, so shutdown has to use nearly all of it. The lower
    // bound leaves 100 ms of slack, and the upper one shows that the wait does end.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(handle.is_shut_down());

    auto late = handle.spawn([] { return 3; }).wait();
    EXPECT_EQ(late.error(), JoinError::cancelled());
    EXPECT_EQ(late.error().to_string(), "task was cancelled");
    EXPECT_FALSE(handle.submit(detail::PoolKind::Blocking, [] {}));
    auto queued_outcome = queued.wait();
    // Once `busy` ends, the worker may pick up this job before shutdown drops it, so both a value
    // and a cancellation are accepted.
    EXPECT_TRUE(queued_outcome.has_value() || queued_outcome.error().is_cancelled());

    // A second shutdown returns at once; the stuck job finishes on its own.
    began = std::chrono::steady_clock::now();
    rt.shutdown_timeout(2s);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    stuck.open();
    EXPECT_EQ(stuck_job.wait(), 1);
}

TEST(RuntimeTest, QueuedJobsAreCancelledAndTheirCapturesReleasedAtShutdown) {
    auto rt = start({.workers = 1});
    auto handle = rt.handle();
    Gate gate;
    std::atomic<bool> started{false};
    auto blocker = handle.spawn([&] {
        started = true;
        gate.wait();
    });
    // With the only worker held at the gate, the job spawned next is certain to stay in the queue.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    auto [tx, rx] = channel<int>(4);
    // Moving the sender into the closure makes the job its only owner, so the channel can close
    // only when the closure is destroyed.
    auto queued = handle.spawn([tx = std::move(tx)] { return tx.try_send(1).has_value(); });
    // `shutdown_timeout` blocks this thread, so another one must open the gate. The 50 ms delay
    // lets shutdown begin while the worker is still held, and the gate then opens well inside the
    // 2 s limit.
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        gate.open();
    });
    rt.shutdown_timeout(2s);
    opener.join();
    EXPECT_EQ(queued.wait().error(), JoinError::cancelled());
    EXPECT_EQ(rx.recv(), std::nullopt); // the dropped job's sender closed the channel
    blocker.wait();
}

TEST(RuntimeTest, BlockOnIsRefusedOnRuntimeThreads) {
    auto rt = start({.workers = 1});
    auto handle = rt.handle();
    EXPECT_EQ(block_on([] { return 5; }), 5);
    auto thrown = block_on([]() -> int { throw std::runtime_error("inner"); });
    EXPECT_EQ(thrown.error(), JoinError::panicked("inner"));

    for (auto kind : {detail::PoolKind::Worker, detail::PoolKind::Blocking}) {
        // Returns the refusal text as an ordinary value, so the check can tell a refused inner
        // call from one that ran.
        auto job = [] {
            auto inner = block_on([] { return 1; });
            return inner.has_value() ? std::string("ran") : inner.error().message;
        };
        auto out = kind == detail::PoolKind::Worker ? handle.spawn(job).wait()
                                                    : handle.spawn_blocking(job).wait();
        EXPECT_EQ(out, std::string(kBlockOnRefused));
    }
}

TEST(RuntimeTest, ShutdownFromOneOfItsOwnThreadsDoesNotWaitForItself) {
    auto rt = std::make_shared<Runtime>(start({.workers = 2}));
    auto handle = rt->handle();
    auto job = handle.spawn_blocking([rt] {
        auto began = std::chrono::steady_clock::now();
        rt->shutdown_timeout(2s);
        return std::chrono::steady_clock::now() - began;
    });
    auto took = job.wait();
    ASSERT_TRUE(took.has_value());
    // The job itself occupies a runtime thread, so a shutdown that waited for it would use up the
    // full 2 s.
    EXPECT_LT(*took, 1s);
    EXPECT_TRUE(handle.is_shut_down());
}

TEST(ChannelTest, TrySendNeverWaitsAndReportsFullThenClosed) {
    auto [tx, rx] = channel<int>(256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(tx.try_send(i).has_value());
    }
    EXPECT_EQ(tx.try_send(256).error(), SendError::Full);
    EXPECT_EQ(rx.len(), 256u);
    EXPECT_EQ(rx.try_recv(), 0);
    EXPECT_TRUE(tx.try_send(256).has_value());
    rx.reset();
    // The buffer was full again when the receiver left, so this also shows that Closed is reported
    // ahead of Full.
    EXPECT_EQ(tx.try_send(1).error(), SendError::Closed);
    EXPECT_EQ(tx.send(1).error(), SendError::Closed);
    EXPECT_TRUE(tx.is_closed());
}

TEST(ChannelTest, ReceiverEndsWhenEverySenderIsGone) {
    auto [tx, rx] = channel<std::string>(8);
    auto tx2 = tx;
    ASSERT_TRUE(tx.try_send("a").has_value());
    tx.reset();
    EXPECT_EQ(rx.try_recv(), "a");
    // Empty rather than Closed, because `tx2` is still alive and could send more.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10ms).error(), RecvError::Empty);
    ASSERT_TRUE(tx2.try_send("b").has_value());
    tx2.reset();
    // A value sent before the last sender left is still delivered; the end is reported only after
    // it.
    EXPECT_EQ(rx.recv(), "b");
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

TEST(ChannelTest, SendWaitsForRoomAndFailsWhenTheReceiverLeaves) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_TRUE(tx.send(1).has_value());
    std::atomic<bool> second_sent{false};
    std::thread producer([&, tx = tx] {
        EXPECT_TRUE(tx.send(2).has_value());
        second_sent = true;
        EXPECT_TRUE(tx.send(3).has_value());
        EXPECT_EQ(tx.send(4).error(), SendError::Closed); // waits, then the receiver leaves
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_sent.load());
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_TRUE(eventually([&] { return second_sent.load(); }));
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_TRUE(eventually([&] { return rx.len() == 1; })); // 3 is in
    std::this_thread::sleep_for(10ms);                      // let the producer block on 4
    rx.reset();
    producer.join();
}

TEST(ChannelTest, NotifyRunsAfterEachValueAndOnClose) {
    auto [tx, rx] = channel<int>(4);
    std::atomic<int> calls{0};
    rx.set_notify([&] { ++calls; });
    ASSERT_TRUE(tx.try_send(1).has_value());
    ASSERT_TRUE(tx.try_send(2).has_value());
    EXPECT_EQ(calls.load(), 2);
    tx.reset();
    // Two values and one close make three calls.
    EXPECT_EQ(calls.load(), 3);
}

TEST(BroadcastTest, LaggingReceiverIsToldHowFarAndResumesAtTheOldestHeld) {
    auto [tx, rx] = broadcast<int>(4);
    auto late = tx.subscribe();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(tx.send(i), 2u);
    }
    // Ten sends into four places leave 6 to 9 held, so 10 - 4 = 6 values were missed. The lag is
    // reported once, and the next receive gives 6.
    EXPECT_EQ(std::get<Lagged>(rx.try_recv()).missed, 6u);
    for (int expected = 6; expected < 10; ++expected) {
        EXPECT_EQ(std::get<int>(rx.try_recv()), expected);
    }
    EXPECT_TRUE(std::holds_alternative<BroadcastEmpty>(rx.try_recv()));
    // The other receiver is independent and keeps its own place.
    EXPECT_EQ(std::get<Lagged>(late.recv()).missed, 6u);
    EXPECT_EQ(std::get<int>(late.recv()), 6);

    late.reset();
    tx.send(10);
    EXPECT_EQ(std::get<int>(rx.recv()), 10);
    tx.reset();
    EXPECT_TRUE(std::holds_alternative<BroadcastClosed>(rx.recv()));
}

TEST(BroadcastTest, SendWithoutReceiversDropsTheValue) {
    auto [tx, rx] = broadcast<int>(2);
    rx.reset();
    EXPECT_EQ(tx.send(1), 0u);
    auto fresh = tx.subscribe();
    EXPECT_TRUE(std::holds_alternative<BroadcastEmpty>(fresh.try_recv()));
}

TEST(CancellationTest, ParentsReachChildrenButNotTheOtherWay) {
    CancellationToken root;
    auto child = root.child_token();
    auto grandchild = child.child_token();
    auto sibling = root.child_token();
    auto clone = child;

    child.cancel();
    EXPECT_TRUE(clone.is_cancelled());
    EXPECT_TRUE(grandchild.is_cancelled());
    EXPECT_FALSE(root.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());

    root.cancel();
    root.cancel();
    EXPECT_TRUE(sibling.is_cancelled());
    // A child made after the cancellation starts out cancelled, so late subscribers cannot miss
    // it.
    EXPECT_TRUE(root.child_token().is_cancelled());
    EXPECT_TRUE(root.wait_for(0ms));
}

TEST(CancellationTest, CallbacksRunOnceAndNotAfterUnregistering) {
    CancellationToken token;
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    auto kept = token.on_cancel([&] { ++ran; });
    {
        // This registration ends with the inner scope, before the token is cancelled, so its
        // callback must not run.
        auto gone = token.on_cancel([&] { ++dropped; });
    }
    EXPECT_FALSE(token.wait_for(1ms));
    std::thread canceller([&] { token.child_token(), token.cancel(); });
    token.wait();
    // Waking from `wait` does not prove that the callbacks have finished, so the counters are read
    // only after the cancelling thread has been joined.
    canceller.join();
    token.cancel();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(dropped.load(), 0);
    auto after = token.on_cancel([&] { ++ran; }); // already cancelled: runs at once
    EXPECT_EQ(ran.load(), 2);
}

TEST(SemaphoreTest, PermitsLimitConcurrencyAndTravelWithTasks) {
    auto rt = start({.workers = 2});
    auto handle = rt.handle();
    Semaphore sem(2);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    JoinSet<void> set;
    for (int i = 0; i < 12; ++i) {
        // Acquired on the test thread, so the loop itself stalls while two jobs hold permits. Each
        // permit then moves into its job's closure and is given back when that closure is
        // destroyed.
        auto permit = sem.acquire();
        ASSERT_TRUE(permit.has_value());
        set.spawn_blocking(handle, [&, permit = std::move(*permit)] {
            int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(1ms);
            --running;
        });
    }
    set.wait_all();
    // An upper bound only: scheduling may keep two jobs from ever overlapping, so a peak of 1 is
    // valid.
    EXPECT_LE(peak.load(), 2);
    EXPECT_EQ(sem.available(), 2u);

    auto a = sem.try_acquire();
    auto b = sem.try_acquire();
    EXPECT_FALSE(sem.try_acquire().has_value());
    // Both permits are held, so this call waits until `close` ends it. If the thread starts late
    // and finds the semaphore closed, the result is the same.
    std::thread waiter([&] { EXPECT_FALSE(sem.acquire().has_value()); });
    std::this_thread::sleep_for(10ms);
    sem.close();
    waiter.join();
    a->release();
    // A permit has just been given back, so the refusal comes from the closed state and not from a
    // shortage.
    EXPECT_FALSE(sem.try_acquire().has_value());
}

TEST(JoinSetTest, CollectsEveryOutcomeInTheOrderTasksEnd) {
    auto rt = start({.workers = 2});
    auto handle = rt.handle();
    JoinSet<int> set;
    EXPECT_FALSE(set.join_next().has_value());
    Gate gate;
    set.spawn_blocking(handle, [&] {
        gate.wait();
        return 1;
    });
    set.spawn(handle, []() -> int { throw std::runtime_error("bad"); });
    EXPECT_EQ(set.len(), 2u);
    // The gated job was spawned first but cannot end yet, so the failing one must come out first.
    auto first = set.join_next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->error(), JoinError::panicked("bad"));
    gate.open();
    EXPECT_EQ(set.join_next(), Outcome<int>(1));
    EXPECT_TRUE(set.is_empty());

    rt.shutdown_timeout(2s);
    // Spawning after shutdown still adds an entry to the set, so `join_next` reports a
    // cancellation instead of an empty set.
    set.spawn(handle, [] { return 3; });
    EXPECT_EQ(set.join_next(), Outcome<int>(std::unexpected(JoinError::cancelled())));
}

TEST(SerialTaskTest, DrainsAChannelWithoutOverlappingOrHoldingAThread) {
    auto rt = start({.workers = 4});
    auto handle = rt.handle();
    auto [tx, rx] = channel<int>(kUnbounded);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<long> sum{0};
    std::atomic<int> received{0};
    auto receiver = std::make_shared<Receiver<int>>(std::move(rx));
    SerialTask pump(handle, [&, receiver] {
        if (++inside > 1) {
            overlapped = true;
        }
        // `try_recv` fails on an empty channel instead of waiting, so the closure returns and
        // frees its thread between bursts. The notifier schedules it again when more arrives.
        while (auto value = receiver->try_recv()) {
            sum += *value;
            ++received;
        }
        --inside;
    });
    // Installed before the producers start, so no value can arrive without a notification.
    receiver->set_notify(pump.notifier());

    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([tx = tx] {
            for (int i = 1; i <= 500; ++i) {
                ASSERT_TRUE(tx.try_send(i).has_value());
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_TRUE(eventually([&] { return received.load() == 2000; }));
    // Each producer sends 1 to 500, which adds up to 125250, so four of them give 501000.
    EXPECT_EQ(sum.load(), 4L * 500 * 501 / 2);
    EXPECT_FALSE(overlapped.load());
    receiver->set_notify(nullptr);
}

} // namespace
} // namespace quillet::runtime
