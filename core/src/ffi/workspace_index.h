// FfiWorkspaceIndex: the interface's handle on one workspace's index. It
// answers queries (search, quick open, tags, backlinks, the file tree, link
// resolution, rename plans) on the calling thread and starts background
// indexing runs that report through the event queue and last_report.
//
// Runs of one index never overlap: each holds the index database's write
// gate, so a run started while another is going waits for its turn without
// holding a thread. Runs started by the runtime's hooks (saves and file
// changes) go further and coalesce: while one of them is still waiting for
// its turn, later hook paths join it instead of queueing a run each, so a
// storm of changes costs one run at a time and at most one more waiting.
#pragma once

#include "api/types.h"
#include "ffi/error.h"
#include "ffi/handle.h"
#include "ffi/pumps.h"
#include "index/index.h"
#include "index/workspace/pipeline.h"
#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "util/poison_mutex.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillet::ffi {

// What one background run covers.
struct RunScope {
    // An incremental pass over the whole workspace.
    struct Full {};
    // A pass over the named paths (normalised when the run starts).
    struct Paths {
        std::vector<std::string> paths;
    };
    // A reset of the index, then a full pass.
    struct Rebuild {};
    std::variant<Full, Paths, Rebuild> value;
};

class FfiWorkspaceIndex final : public ApiObject {
public:
    // Made by the runtime: a handle of its task runtime, the open index, a
    // child of the runtime's root token and a sender of its progress channel.
    static Ref<FfiWorkspaceIndex> create(runtime::Handle runtime,
                                         std::shared_ptr<index::Index> index,
                                         runtime::CancellationToken token,
                                         ProgressSender progress_tx);

    // Carries out a rename plan on the calling thread, which waits for the
    // whole of it (reindexing included). Refused with Panic on a thread of
    // the task runtime.
    ApiResult<void> apply_rename(api::FfiRenamePlan plan, std::vector<std::string> allow_roots,
                                 std::vector<std::string> skip_paths) const;
    ApiResult<std::vector<api::FfiBacklink>> backlinks(std::string path) const;
    // Cancels the most recently started run; older runs go on.
    ApiResult<void> cancel() const;
    std::string db_path() const;
    ApiResult<std::uint64_t> file_count() const;
    ApiResult<api::FfiTagFilesPage> files_with_tag(std::string tag, std::uint32_t limit,
                                                   std::optional<std::string> cursor) const;
    // Finishes the renames whose process died before they ended (their
    // journals beside the index), on the calling thread; none when there
    // were none. Refused with Panic on a thread of the task runtime.
    ApiResult<std::optional<api::FfiRenameRecovery>> finish_interrupted_renames() const;
    ApiResult<void> index_now() const;
    // Set when a run starts, cleared when any run ends (or is dropped
    // unrun, as after the runtime's shutdown).
    bool is_indexing() const;
    // The report of the run that ended last without failure.
    std::optional<api::FfiIndexReport> last_report() const;
    ApiResult<std::vector<api::FfiTreeEntry>> list_children(std::string dir) const;
    ApiResult<api::FfiRenamePlan> plan_rename(std::string old_path, std::string new_path,
                                              std::vector<api::FfiOpenText> open_texts) const;
    ApiResult<std::vector<api::FfiQuickOpenHit>>
    quick_open(std::string query, std::vector<std::string> recents, std::uint32_t limit) const;
    ApiResult<void> rebuild() const;
    ApiResult<void> reindex(std::vector<std::string> paths) const;
    // Replaces the database by an empty one, synchronously; runs going on
    // are not cancelled.
    ApiResult<void> reset() const;
    ApiResult<api::FfiLinkResolution> resolve_link(std::string from_path, std::string target,
                                                   api::FfiLinkKind kind) const;
    std::string root() const;
    ApiResult<api::FfiSearchPage> search(std::string query, std::uint32_t limit,
                                         std::optional<api::FfiSearchCursor> cursor) const;
    ApiResult<std::vector<api::FfiTagCount>> tags(std::string prefix, std::uint32_t limit) const;
    bool uses_portable_db() const;

    // Starts a background run and returns at once; it becomes the run that
    // cancel reaches.
    void start_run(RunScope scope) const;
    // A run over `path` for the runtime's hooks, coalesced (see above).
    void schedule_reindex(std::string path) const;
    // The root as the index was opened with it (canonical where that succeeded).
    const std::filesystem::path& root_path() const { return index_->root(); }

private:
    class Run;
    struct PendingPaths;
    class PendingTicket;
    friend struct FfiWorkspaceIndexProbe; // tests poison the locks through it

    FfiWorkspaceIndex(runtime::Handle runtime, std::shared_ptr<index::Index> index,
                      runtime::CancellationToken token, ProgressSender progress_tx);
    ~FfiWorkspaceIndex() override = default;

    Ref<FfiWorkspaceIndex> ref() const;
    runtime::CancellationToken track_new_run() const;
    // Queues a run under `token` whose scope is decided when its turn comes.
    void launch(runtime::CancellationToken token,
                std::move_only_function<index::workspace::IndexScope()> scope_at_start) const;

    runtime::Handle runtime_;
    std::shared_ptr<index::Index> index_;
    runtime::CancellationToken token_;
    ProgressSender progress_tx_;
    mutable util::PoisonMutex<std::optional<runtime::CancellationToken>> current_run_;
    mutable util::PoisonMutex<std::optional<index::workspace::IndexReport>> last_report_;
    mutable std::atomic<bool> indexing_{false};
    mutable std::mutex pending_mutex_; // held alone, never with another lock
    mutable std::shared_ptr<PendingPaths> pending_;
};

} // namespace quillet::ffi
