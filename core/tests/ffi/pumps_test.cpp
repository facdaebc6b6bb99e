/*
 * Checks the background tasks that carry events from runtime channels into the event queue. One
 * pump moves index progress and another moves file events, while a forwarder passes the progress
 * of a single run on to the longer-lived runtime channel. Each is started with a runtime handle
 * and a cancellation token and takes over its receiver, so a closed channel tells the sender that
 * the task has ended. Since delivery happens on a worker thread, the tests poll for it with a
 * deadline.
 */
#include "eventually.h"
#include "ffi/pumps.h"

#include <gtest/gtest.h>
#include <latch>
#include <string>

namespace quillet::ffi {
namespace {

using test::eventually;

api::FfiFileEvent file_event(std::uint64_t n) {
    return {.path = "/w/" + std::to_string(n) + ".md", .kind = api::FfiFileEventKind::created};
}

api::FfiIndexProgress index_progress(std::uint64_t done) {
    return {.done = done, .total = 10, .current = std::nullopt};
}

// A failed drain is recorded as a test failure and then treated as an empty list, so that the
// caller can go on.
std::vector<api::FfiEvent> drain_all(const Ref<FfiEventQueue>& queue) {
    auto events = queue->drain();
    EXPECT_TRUE(events.has_value());
    return events.value_or(std::vector<api::FfiEvent>{});
}

class PumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One worker is enough for the tasks here, and it lets a test hold back a pump by keeping
        // that single worker busy.
        auto started = runtime::Runtime::start({.workers = 1});
        ASSERT_TRUE(started.has_value());
        runtime_.emplace(std::move(*started));
    }
    // As the runtime object does: pumps end by their token, not by the task
    // runtime going away (a turn it drops would leave the pump waiting).
    void TearDown() override { root_.cancel(); }

    std::optional<runtime::Runtime> runtime_;
    runtime::CancellationToken root_;
    Ref<FfiEventQueue> queue_ = FfiEventQueue::create(1024);
};

TEST_F(PumpTest, PumpsKeepOrderWithinEachKindAndEndWhenCancelled) {
    auto [progress_tx, progress_rx] = runtime::channel<api::FfiIndexProgress>(kProgressChannelRoom);
    auto [file_tx, file_rx] = runtime::broadcast<api::FfiFileEvent>(kFileEventChannelRoom);
    progress_event_pump(runtime_->handle(), root_, std::move(progress_rx), queue_);
    file_event_pump(runtime_->handle(), root_, std::move(file_rx), queue_);

    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(progress_tx.try_send(index_progress(i)));
        file_tx.send(file_event(i));
    }
    // Three events of each kind make six. Waiting for the full count first means that one drain
    // gets them all.
    ASSERT_TRUE(eventually([&] { return queue_->len() == 6u; }));
    std::vector<std::uint64_t> done;
    std::vector<std::string> paths;
    // The two pumps run independently, so the mix of kinds in the queue is not fixed. Sorting the
    // events by kind leaves the order that is promised.
    for (const auto& event : drain_all(queue_)) {
        if (event.is<api::FfiEvent::indexProgress>()) {
            done.push_back(event.as<api::FfiEvent::indexProgress>().progress.done);
        } else {
            paths.push_back(event.as<api::FfiEvent::file>().event.path);
        }
    }
    EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(paths, (std::vector<std::string>{"/w/0.md", "/w/1.md", "/w/2.md"}));

    // The checks that follow do not poll, so both receivers must be closed by the time cancel()
    // returns.
    root_.cancel();
    // Both pumps let go of their receivers: nothing listens any more.
    EXPECT_EQ(progress_tx.try_send(index_progress(9)).error(), runtime::SendError::Closed);
    EXPECT_EQ(file_tx.send(file_event(9)), 0u);
    EXPECT_EQ(queue_->len(), 0u);
}

