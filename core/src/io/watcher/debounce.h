// The watcher's thread: takes raw changes off the channel, filters them,
// drops the echoes of the core's own writes, coalesces them per path and
// delivers them once they have settled.
#pragma once

#include "io/own_writes.h"
#include "io/watcher/change.h"
#include "io/watcher/filter.h"
#include "io/watcher/raw_changes.h"
#include "runtime/channel.h"
#include "util/poison_mutex.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace quillet::io::watcher {

using SharedFilter = std::shared_ptr<util::PoisonMutex<Filter>>;

// What a change that passed the filter becomes after a look at the disk;
// none drops it. A regular file is never Removed (it is there again), and a
// file holding exactly what the core last wrote to it is the echo of that
// write. Anything but a regular file only counts as Removed.
std::optional<FileChangeKind> check_on_disk(const std::filesystem::path& path, FileChangeKind kind,
                                            OwnWrites& own_writes);

struct DebounceInput {
    runtime::Receiver<RawChange> changes;
    ChangeCallback callback;
    std::shared_ptr<OwnWrites> own_writes;
    SharedFilter filter;
    std::chrono::milliseconds debounce;
};

// Runs until every sender of the channel is gone, then delivers what still
// waits and returns.
void debounce_loop(DebounceInput input);

} // namespace quillet::io::watcher
