// The background tasks that carry values to the event queue: the progress
// pump and the file-event pump (one each per runtime) and the progress
// forwarder (one per indexing run). Each runs on the task runtime's workers
// when a value arrives and holds no thread while idle. None ever waits on a
// full channel: a refused value is dropped.
#pragma once

#include "api/types.h"
#include "ffi/event_queue.h"
#include "ffi/handle.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/pipeline.h"
#include "runtime/broadcast.h"
#include "runtime/cancellation.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

#include <cstddef>

namespace quillet::ffi {

// Room of the runtime's progress channel, of its file-event broadcast
// channel, and of each run's own progress channel.
inline constexpr std::size_t kProgressChannelRoom = 256;
inline constexpr std::size_t kFileEventChannelRoom = 256;
inline constexpr std::size_t kRunProgressRoom = index::workspace::kProgressCapacity;

using ProgressSender = runtime::Sender<api::FfiIndexProgress>;
using ProgressReceiver = runtime::Receiver<api::FfiIndexProgress>;
using FileEventSender = runtime::BroadcastSender<api::FfiFileEvent>;
using FileEventReceiver = runtime::BroadcastReceiver<api::FfiFileEvent>;
using RunProgressReceiver = runtime::Receiver<index::workspace::IndexProgress>;

// Puts every progress value into the queue until `root` is cancelled or
// every sender is gone.
void progress_event_pump(const runtime::Handle& runtime, runtime::CancellationToken root,
                         ProgressReceiver progress, Ref<FfiEventQueue> queue);

// Puts every file event into the queue until `root` is cancelled or every
// sender is gone. Events overwritten while the pump had no turn are lost:
// it goes on with the oldest one still held.
void file_event_pump(const runtime::Handle& runtime, runtime::CancellationToken root,
                     FileEventReceiver events, Ref<FfiEventQueue> queue);

// Offers each value of a run's channel to the runtime's progress channel
// without waiting. The first refusal ends the forwarder, so the rest of that
// run's progress is dropped (the run's sends then find its channel closed);
// so does the run's end, or `stop` being cancelled.
void progress_send_task(const runtime::Handle& runtime, runtime::CancellationToken stop,
                        RunProgressReceiver run_progress, ProgressSender runtime_progress);

} // namespace quillet::ffi
