// The file watcher: tells the core about changes that others make to watched
// files and workspace folders. Changes come from a backend (inotify by
// default) on its thread; the watcher's own thread "quillet-watch" filters
// them (hidden and database names under a workspace, unwatched files
// elsewhere), drops the echoes of the core's own writes (OwnWrites),
// coalesces them per path and hands each one to the callback once it has
// been quiet for the debounce time (or has waited ten debounce periods).
//
// Also here: normalize, the one path form under which watcher notifications
// and the core's own writes are compared.
#pragma once

#include "io/own_writes.h"
#include "io/watcher/backend.h"
#include "io/watcher/change.h"
#include "io/watcher/debounce.h"
#include "io/watcher/inotify_backend.h"
#include "io/watcher/raw_changes.h"
#include "runtime/channel.h"
#include "util/poison_mutex.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

namespace quillet::io::watcher {

// The canonical form of `path` (absolute, links, "." and ".." resolved) when
// the file exists; else the canonical parent joined with the file name when
// the parent resolves; else `path` exactly as given. Never fails.
std::filesystem::path normalize(const std::filesystem::path& path);

// Turns one backend notice into raw changes on `sender`; failures are
// dropped, and so is the rest of the notice once the receiver is gone.
void on_backend_event(const runtime::Sender<RawChange>& sender, const BackendNotice& notice);

class Watcher {
public:
    // Builds the backend and starts the watcher's thread, which runs until
    // the watcher and its backend are gone, delivering what still waits.
    // `own_writes` must stay valid for as long as that thread runs.
    static std::expected<std::unique_ptr<Watcher>, WatchError>
    create(ChangeCallback callback, std::shared_ptr<OwnWrites> own_writes,
           std::chrono::milliseconds debounce,
           const BackendFactory& backend_factory = inotify_backend_factory());

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Watches one file (through a watch of its folder); counts repeats.
    std::expected<void, WatchError> watch_file(const std::filesystem::path& path);
    // Watches a folder and everything below it; once, however often asked.
    std::expected<void, WatchError> watch_workspace(const std::filesystem::path& path);
    // Drops a workspace folder at once, or undoes one watch_file.
    std::expected<void, WatchError> unwatch(const std::filesystem::path& path);
    // Forgets every watch and the recorded own writes. Changes accepted
    // before are still delivered.
    std::expected<void, WatchError> stop();

private:
    Watcher(runtime::Sender<RawChange> sender, std::shared_ptr<OwnWrites> own_writes,
            std::unique_ptr<WatchBackend> backend, SharedFilter filter);

    runtime::Sender<RawChange> sender_; // keeps the thread alive while the watcher lives
    std::shared_ptr<OwnWrites> own_writes_;
    util::PoisonMutex<std::unique_ptr<WatchBackend>> backend_; // the watcher's lock
    SharedFilter filter_; // locked after backend_, never across a backend call
};

} // namespace quillet::io::watcher
