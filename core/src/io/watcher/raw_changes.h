// How backend events become the watcher's raw changes: one change per path
// an event names, in the event's order.
#pragma once

#include "io/watcher/backend.h"
#include "io/watcher/change.h"

#include <filesystem>
#include <vector>

namespace quillet::io::watcher {

struct RawChange {
    std::filesystem::path path;
    FileChangeKind kind;
    bool operator==(const RawChange&) const = default;
};

// Creations are Created and removals Removed. A rename naming both sides
// gives Removed for the old name and Created for the new one; the old name
// alone is Removed, so a file that left is never kept; the new name alone
// (or a rename of unknown side) is Renamed. Every other modification is
// Modified; access and unspecified events give nothing.
std::vector<RawChange> raw_changes(const BackendEvent& event);

} // namespace quillet::io::watcher
