// Carrying out a confirmed rename plan: every check first (paths inside the
// workspace and the allowed roots, destinations free, no two moves meeting,
// stamps unchanged since planning), then the moves, then the atomic rewrites
// of the linking files (recorded as the core's own writes; side by side on the
// runtime's blocking threads, each folder flushed once after its last file),
// then a reindex of every touched path. A failed move or rewrite ends the
// operation: no further step starts, rewrites already under way finish, and
// what was done stays done, so every file is either as it was or fully
// rewritten; the first failed rewrite in the plan's order is reported. A
// reindex that fails marks the index for a rebuild and leaves the rename done.
// While it runs, a journal beside the index tells a later start what is left
// to do should the process die (finish_interrupted_renames).
#pragma once

#include "error/document_error.h"
#include "error/index_error.h"
#include "index/refactor/journal.h"
#include "index/refactor/plan.h"
#include "io/own_writes.h"
#include "runtime/runtime.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillet::index {
class Index;
}

namespace quillet::index::refactor {

// Brings the index up to date for the given absolute paths (moved files at
// both places, moved folders, rewritten files).
using Reindex = std::function<std::expected<void, IndexError>(
    const std::shared_ptr<Index>& index, const std::vector<std::filesystem::path>& paths)>;

struct ApplyOptions {
    // The runtime the rewrites run and the reindex parses on; without one
    // the rewrites run one after another on the calling thread.
    runtime::Handle runtime;
    // Where the rewrites are recorded; the process's registry when null.
    io::watcher::OwnWrites* own_writes = nullptr;
    // Replaces the reindex through the indexing pipeline (tests).
    Reindex reindex;
    // Called just before each file is read for its rewrite (tests).
    std::function<void(const std::filesystem::path& file)> before_rewrite;
};

// Applies `plan` to the workspace of `index`. Writes and moves must lie
// under one of `allow_roots` and inside the workspace; files named by
// `skip_paths` (relative ones read against the workspace root), by their
// path before the move or after it, are not rewritten. Blocks until the
// reindex has finished, so call it from a thread that may block (not a
// worker of the runtime).
std::expected<void, DocumentError> apply_rename(const std::shared_ptr<Index>& index,
                                                const RenamePlan& plan,
                                                std::span<const std::filesystem::path> allow_roots,
                                                std::span<const std::string> skip_paths,
                                                const ApplyOptions& options);

// Finishes every rename of the workspace whose journal outlived its process
// (apply_rename keeps one while it runs): the moves not made are made when
// their place is still free, each rewrite is done when its file is as the
// rename found it, found done when it holds the new links, else named as
// pending; the writes' temporary files are removed, the touched paths
// reindexed and the journal removed. None when no rename was cut short.
std::expected<std::optional<RenameRecovery>, DocumentError>
finish_interrupted_renames(const std::shared_ptr<Index>& index, const ApplyOptions& options);

// `path` unchanged when it may be written under one of `roots`: an existing
// path is checked as resolve_and_guard checks it, a missing one by its
// nearest existing folder. NotAllowed otherwise, Io when that folder cannot
// be resolved.
std::expected<std::filesystem::path, DocumentError>
guard_allowlisted(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// The reindex through the indexing pipeline: the named paths are
// classified, parsed and written again under the index's write gate, with a
// token nothing cancels and no progress; the report is dropped.
std::expected<void, IndexError> reindex_paths(const runtime::Handle& runtime,
                                              const std::shared_ptr<Index>& index,
                                              const std::vector<std::filesystem::path>& paths);

} // namespace quillet::index::refactor
