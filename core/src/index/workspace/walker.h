// A directory walker for workspaces: depth first, in the order the file
// system lists entries, hidden entries (names beginning with ".") skipped,
// Git-style ignore files honoured (see ignore.h), symbolic links reported as
// links and never followed. Errors (an unreadable folder) are dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quillet::index::workspace {

enum class EntryKind { File, Dir, Symlink, Other };

struct WalkEntry {
    std::string path; // the start folder joined with the relative part
    EntryKind kind = EntryKind::Other;
    std::size_t depth = 0; // 1 for the start folder's own entries
    // The entry's own status (links not followed), read while listing its
    // folder; only for regular files that `WalkOptions::want_status` selects.
    const struct stat* status = nullptr;
};

struct WalkOptions {
    // Apply .gitignore, .git/info/exclude and the global excludes file only
    // inside a Git working tree.
    bool require_git = true;
    // Deepest level reported: 1 lists the start folder's children only.
    std::size_t max_depth = std::numeric_limits<std::size_t>::max();
    // Regular files (by name) whose status to read relative to their open
    // folder, which is cheaper than a lookup of the whole path afterwards.
    std::function<bool(std::string_view name)> want_status;
};

// Calls `visit` for every entry below `start` (the start folder itself is not
// reported). Ignore files of the folders above `start` apply as well.
void walk_tree(const std::string& start, const WalkOptions& options,
               const std::function<void(const WalkEntry&)>& visit);

} // namespace quillet::index::workspace
