// The one queue through which background work reaches the interface:
// indexing progress and file events, drained by the interface at its own
// pace. It is bounded: a push into a full queue drops the oldest event, so
// background work never waits and memory stays capped. Nothing reports
// the loss.
#pragma once

#include "api/types.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "util/poison_mutex.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace quillet::ffi {

class FfiEventQueue final : public ApiObject {
public:
    static Ref<FfiEventQueue> create(std::uint64_t capacity);

    // Reads no lock: the capacity is fixed at creation.
    std::uint64_t capacity() const { return capacity_; }
    // Every queued event, oldest first; the queue is empty afterwards.
    ApiResult<std::vector<api::FfiEvent>> drain() const;
    ApiResult<bool> is_empty() const;
    ApiResult<std::uint64_t> len() const;

    // Appends `event`, dropping the oldest one when the queue is full. With
    // a poisoned lock the event is dropped. Never fails.
    void push(api::FfiEvent event) const;

private:
    friend struct FfiEventQueueProbe; // tests poison the lock through it
    explicit FfiEventQueue(std::uint64_t capacity) : capacity_(capacity) {}
    ~FfiEventQueue() override = default;

    const std::uint64_t capacity_;
    mutable util::PoisonMutex<std::deque<api::FfiEvent>> events_;
};

} // namespace quillet::ffi
