/*
 * Ties together the task runtime, the event queue, the write allowlist, the registry of attached
 * indexes and a file watcher made on first use. A change seen by the watcher goes through a
 * broadcast channel and its pump to the event queue, and also starts runs in the attached indexes
 * that hold the path; a save starts such runs through the save hook. Index progress has a channel
 * and a pump of its own into the same queue. The pumps must be cancelled through root_ before the
 * task runtime stops. The registry, runtime and watcher sit behind separate locks, and each caller
 * decides what a poisoned one means.
 */
#include "ffi/runtime.h"

#include "error/io_error.h"
#include "ffi/convert.h"
#include "ffi/locking.h"
#include "io/files.h"
#include "util/path_text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quillet::ffi {

namespace fs = std::filesystem;

namespace {

inline constexpr std::string_view kShutDown = "runtime is shut down";

// A run over `path` in every attached index whose root holds it.
void start_runs_under(IndexRegistry& registry, const fs::path& path) {
    // Nested roots each get a run: with /a and /a/b attached, a change to /a/b/c.md schedules
    // both. schedule_reindex is called with the registry locked, so it must not come back for this
    // lock.
    locked_or_skip(registry, [&](std::vector<Ref<FfiWorkspaceIndex>>& indexes) {
        for (const auto& index : indexes) {
            if (util::path_is_under(path.native(), index->root_path().native())) {
                index->schedule_reindex(path_text(path));
            }
        }
    });
}

// The parent folder and the file name of `path` by its components: "/a/b/"
// names "b"; "/a/..", "/" and a bare "name" have no name or no parent.
struct ParentAndName {
    std::string parent;
    std::string name;
};

std::optional<ParentAndName> split_parent(std::string_view path) {
    auto parts = util::path_components(path);
    if (parts.size() < 2 || parts.back() == "." || parts.back() == "..") {
        return std::nullopt;
    }
    ParentAndName out{.parent = {}, .name = std::string(parts.back())};
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // Adds a slash only where one is needed: the parts "/", "a", "b" give the parent "/a"
        // rather than "//a", and "a", "b", "c" give "a/b".
        if (!out.parent.empty() && out.parent.back() != '/') {
            out.parent += '/';
        }
        out.parent += parts[i];
    }
    return out;
}

FfiError io_failure(int err) {
    return FfiError::Io{error::os_error_text(err)};
}

// Writes all of `bytes` to `fd` and syncs it to disk.
std::expected<void, int> write_and_sync(int fd, std::string_view bytes) {
    // Stops at the first failure and leaves `fd` open; closing it is the caller's job in both
    // outcomes.
    if (auto written = io::write_all(fd, bytes); !written) {
        return written;
    }
    if (::fsync(fd) != 0) {
        return std::unexpected(errno);
    }
    return {};
}

// The registry the core's saves record into, as the watcher holds it. Never
// destroyed, so the watcher's detached thread may use it until the end.
std::shared_ptr<io::watcher::OwnWrites> shared_own_writes() {
    // The deleter does nothing because the pointer owns nothing; the default one would delete the
    // global object when the last holder lets go.
    return std::shared_ptr<io::watcher::OwnWrites>(&io::watcher::OwnWrites::global(),
                                                   [](io::watcher::OwnWrites*) {});
}

} // namespace

void reindex_on_save(IndexRegistry& registry, const fs::path& path) {
    // The save hook passes the path as the save gave it, so it is normalized before it is compared
    // with the index roots.
    start_runs_under(registry, io::watcher::normalize(path));
}

void on_file_change(const FileEventSender& events, IndexRegistry& registry,
                    const io::watcher::FileChange& change) {
    events.send(to_api(change)); // dropped when the pump has ended
    start_runs_under(registry, change.path);
}

// ---- life ----

ApiResult<Ref<FfiRuntime>> FfiRuntime::start() {
    return catch_panic([]() -> ApiResult<Ref<FfiRuntime>> {
        auto runtime = runtime::Runtime::start();
        if (!runtime) {
            return std::unexpected(FfiError::Runtime{runtime.error().message});
        }
        return Ref<FfiRuntime>::adopt(new FfiRuntime(std::move(*runtime)));
    });
}

