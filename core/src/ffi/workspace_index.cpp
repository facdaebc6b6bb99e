/*
 * Runs indexing jobs in the background for one index and answers queries about it on the caller's
 * thread. A run passes through launch, which sets the indexing flag, connects a progress channel
 * and submits a job to the write gate; the job works out its scope only once its turn has come.
 * Explicit requests queue a job each, while hook paths gather in a shared pending batch until its
 * job starts. Both kinds put their token in the slot that cancel empties. Queries leave the run
 * state alone.
 */
#include "ffi/workspace_index.h"

#include "ffi/convert.h"
#include "ffi/locking.h"
#include "index/refactor/apply.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/write_gate.h"
#include "io/watcher.h"

#include <algorithm>
#include <utility>

namespace quillet::ffi {

namespace workspace = index::workspace;

// The owner of one run as the pipeline sees it. It clears `indexing` when
// the run ends, and also when it is destroyed without having run (the
// runtime refused or dropped the job, as after its shutdown), so the flag
// never stays set for a run that will not execute.
class FfiWorkspaceIndex::Run final : public workspace::RunOwner {
public:
    explicit Run(Ref<FfiWorkspaceIndex> owner) : owner_(std::move(owner)) {}
    ~Run() override {
        // A run that has ended must not touch the flag again: if run A ends, run B starts and sets
        // the flag, and only then A is destroyed, a second clear would hide B.
        if (!ended_.load()) {
            owner_->indexing_.store(false);
        }
    }

    // The report is replaced as a whole, so a reader sees the figures of one run and not a mix of
    // two.
    void store_report(const workspace::IndexReport& report) override {
        locked_or_skip(owner_->last_report_, [&](auto& slot) { slot = report; });
    }
    void clear_indexing() override {
        ended_.store(true);
        owner_->indexing_.store(false);
    }
    // A failed run reports nothing: last_report keeps the last good one.
    void run_failed(const IndexError&) override {}

private:
    // Keeps the index object alive while its job is queued or running, even if the interface has
    // let go of it.
    Ref<FfiWorkspaceIndex> owner_;
    std::atomic<bool> ended_{false};
};

// A hook run waiting for its turn; later hook paths join it until it starts.
struct FfiWorkspaceIndex::PendingPaths {
    // Also tells later hook paths whether the batch can still be joined.
    runtime::CancellationToken token;
    // Paths as the hooks gave them, without exact repeats. Guarded by pending_mutex_ while the
    // batch is open; once closed, only the ticket reads them.
    std::vector<std::string> paths;
};

// Travels with a hook run's job. When the turn comes, take() closes the
// batch; when the job is dropped unrun, the batch is withdrawn, so no later
// hook path joins a run that will never execute (nor sets indexing for it).
class FfiWorkspaceIndex::PendingTicket {
public:
    PendingTicket(Ref<FfiWorkspaceIndex> owner, std::shared_ptr<PendingPaths> batch)
        : owner_(std::move(owner)), batch_(std::move(batch)) {}
    // Moving empties the source's batch_, so its destructor does nothing and only the ticket that
    // ends up inside the job can withdraw the batch.
    PendingTicket(PendingTicket&&) noexcept = default;
    // A defaulted assignment would overwrite the batch already held without withdrawing it.
    PendingTicket& operator=(PendingTicket&&) = delete;
    ~PendingTicket() {
        if (!owner_ || !batch_) {
            return;
        }
        std::lock_guard lock(owner_->pending_mutex_);
        // The pending batch may be a newer one, opened after this one was cancelled. Dropping the
        // old job must then leave both that batch and the flag alone.
        if (owner_->pending_ == batch_) {
            owner_->pending_.reset();
            owner_->indexing_.store(false);
        }
    }