TEST_F(PumpTest, PumpStartedAfterCancelEndsAtOnce) {
    root_.cancel();
    auto [progress_tx, progress_rx] = runtime::channel<api::FfiIndexProgress>(kProgressChannelRoom);
    // With the token already cancelled, the receiver must be gone when this call returns, as the
    // next line tests it at once.
    progress_event_pump(runtime_->handle(), root_, std::move(progress_rx), queue_);
    EXPECT_EQ(progress_tx.try_send(index_progress(1)).error(), runtime::SendError::Closed);
}

TEST_F(PumpTest, LaggingFileEventPumpDeliversTheNewestEventsStillHeld) {
    // The one worker is busy, so the pump gets no turn while 300 events pass.
    std::latch busy(1);
    std::latch release(1);
    runtime_->handle().spawn([&] {
        busy.count_down();
        release.wait();
    });
    // Must come before the pump is started. Otherwise the pump could get the worker first and take
    // events as they are sent, and nothing would be lost.
    busy.wait();
    auto [file_tx, file_rx] = runtime::broadcast<api::FfiFileEvent>(kFileEventChannelRoom);
    file_event_pump(runtime_->handle(), root_, std::move(file_rx), queue_);
    for (std::uint64_t i = 0; i < 300; ++i) {
        file_tx.send(file_event(i));
    }
    release.count_down();
    // The channel keeps the newest 256 of 300 events, so 0 to 43 are lost and the first one
    // delivered is 300 - 256 = 44.
    ASSERT_TRUE(eventually([&] { return queue_->len() == 256u; }));
    // One more event shows that the pump carries on after falling behind and does not end.
    file_tx.send(file_event(300));
    ASSERT_TRUE(eventually([&] { return queue_->len() == 257u; }));
    auto events = drain_all(queue_);
    EXPECT_EQ(events.front().as<api::FfiEvent::file>().event, file_event(44));
    EXPECT_EQ(events.back().as<api::FfiEvent::file>().event, file_event(300));
}

TEST_F(PumpTest, ForwarderStopsAtTheFirstRefusalAndTheNextRunForwardsAgain) {
    // A runtime channel with room for two, so the third value is refused.
    auto [runtime_tx, runtime_rx] = runtime::channel<api::FfiIndexProgress>(2);
    auto [run_tx, run_rx] = runtime::channel<index::workspace::IndexProgress>(kRunProgressRoom);
    // All four values are sent before the forwarder exists, so the run's channel must have room
    // for at least four.
    for (std::uint64_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(run_tx.try_send({.done = i, .total = 4, .current = std::nullopt}));
    }
    // The forwarder takes the run's receiver for itself, but runtime_tx is used again for the next
    // run. Values 1 and 2 fit, 3 is refused, and the forwarder ends without passing on 4.
    progress_send_task(runtime_->handle(), root_, std::move(run_rx), runtime_tx);
    // The forwarder has ended once the run's own sends find the channel closed.
    ASSERT_TRUE(eventually([&] { return run_tx.is_closed(); }));
    EXPECT_EQ(runtime_rx.try_recv()->done, 1u);
    EXPECT_EQ(runtime_rx.try_recv()->done, 2u);
    // Empty and not Closed: the runtime channel outlives the forwarder that stopped.
    EXPECT_EQ(runtime_rx.try_recv().error(), runtime::RecvError::Empty);

    // The two reads above made room again, so a new forwarder on the same runtime channel can
    // deliver.
    auto [next_tx, next_rx] = runtime::channel<index::workspace::IndexProgress>(kRunProgressRoom);
    progress_send_task(runtime_->handle(), root_, std::move(next_rx), runtime_tx);
    ASSERT_TRUE(next_tx.try_send({.done = 7, .total = 7, .current = "a.md"}));
    ASSERT_TRUE(eventually([&] { return runtime_rx.len() == 1; }));
    EXPECT_EQ(*runtime_rx.try_recv(),
              (api::FfiIndexProgress{.done = 7, .total = 7, .current = "a.md"}));
}

} // namespace
} // namespace quillet::ffi