FfiRuntime::FfiRuntime(runtime::Runtime runtime)
    : queue_(FfiEventQueue::create(kEventQueueCapacity)),
      allowlist_(std::make_shared<WriteAllowlist>()), registry_(std::make_shared<IndexRegistry>()),
      runtime_(std::in_place, std::in_place, std::move(runtime)) {
    // The slot was filled in the initializer list and nobody else can reach the lock yet, so
    // neither the lock's result nor the optional is checked.
    auto handle = (**runtime_.lock())->handle();
    auto [progress_tx, progress_rx] = runtime::channel<api::FfiIndexProgress>(kProgressChannelRoom);
    auto [file_tx, file_rx] = runtime::broadcast<api::FfiFileEvent>(kFileEventChannelRoom);
    // The object keeps a sender of each channel, so the pumps do not end for want of senders while
    // it lives; cancelling root_ is what ends them.
    progress_tx_ = std::move(progress_tx);
    file_tx_ = std::move(file_tx);
    progress_event_pump(handle, root_, std::move(progress_rx), queue_);
    file_event_pump(handle, root_, std::move(file_rx), queue_);
    // The hook captures the registry and not `this`: a document may hold the hook after the
    // runtime is gone without keeping the runtime alive or pointing into it.
    save_hook_ = std::make_shared<const std::function<void(const fs::path&)>>(
        [registry = registry_](const fs::path& path) { reindex_on_save(*registry, path); });
}

FfiRuntime::~FfiRuntime() {
    // Ends the pumps and every run; the task runtime stops with its slot.
    root_.cancel();
}

void FfiRuntime::shutdown() const {
    // Comes first, because a turn dropped by a stopping task runtime would leave its pump waiting
    // for ever. It also takes effect when the lock below turns out to be poisoned.
    root_.cancel();
    auto slot = runtime_.lock();
    if (!slot) {
        return;
    }
    // Waits with the slot locked, so an index open meanwhile finds it empty.
    if (auto runtime = std::exchange(**slot, std::nullopt)) {
        // The slot is already empty here, so a second shutdown finds nothing to wait for, and
        // opening an index from now on fails with kShutDown.
        runtime->shutdown_timeout(kShutdownLimit);
    }
}

// ---- documents, indexes, files ----

void FfiRuntime::add_allowed_root(std::string path) const {
    allowlist_->add_root(path);
}

ApiResult<Ref<FfiDocument>> FfiRuntime::open_document(std::string path) const {
    return catch_panic([&] { return open_document_with(path, allowlist_, save_hook_); });
}

ApiResult<Ref<FfiWorkspaceIndex>> FfiRuntime::open_workspace_index(std::string root) const {
    return open_workspace_index_with(std::move(root), false);
}

ApiResult<Ref<FfiWorkspaceIndex>>
FfiRuntime::open_workspace_index_with(std::string root, bool experimental_formats) const {
    return catch_panic([&]() -> ApiResult<Ref<FfiWorkspaceIndex>> {
        // Checked before the disk is touched, so a runtime that was shut down fails early. Only a
        // handle leaves the lock; the runtime itself stays in its slot.
        auto handle = locked_or_fail(
            runtime_, kRuntimeLockPoisoned,
            [](std::optional<runtime::Runtime>& slot) -> ApiResult<runtime::Handle> {
                if (!slot) {
                    return std::unexpected(FfiError::Runtime{std::string(kShutDown)});
                }
                return slot->handle();
            });
        if (!handle) {
            return std::unexpected(handle.error());
        }
        // Opened outside every lock: it reads the disk and may build a database.
        auto index = index::Index::open(root, experimental_formats);
        if (!index) {
            return std::unexpected(to_ffi(index.error()));
        }
        // The child token lets root_ end this index's runs along with the rest. The new index is
        // not attached yet: saves and watched changes reach it only after attach_index.
        return FfiWorkspaceIndex::create(std::move(*handle), std::move(*index), root_.child_token(),
                                         progress_tx_);
    });
}

