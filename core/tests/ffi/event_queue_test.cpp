/*
 * Checks the bounded event queue that is filled by push and emptied by drain. A full queue gives
 * up its oldest event to make room, and a drain hands over what is held in push order and leaves
 * the queue empty. Once the lock is poisoned, reads return an error while push, which has no
 * result, loses its event silently.
 */
#include "ffi/event_queue.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quillet::ffi {

// Poisons the queue's lock the way a fault would: by unwinding while it is held.
struct FfiEventQueueProbe {
    static void poison(const FfiEventQueue& queue) {
        // The guard has to live inside the try block. Unwinding destroys it before the handler
        // runs, while the exception is still in flight; a guard declared outside would be released
        // normally and leave no mark.
        try {
            auto guard = queue.events_.lock();
            throw std::runtime_error("fault while pushing");
        } catch (const std::runtime_error&) {
        }
    }
};

namespace {

api::FfiEvent progress(std::uint64_t done) {
    return api::FfiEvent::indexProgress{{.done = done, .total = 0, .current = std::nullopt}};
}

std::uint64_t done_of(const api::FfiEvent& event) {
    return event.as<api::FfiEvent::indexProgress>().progress.done;
}

TEST(FfiEventQueueTest, FullQueueDropsItsOldestEvent) {
    auto queue = FfiEventQueue::create(1024);
    EXPECT_EQ(queue->capacity(), 1024u);
    // Pushes 1025 events, 0 to 1024, into 1024 places. The last push displaces event 0, so the
    // front is 1 and the back is 1024.
    for (std::uint64_t i = 0; i <= 1024; ++i) {
        queue->push(progress(i));
    }
    EXPECT_EQ(queue->len(), 1024u);
    auto events = queue->drain();
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 1024u);
    EXPECT_EQ(done_of(events->front()), 1u);
    EXPECT_EQ(done_of(events->back()), 1024u);
}

TEST(FfiEventQueueTest, DrainTakesEverythingOnceInOrder) {
    auto queue = FfiEventQueue::create(8);
    // Draining an empty queue succeeds with an empty list and is not an error.
    EXPECT_EQ(queue->drain(), std::vector<api::FfiEvent>{});
    EXPECT_EQ(queue->is_empty(), true);
    api::FfiEvent file =
        api::FfiEvent::file{{.path = "/w/a.md", .kind = api::FfiFileEventKind::modified}};
    queue->push(progress(1));
    queue->push(file);
    queue->push(progress(2));
    EXPECT_EQ(queue->is_empty(), false);
    EXPECT_EQ(queue->drain(), (std::vector<api::FfiEvent>{progress(1), file, progress(2)}));
    EXPECT_EQ(queue->drain(), std::vector<api::FfiEvent>{});
    EXPECT_EQ(queue->len(), 0u);
}

TEST(FfiEventQueueTest, PoisonedLockFailsReadsAndDropsPushes) {
    auto queue = FfiEventQueue::create(4);
    queue->push(progress(1));
    FfiEventQueueProbe::poison(*queue);
    queue->push(progress(2)); // dropped without a word
    const FfiError poisoned = FfiError::Internal{"event queue lock poisoned"};
    EXPECT_EQ(queue->len().error(), poisoned);
    EXPECT_EQ(queue->is_empty().error(), poisoned);
    EXPECT_EQ(queue->drain().error(), poisoned);
    // Capacity still answers with a plain number, so it must not depend on the poisoned lock.
    EXPECT_EQ(queue->capacity(), 4u);
}

} // namespace
} // namespace quillet::ffi
