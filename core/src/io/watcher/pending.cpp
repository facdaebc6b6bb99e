/*
 * Keeps waiting changes in a list with an index from path to position, so a repeated path changes
 * its entry in place.
 */
#include "io/watcher/pending.h"

#include <algorithm>
#include <utility>

namespace quillet::io::watcher {

void PendingChanges::add(const std::filesystem::path& path, FileChangeKind kind, TimePoint now) {
    auto [position, added] = positions_.try_emplace(path.native(), changes_.size());
    if (added) {
        changes_.push_back({path, kind});
    } else {
        changes_[position->second].kind = kind;
    }
    if (!latest_deadline_) {
        latest_deadline_ = now + kMaxDebouncePeriods * debounce_;
    }
    deadline_ = std::min(now + debounce_, *latest_deadline_);
}

std::vector<FileChange> PendingChanges::take() {
    // The index must go with the list: a position left behind would point past the emptied
    // changes_.
    positions_.clear();
    deadline_.reset();
    latest_deadline_.reset();
    return std::exchange(changes_, {});
}

} // namespace quillet::io::watcher