ApiResult<void> FfiRuntime::attach_index(Ref<FfiWorkspaceIndex> index) const {
    return catch_panic([&] {
        return locked_or_fail(*registry_, kIndexRegistryLockPoisoned,
                              [&](std::vector<Ref<FfiWorkspaceIndex>>& indexes) {
                                  const auto& root = index->root_path().native();
                                  bool known = std::ranges::any_of(indexes, [&](const auto& other) {
                                      return util::paths_equal(other->root_path().native(), root);
                                  });
                                  // Roots are unique in the registry. Attaching a second index for
                                  // a known root succeeds but changes nothing: the first one stays
                                  // and the new reference is dropped.
                                  if (!known) {
                                      indexes.push_back(std::move(index));
                                  }
                              });
    });
}

ApiResult<void> FfiRuntime::detach_index(std::string root) const {
    return catch_panic([&]() -> ApiResult<void> {
        // Attached roots are canonical, so the argument is compared in that
        // form too: any spelling of the folder detaches it.
        fs::path canonical = canonical_or_raw(root);
        std::vector<Ref<FfiWorkspaceIndex>> detached;
        auto done = locked_or_fail(
            *registry_, kIndexRegistryLockPoisoned,
            [&](std::vector<Ref<FfiWorkspaceIndex>>& indexes) {
                // `kept` is the range to remove: stable_partition returns the tail that failed the
                // test. With A, B, C attached and B detached, the order becomes A, C, B, and the
                // tail B is moved out and erased. The rest keep their order, and a root that is
                // not attached gives an empty tail and still succeeds.
                auto kept = std::ranges::stable_partition(indexes, [&](const auto& index) {
                    return !util::paths_equal(index->root_path().native(), canonical.native());
                });
                std::ranges::move(kept, std::back_inserter(detached));
                indexes.erase(kept.begin(), kept.end());
            });
        return done; // the detached indexes are released outside the lock
    });
}

std::vector<std::string> FfiRuntime::attached_roots() const {
    // An empty list can mean that nothing is attached or that the lock is poisoned.
    return locked_or(*registry_, std::vector<std::string>{},
                     [](const std::vector<Ref<FfiWorkspaceIndex>>& indexes) {
                         std::vector<std::string> roots;
                         for (const auto& index : indexes) {
                             roots.push_back(index->root());
                         }
                         return roots;
                     });
}

ApiResult<void> FfiRuntime::create_file(std::string path, std::string initial_text) const {
    return catch_panic([&]() -> ApiResult<void> {
        // One error serves every refusal below, and it carries the path as the caller wrote it,
        // not the resolved one.
        const FfiError not_allowed = FfiError::NotAllowed{path};
        auto roots = allowlist_->roots();
        auto split = split_parent(path);
        if (!split) {
            return std::unexpected(not_allowed);
        }
        std::error_code ec;
        // The parent folder must exist, or this fails. Resolving links and ".." first makes the
        // root check see the real folder: with the root /n, the path /n/../x/f.md has the parent
        // /x and is refused.
        fs::path parent = fs::canonical(split->parent, ec);
        if (ec) {
            return std::unexpected(not_allowed);
        }
        // Roots are resolved again at each check: one may have appeared since.
        bool allowed = std::ranges::any_of(roots, [&](const fs::path& root) {
            std::error_code root_ec;
            fs::path canonical_root = fs::canonical(root, root_ec);
            // A root that cannot be resolved just does not match; the other roots are still tried.
            // With no roots at all, every path is refused.
            return !root_ec && util::path_is_under(parent.native(), canonical_root.native());
        });
        if (!allowed) {
            return std::unexpected(not_allowed);
        }
        fs::path target = parent / split->name;
        // O_EXCL makes the existence check and the creation one step, so an existing file is never
        // opened or cut short, not even through a link of that name. The process umask narrows the
        // mode 0666.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                return std::unexpected(FfiError::Io{"file already exists: " + path_text(target)});
            }
            return std::unexpected(io_failure(errno));
        }
        auto written = write_and_sync(fd, initial_text);
        // Closed before either result is examined, so a failed write does not leak the descriptor.
        // `written` holds its own error code, which close cannot overwrite, and that error is
        // reported first.
        int closed = ::close(fd);
        if (!written) {
            return std::unexpected(io_failure(written.error()));
        }
        if (closed != 0) {
            return std::unexpected(io_failure(errno));
        }
        return {};
    });
}

