/*
 * Keeps events in a deque behind one lock, held for the whole of each operation on it, so an event
 * pushed during a drain lands in the next batch. What len and is_empty answer may be outdated once
 * returned. The reading calls report a poisoned lock, while push skips it.
 */
#include "ffi/event_queue.h"

#include "ffi/locking.h"

#include <iterator>

namespace quillet::ffi {

Ref<FfiEventQueue> FfiEventQueue::create(std::uint64_t capacity) {
    return Ref<FfiEventQueue>::adopt(new FfiEventQueue(capacity));
}

ApiResult<std::vector<api::FfiEvent>> FfiEventQueue::drain() const {
    return catch_panic([&] {
        return locked_or_fail(events_, kEventQueueLockPoisoned, [](std::deque<api::FfiEvent>& q) {
            std::vector<api::FfiEvent> out(std::make_move_iterator(q.begin()),
                                           std::make_move_iterator(q.end()));
            // Moving the events out leaves moved-from elements behind, so the deque must still be
            // cleared.
            q.clear();
            return out;
        });
    });
}

ApiResult<bool> FfiEventQueue::is_empty() const {
    return catch_panic([&] {
        return locked_or_fail(events_, kEventQueueLockPoisoned,
                              [](const std::deque<api::FfiEvent>& q) { return q.empty(); });
    });
}

ApiResult<std::uint64_t> FfiEventQueue::len() const {
    return catch_panic([&] {
        return locked_or_fail(events_, kEventQueueLockPoisoned,
                              [](const std::deque<api::FfiEvent>& q) {
                                  return static_cast<std::uint64_t>(q.size());
                              });
    });
}

void FfiEventQueue::push(api::FfiEvent event) const {
    locked_or_skip(events_, [&](std::deque<api::FfiEvent>& q) {
        // The empty check matters for capacity 0: without it the first push would pop an empty
        // deque; with it, one event is kept.
        if (!q.empty() && q.size() >= capacity_) {
            q.pop_front();
        }
        q.push_back(std::move(event));
    });
}

} // namespace quillet::ffi
