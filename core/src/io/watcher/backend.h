// The change-notification layer under the watcher. A backend watches
// folders, recursively or only their own entries, and reports raw events on
// a thread of its own through the handler it was created with. The watcher
// decides what the events mean (raw_changes.h); the backend only reports
// what the system told it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::io::watcher {

enum class BackendEventKind : std::uint8_t {
    Create,
    Remove,
    ModifyData,
    ModifyMetadata,
    ModifyName, // a rename; see RenameMode
    ModifyAny,
    ModifyOther,
    Access,
    Any, // unspecified
    Other,
};

// Which side of a rename an event names.
enum class RenameMode : std::uint8_t {
    Any,
    To,   // the new name
    From, // the old name
    Both, // the old name, then the new one
    Other,
};

struct BackendEvent {
    BackendEventKind kind = BackendEventKind::Any;
    RenameMode rename = RenameMode::Any; // for ModifyName only
    std::vector<std::filesystem::path> paths;
    bool operator==(const BackendEvent&) const = default;
};

// A failure that the backend reports in place of an event.
struct BackendFailure {
    std::string message;
    bool operator==(const BackendFailure&) const = default;
};

using BackendNotice = std::expected<BackendEvent, BackendFailure>;

// Called on the backend's thread, never while the backend holds its own lock.
using BackendHandler = std::function<void(BackendNotice)>;

enum class WatchMode : std::uint8_t { Recursive, NonRecursive };

class WatchBackend {
public:
    virtual ~WatchBackend() = default;

    // Starts watching the folder `path`. Watches count: each successful call
    // is undone by one unwatch with the same path and mode. Fails with a
    // display text and then changes nothing.
    virtual std::expected<void, std::string> watch(const std::filesystem::path& path,
                                                   WatchMode mode) = 0;
    // Undoes one watch of `path` in `mode`; fails for a watch it does not know.
    virtual std::expected<void, std::string> unwatch(const std::filesystem::path& path,
                                                     WatchMode mode) = 0;
};

// Builds a backend that reports to `handler`; fails with a display text.
using BackendFactory = std::function<std::expected<std::unique_ptr<WatchBackend>, std::string>(
    BackendHandler handler)>;

} // namespace quillet::io::watcher
