// Accepted changes waiting for delivery, one per path (the last kind wins),
// delivered in the order their paths first came.
// Every change postpones delivery to one debounce period after it, but never
// beyond kMaxDebouncePeriods periods after the oldest waiting change: a file
// written without pause must not hold back every other path for ever.
#pragma once

#include "io/watcher/change.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet::io::watcher {

inline constexpr int kMaxDebouncePeriods = 10;

class PendingChanges {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit PendingChanges(std::chrono::milliseconds debounce) : debounce_(debounce) {}

    void add(const std::filesystem::path& path, FileChangeKind kind, TimePoint now);

    // When the waiting changes are due; none while nothing waits.
    std::optional<TimePoint> deadline() const { return deadline_; }
    bool due(TimePoint now) const { return deadline_ && now >= *deadline_; }

    // Everything waiting; leaves nothing behind.
    std::vector<FileChange> take();

    std::size_t size() const { return changes_.size(); }

private:
    std::chrono::milliseconds debounce_;
    std::vector<FileChange> changes_;
    std::unordered_map<std::string, std::size_t> positions_; // by the path's bytes
    std::optional<TimePoint> deadline_;
    std::optional<TimePoint> latest_deadline_; // the cap, set by the oldest change
};

} // namespace quillet::io::watcher