// ---- events ----

void FfiRuntime::emit_file_event(api::FfiFileEvent event) const {
    // Takes the same channel to the queue as the watcher's events, but starts no run in the
    // indexes.
    file_tx_.send(std::move(event));
}

// A refused value is dropped, so a full channel never holds up the caller.
void FfiRuntime::report_index_progress(api::FfiIndexProgress progress) const {
    (void)progress_tx_.try_send(std::move(progress));
}

Ref<FfiEventQueue> FfiRuntime::event_queue() const {
    return queue_;
}

void FfiRuntime::update_settings(api::FfiEditSettings) const {}

// ---- watching ----

ApiResult<std::shared_ptr<io::watcher::Watcher>> FfiRuntime::watcher() const {
    using Watcher = io::watcher::Watcher;
    return locked_or_fail(
        watcher_, kWatcherLockPoisoned,
        [&](std::shared_ptr<Watcher>& slot) -> ApiResult<std::shared_ptr<Watcher>> {
            // Made under the lock, so two first callers end up sharing one watcher.
            if (slot) {
                return slot;
            }
            // Holds its own sender and a share of the registry instead of `this`, so a late
            // callback does not depend on this object's life.
            auto callback = [events = file_tx_,
                             registry = registry_](const io::watcher::FileChange& change) {
                on_file_change(events, *registry, change);
            };
            auto created = Watcher::create(callback, shared_own_writes(), kWatchDebounce);
            if (!created) {
                // The slot stays empty on failure, so the next call tries again.
                return std::unexpected(to_ffi(created.error()));
            }
            slot = std::move(*created);
            return slot;
        });
}

bool FfiRuntime::is_watching() const {
    return locked_or(watcher_, false, [](const std::shared_ptr<io::watcher::Watcher>& slot) {
        // True says that a watcher exists, not that it watches a path: unwatch leaves it in the
        // slot, and only stop_watching takes it out.
        return slot != nullptr;
    });
}

ApiResult<void> FfiRuntime::watch_file(std::string path) const {
    return catch_panic([&]() -> ApiResult<void> {
        auto watcher = this->watcher();
        if (!watcher) {
            return std::unexpected(watcher.error());
        }
        // The watcher lock is already released here; the shared pointer keeps the watcher alive if
        // stop_watching empties the slot meanwhile.
        return to_ffi((*watcher)->watch_file(path));
    });
}

ApiResult<void> FfiRuntime::watch_workspace(std::string path) const {
    return catch_panic([&]() -> ApiResult<void> {
        auto watcher = this->watcher();
        if (!watcher) {
            return std::unexpected(watcher.error());
        }
        return to_ffi((*watcher)->watch_workspace(path));
    });
}

ApiResult<void> FfiRuntime::unwatch(std::string path) const {
    return catch_panic([&]() -> ApiResult<void> {
        auto watcher = this->watcher();
        if (!watcher) {
            return std::unexpected(watcher.error());
        }
        return to_ffi((*watcher)->unwatch(path));
    });
}

ApiResult<void> FfiRuntime::stop_watching() const {
    return catch_panic([&] {
        return locked_or_fail(watcher_, kWatcherLockPoisoned,
                              [](std::shared_ptr<io::watcher::Watcher>& slot) -> ApiResult<void> {
                                  // The slot is emptied before the stop, so the next watch call
                                  // makes a new watcher even when this stop reports a failure. The
                                  // lock is held until the stop returns, and stopping with no
                                  // watcher succeeds.
                                  auto watcher = std::exchange(slot, nullptr);
                                  if (!watcher) {
                                      return {};
                                  }
                                  return to_ffi(watcher->stop());
                              });
    });
}

} // namespace quillet::ffi