    // May be called once, since it leaves batch_ null. Hook paths join under the same mutex, so
    // each one either got in before this point and is returned here, or finds the batch closed and
    // opens another. The null batch_ also keeps the destructor from withdrawing a batch that did
    // run.
    std::vector<std::string> take() {
        std::lock_guard lock(owner_->pending_mutex_);
        if (owner_->pending_ == batch_) {
            owner_->pending_.reset();
        }
        return std::move(std::exchange(batch_, nullptr)->paths);
    }

private:
    Ref<FfiWorkspaceIndex> owner_;
    std::shared_ptr<PendingPaths> batch_;
};

namespace {

// Keeps order and count: two spellings that normalise to the same path stay as two entries.
workspace::IndexScope::Paths normalized(const std::vector<std::string>& paths) {
    workspace::IndexScope::Paths out;
    out.paths.reserve(paths.size());
    for (const auto& path : paths) {
        out.paths.push_back(io::watcher::normalize(path));
    }
    return out;
}

// Has one overload for each kind of scope, so a new alternative in RunScope does not compile until
// it is handled here.
workspace::IndexScope index_scope(const RunScope& scope) {
    struct Convert {
        workspace::IndexScope operator()(const RunScope::Full&) const {
            return {workspace::IndexScope::Full{}};
        }
        workspace::IndexScope operator()(const RunScope::Paths& p) const {
            return {normalized(p.paths)};
        }
        workspace::IndexScope operator()(const RunScope::Rebuild&) const {
            return {workspace::IndexScope::Rebuild{}};
        }
    };
    return std::visit(Convert{}, scope.value);
}

} // namespace

FfiWorkspaceIndex::FfiWorkspaceIndex(runtime::Handle runtime, std::shared_ptr<index::Index> index,
                                     runtime::CancellationToken token, ProgressSender progress_tx)
    : runtime_(std::move(runtime)), index_(std::move(index)), token_(std::move(token)),
      progress_tx_(std::move(progress_tx)) {}

Ref<FfiWorkspaceIndex> FfiWorkspaceIndex::create(runtime::Handle runtime,
                                                 std::shared_ptr<index::Index> index,
                                                 runtime::CancellationToken token,
                                                 ProgressSender progress_tx) {
    return Ref<FfiWorkspaceIndex>::adopt(new FfiWorkspaceIndex(
        std::move(runtime), std::move(index), std::move(token), std::move(progress_tx)));
}

// The reference is counted first because adopt takes over an existing one without adding its own.
// The cast is needed since runs start from const methods while Ref holds a non-const pointer.
Ref<FfiWorkspaceIndex> FfiWorkspaceIndex::ref() const {
    retain();
    return Ref<FfiWorkspaceIndex>::adopt(const_cast<FfiWorkspaceIndex*>(this));
}

// ---- runs ----

runtime::CancellationToken FfiWorkspaceIndex::track_new_run() const {
    // As a child of the index's token, it can be cancelled for this run alone, yet still follows
    // when the index's token is cancelled.
    auto token = token_.child_token();
    // The token replaced is released, not cancelled: its run goes on.
    locked_or_skip(current_run_, [&](auto& slot) { slot = token; });
    return token;
}

void FfiWorkspaceIndex::launch(
    runtime::CancellationToken token,
    std::move_only_function<workspace::IndexScope()> scope_at_start) const {
    // Comes before the job is submitted. A run that finished at once would otherwise clear the
    // flag first, and this store would then leave it set with nothing running.
    indexing_.store(true);
    auto [progress, run_progress] = runtime::channel<workspace::IndexProgress>(kRunProgressRoom);
    // The forwarder ends with the run's channel, or at shutdown through the
    // index's token; cancelling the run alone leaves it to the channel.
    progress_send_task(runtime_, token_, std::move(run_progress), progress_tx_);
    workspace::RunContext context{.runtime = runtime_,
                                  .index = index_,
                                  .token = std::move(token),
                                  .progress = std::move(progress),
                                  .parse_concurrency = 0,
                                  .before_batch = {}};
    // Made before submission so that a job dropped unrun destroys it, and its destructor clears
    // the flag set above.
    auto run = std::make_shared<Run>(ref());
    // The unnamed guard parameter lives until the job's body returns, which holds the gate for the
    // whole of run_indexing. The scope is computed inside the body, so a hook batch can keep
    // growing while the job waits.
    workspace::WriteGate::for_index(*index_)->submit(
        runtime_, [run, scope_at_start = std::move(scope_at_start),
                   context = std::move(context)](workspace::WriteGate::Guard) mutable {
            workspace::run_indexing(*run, scope_at_start(), std::move(context));
        });
}

// Does not coalesce: two calls in a row queue two runs, and cancel then reaches the second.
void FfiWorkspaceIndex::start_run(RunScope scope) const {
    launch(track_new_run(), [scope = std::move(scope)] { return index_scope(scope); });
}

// If a.md, b.md and a.md again arrive while the batch waits, one run covers a.md and b.md. A path
// that arrives after that run has taken its batch opens a new one, which waits behind it.
void FfiWorkspaceIndex::schedule_reindex(std::string path) const {
    std::shared_ptr<PendingPaths> batch;
    {
        std::lock_guard lock(pending_mutex_);
        // A path that joined a cancelled batch would be tied to a token already cancelled, so it
        // opens a new batch instead.
        if (pending_ && !pending_->token.is_cancelled()) {
            // Compares the text as given, so different spellings of one file are both kept.
            if (std::ranges::find(pending_->paths, path) == pending_->paths.end()) {
                pending_->paths.push_back(std::move(path));
            }
            // An earlier run may have ended since this batch was opened and cleared the flag,
            // although the batch is still waiting.
            indexing_.store(true);
            return;
        }
        batch =
            std::make_shared<PendingPaths>(PendingPaths{token_.child_token(), {std::move(path)}});
        pending_ = batch;
    }
    // This and the launch come after the pending lock is released: if the job is dropped during
    // the launch, the ticket's destructor takes that lock itself. Paths that join later do not
    // touch the slot, so a run started explicitly in between remains the one cancel reaches.
    locked_or_skip(current_run_, [&](auto& slot) { slot = batch->token; });
    // The batch closes when its turn comes; a later hook path starts the next one.
    launch(batch->token, [ticket = PendingTicket(ref(), batch)]() mutable {
        return workspace::IndexScope{normalized(ticket.take())};
    });
}

// Success means the run was queued, not that it finished; its outcome shows through is_indexing
// and last_report.
ApiResult<void> FfiWorkspaceIndex::index_now() const {
    return catch_panic([&]() -> ApiResult<void> {
        start_run({RunScope::Full{}});
        return {};
    });
}

ApiResult<void> FfiWorkspaceIndex::rebuild() const {
    return catch_panic([&]() -> ApiResult<void> {
        start_run({RunScope::Rebuild{}});
        return {};
    });
}

// An empty list still queues a run, one whose scope names no paths.
ApiResult<void> FfiWorkspaceIndex::reindex(std::vector<std::string> paths) const {
    return catch_panic([&]() -> ApiResult<void> {
        start_run({RunScope::Paths{std::move(paths)}});
        return {};
    });
}

ApiResult<void> FfiWorkspaceIndex::cancel() const {
    return catch_panic([&]() -> ApiResult<void> {
        // Emptying the slot makes a second cancel do nothing, rather than reach an older run. The
        // token is cancelled after the lock is released.
        std::optional<runtime::CancellationToken> latest;
        locked_or_skip(current_run_,
                       [&](auto& slot) { latest = std::exchange(slot, std::nullopt); });
        if (latest) {
            latest->cancel();
        }
        return {};
    });
}

bool FfiWorkspaceIndex::is_indexing() const {
    return indexing_.load();
}

// Empty until a run has stored a report. The fallback handed to locked_or is empty too, so a
// caller cannot tell the two cases apart.
std::optional<api::FfiIndexReport> FfiWorkspaceIndex::last_report() const {
    return locked_or(last_report_, std::optional<api::FfiIndexReport>{},
                     [](const std::optional<workspace::IndexReport>& report) {
                         return report ? std::optional(to_api(*report)) : std::nullopt;
                     });
}

// Leaves last_report as it was, so until another run succeeds it describes the database from
// before the reset.
ApiResult<void> FfiWorkspaceIndex::reset() const {
    return engine_call([&] { return index_->reset(); });
}

ApiResult<void> FfiWorkspaceIndex::apply_rename(api::FfiRenamePlan plan,
                                                std::vector<std::string> allow_roots,
                                                std::vector<std::string> skip_paths) const {
    return catch_panic([&]() -> ApiResult<void> {
        auto core_plan = from_api(std::move(plan));
        std::vector<std::filesystem::path> roots(allow_roots.begin(), allow_roots.end());
        index::refactor::ApplyOptions options;
        options.runtime = runtime_;
        // Waits for the apply here; refused on a thread of the task runtime,
        // whose own jobs the apply would wait for.
        auto applied = runtime::block_on([&] {
            return index::refactor::apply_rename(index_, core_plan, roots, skip_paths, options);
        });
        // An error at this level comes from block_on itself; the outcome of the rename is the
        // value inside, converted below.
        if (!applied) {
            return std::unexpected(FfiError::Panic{applied.error().message});
        }
        return to_ffi(std::move(*applied));
    });
}

ApiResult<std::optional<api::FfiRenameRecovery>>
FfiWorkspaceIndex::finish_interrupted_renames() const {
    return catch_panic([&]() -> ApiResult<std::optional<api::FfiRenameRecovery>> {
        index::refactor::ApplyOptions options;
        options.runtime = runtime_;
        auto finished = runtime::block_on(
            [&] { return index::refactor::finish_interrupted_renames(index_, options); });
        // The result has three layers: whether the wait was allowed, whether the recovery
        // succeeded, and whether there was anything to recover. Each is checked before the next is
        // read.
        if (!finished) {
            return std::unexpected(FfiError::Panic{finished.error().message});
        }
        if (!*finished) {
            return std::unexpected(to_ffi(std::move(finished->error())));
        }
        // Nothing to finish is a success with an empty value, not an error.
        if (!**finished) {
            return std::optional<api::FfiRenameRecovery>();
        }
        return std::optional<api::FfiRenameRecovery>(to_api(std::move(***finished)));
    });
}

// ---- queries ----

ApiResult<std::vector<api::FfiBacklink>> FfiWorkspaceIndex::backlinks(std::string path) const {
    return engine_call([&] { return index_->backlinks(path); }, as_api);
}

std::string FfiWorkspaceIndex::db_path() const {
    return path_text(index_->db_path());
}

ApiResult<std::uint64_t> FfiWorkspaceIndex::file_count() const {
    // The count is signed and the interface's type is not: a cast alone would turn -1 into
    // 18446744073709551615, so negative counts become 0.
    return engine_call([&] { return index_->file_count(); },
                       [](std::int64_t count) {
                           return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
                       });
}

ApiResult<api::FfiTagFilesPage>
FfiWorkspaceIndex::files_with_tag(std::string tag, std::uint32_t limit,
                                  std::optional<std::string> cursor) const {
    return engine_call([&] { return index_->files_with_tag(tag, limit, cursor); }, as_api);
}

ApiResult<std::vector<api::FfiTreeEntry>> FfiWorkspaceIndex::list_children(std::string dir) const {
    return engine_call([&] { return index::refactor::list_children(*index_, dir); }, as_api);
}

ApiResult<api::FfiRenamePlan>
FfiWorkspaceIndex::plan_rename(std::string old_path, std::string new_path,
                               std::vector<api::FfiOpenText> open_texts) const {
    return engine_call(
        [&] {
            std::vector<index::refactor::OpenText> open;
            open.reserve(open_texts.size());
            // The strings are moved out of this call's own copy, so the lambda must not run twice.
            for (auto& text : open_texts) {
                open.push_back({std::move(text.path), std::move(text.text)});
            }
            return index::refactor::plan_rename(*index_, old_path, new_path, open);
        },
        as_api);
}

ApiResult<std::vector<api::FfiQuickOpenHit>>
FfiWorkspaceIndex::quick_open(std::string query, std::vector<std::string> recents,
                              std::uint32_t limit) const {
    return engine_call([&] { return index_->quick_open(query, recents, limit); }, as_api);
}

ApiResult<api::FfiLinkResolution> FfiWorkspaceIndex::resolve_link(std::string from_path,
                                                                  std::string target,
                                                                  api::FfiLinkKind kind) const {
    return engine_call([&] { return index_->resolve_link(from_path, target, from_api(kind)); },
                       as_api);
}

// Meant for text: where the root is not well-formed UTF-8 this can differ from root_path(), which
// keeps the path itself.
std::string FfiWorkspaceIndex::root() const {
    return path_text(index_->root());
}

ApiResult<api::FfiSearchPage>
FfiWorkspaceIndex::search(std::string query, std::uint32_t limit,
                          std::optional<api::FfiSearchCursor> cursor) const {
    return engine_call(
        [&] {
            // Stays empty when the caller gives no cursor; a given one is converted to the index's
            // own type first.
            std::optional<index::fts::SearchCursor> from;
            if (cursor) {
                from = from_api(*cursor);
            }
            return index_->search(query, limit, from);
        },
        as_api);
}

ApiResult<std::vector<api::FfiTagCount>> FfiWorkspaceIndex::tags(std::string prefix,
                                                                 std::uint32_t limit) const {
    return engine_call([&] { return index_->tags(prefix, limit); }, as_api);
}

bool FfiWorkspaceIndex::uses_portable_db() const {
    return index_->portable();
}

} // namespace quillet::ffi
