// FfiRuntime: the core's one long-lived API object. It owns the task runtime
// all background work runs on, the event queue and its two pumps, the write
// allowlist its documents and file creation share, the registry of attached
// workspace indexes and the lazily made file watcher. A save of a document
// it opened, or a change the watcher reports, starts a run in every attached
// index whose root holds the file.
//
// Locks: the allowlist, the registry, the task runtime slot and the watcher
// slot each have their own, and no method holds two at once. The hooks hold
// the registry's while they start runs, so it comes before an index's own.
#pragma once

#include "api/types.h"
#include "ffi/document.h"
#include "ffi/error.h"
#include "ffi/event_queue.h"
#include "ffi/handle.h"
#include "ffi/pumps.h"
#include "ffi/workspace_index.h"
#include "ffi/write_allowlist.h"
#include "io/watcher.h"
#include "runtime/cancellation.h"
#include "runtime/runtime.h"
#include "util/poison_mutex.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::ffi {

inline constexpr std::uint64_t kEventQueueCapacity = 1024;
inline constexpr std::chrono::milliseconds kWatchDebounce{150};
inline constexpr std::chrono::seconds kShutdownLimit{2};

// The attached indexes, in the order they were attached.
using IndexRegistry = util::PoisonMutex<std::vector<Ref<FfiWorkspaceIndex>>>;

// The save hook of the runtime's documents: a run over the saved file (its
// normalised path) in every attached index whose root holds it.
void reindex_on_save(IndexRegistry& registry, const std::filesystem::path& path);

// The watcher's callback: the change goes out as a file event, then starts a
// run over its path in every attached index whose root holds it.
void on_file_change(const FileEventSender& events, IndexRegistry& registry,
                    const io::watcher::FileChange& change);

class FfiRuntime final : public ApiObject {
public:
    // Starts the task runtime (1 to 8 workers, by the processors available)
    // and the two pumps; Runtime with the system's text when it cannot.
    static ApiResult<Ref<FfiRuntime>> start();

    void add_allowed_root(std::string path) const;
    // Keeps the index already attached with an equal root, if any.
    ApiResult<void> attach_index(Ref<FfiWorkspaceIndex> index) const;
    // Creates a new file (never a folder) under an allowed root. The write
    // is not recorded as the core's own, so a watcher reports it.
    ApiResult<void> create_file(std::string path, std::string initial_text) const;
    // Detaches every index whose root is the argument's canonical form.
    // Runs going on are not cancelled.
    ApiResult<void> detach_index(std::string root) const;
    // As if the watcher had seen it; starts no run.
    void emit_file_event(api::FfiFileEvent event) const;
    Ref<FfiEventQueue> event_queue() const;
    // True from the first watch operation until stop_watching.
    bool is_watching() const;
    ApiResult<Ref<FfiDocument>> open_document(std::string path) const;
    ApiResult<Ref<FfiWorkspaceIndex>> open_workspace_index(std::string root) const;
    // Opens, neither attaches nor indexes; Runtime "runtime is shut down"
    // after shutdown.
    ApiResult<Ref<FfiWorkspaceIndex>> open_workspace_index_with(std::string root,
                                                                bool experimental_formats) const;
    // Offered without waiting; dropped when the channel is full or closed.
    void report_index_progress(api::FfiIndexProgress progress) const;
    // Cancels all background work and stops the task runtime, waiting at
    // most two seconds for work still running. Idempotent.
    void shutdown() const;
    ApiResult<void> stop_watching() const;
    ApiResult<void> unwatch(std::string path) const;
    // Edit settings reach the planner with each call; nothing here keeps them.
    void update_settings(api::FfiEditSettings settings) const;
    ApiResult<void> watch_file(std::string path) const;
    ApiResult<void> watch_workspace(std::string path) const;

    // The roots of the attached indexes, in order (tests, diagnostics).
    std::vector<std::string> attached_roots() const;

private:
    friend struct FfiRuntimeProbe; // tests poison the locks through it

    explicit FfiRuntime(runtime::Runtime runtime);
    ~FfiRuntime() override;

    // The watcher, made first when the slot is empty.
    ApiResult<std::shared_ptr<io::watcher::Watcher>> watcher() const;

    runtime::CancellationToken root_;
    Ref<FfiEventQueue> queue_;
    std::shared_ptr<WriteAllowlist> allowlist_;
    ProgressSender progress_tx_;
    FileEventSender file_tx_;
    std::shared_ptr<IndexRegistry> registry_;
    FfiDocument::SaveHook save_hook_;
    mutable util::PoisonMutex<std::optional<runtime::Runtime>> runtime_;
    mutable util::PoisonMutex<std::shared_ptr<io::watcher::Watcher>> watcher_;
};

} // namespace quillet::ffi
