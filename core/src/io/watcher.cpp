/*
 * Keeps the set of watched paths in step with the backend's watches and starts the thread that
 * delivers changes. Notices go from the backend through on_backend_event into a channel, whose
 * receiver debounce_loop owns along with the callback and the shared filter. Watcher's methods
 * edit that filter and tell the backend which folders to watch or release. Each holds the backend
 * lock from its first check to its last step, so these calls run one after another, while the
 * filter lock is taken only for short spells.
 */
#include "io/watcher.h"

#include "util/utf8.h"

#include <algorithm>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace quillet::io::watcher {

namespace fs = std::filesystem;

namespace {

// Linux allows a thread name 15 characters and a terminating null; this one has 13.
constexpr const char* kThreadName = "quillet-watch";

// Lossy because a Linux path may hold bytes that are not UTF-8, while the error message is text.
std::string text_of(const fs::path& path) {
    return util::to_utf8_lossy(path.native());
}

} // namespace

const char* to_string(FileChangeKind kind) {
    switch (kind) {
    case FileChangeKind::Created:
        return "created";
    case FileChangeKind::Modified:
        return "modified";
    case FileChangeKind::Removed:
        return "removed";
    case FileChangeKind::Renamed:
        return "renamed";
    }
    return "unknown";
}

std::string WatchError::text() const {
    if (auto* message = std::get_if<Message>(&value)) {
        return message->message;
    }
    if (auto* io = std::get_if<Io>(&value)) {
        return io->error.text();
    }
    // What remains once the message and I/O cases are ruled out.
    return "watch state lock poisoned";
}

fs::path normalize(const fs::path& path) {
    std::error_code ec;
    // Fails for a file that is already removed, which is why the parent is tried below. With the
    // error code passed in, a failed lookup is reported there instead of thrown.
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) {
        return canonical;
    }
    // A bare "a.md" has no parent to resolve and "notes/" has no file name to put back, so both
    // stay as given.
    if (!path.has_parent_path() || !path.has_filename()) {
        return path;
    }
    fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec) {
        return path;
    }
    // If /w/link leads to /real, a removed /w/link/a.md becomes /real/a.md, the same form it had
    // as a regular file there.
    return parent / path.filename();
}

void on_backend_event(const runtime::Sender<RawChange>& sender, const BackendNotice& notice) {
    if (!notice) {
        return;
    }
    // One notice may yield several changes; they are queued in the order raw_changes gives them.
    for (RawChange& change : raw_changes(*notice)) {
        if (!sender.try_send(std::move(change))) {
            return; // the watcher's thread is gone
        }
    }
}

std::expected<std::unique_ptr<Watcher>, WatchError>
Watcher::create(ChangeCallback callback, std::shared_ptr<OwnWrites> own_writes,
                std::chrono::milliseconds debounce, const BackendFactory& backend_factory) {
    // Unbounded, so changes that arrive before the thread starts wait in the queue and the backend
    // is not held up by a slow callback.
    auto [sender, receiver] = runtime::channel<RawChange>(runtime::kUnbounded);
    auto filter = std::make_shared<util::PoisonMutex<Filter>>();
    // The handler owns a sender of its own, so the channel stays open while either the backend's
    // handler or the Watcher holds one.
    auto backend = backend_factory([handler_sender = sender](BackendNotice notice) {
        on_backend_event(handler_sender, notice);
    });
    // Checked before the thread is started, so a failed backend leaves no thread behind.
    if (!backend) {
        return std::unexpected(WatchError::Message{std::move(backend.error())});
    }
    // own_writes and filter are copied, not moved, because the Watcher built below shares them
    // with the thread.
    DebounceInput input{std::move(receiver), std::move(callback), own_writes, filter, debounce};
    try {
        std::thread([input = std::move(input)]() mutable {
            ::pthread_setname_np(::pthread_self(), kThreadName);
            debounce_loop(std::move(input));
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(WatchError::Io{error::IoError::from_code(e.code())});
    }
    return std::unique_ptr<Watcher>(new Watcher(std::move(sender), std::move(own_writes),
                                                std::move(*backend), std::move(filter)));
}

Watcher::Watcher(runtime::Sender<RawChange> sender, std::shared_ptr<OwnWrites> own_writes,
                 std::unique_ptr<WatchBackend> backend, SharedFilter filter)
    : sender_(std::move(sender)), own_writes_(std::move(own_writes)), backend_(std::move(backend)),
      filter_(std::move(filter)) {}

std::expected<void, WatchError> Watcher::watch_file(const fs::path& path) {
    const fs::path file = normalize(path);
    const fs::path folder = file.parent_path();
    // The root "/" is its own parent, and a bare name that could not be resolved has an empty one;
    // neither gives a folder to watch.
    if (folder.empty() || folder == file) {
        return std::unexpected(WatchError::Message{"no parent for " + text_of(file)});
    }
    auto backend = backend_.lock();
    if (!backend) {
        return std::unexpected(WatchError::Poisoned{});
    }
    {
        // Counted before the backend call, so a change reported as soon as the watch starts finds
        // its file in the filter. The block ends the filter lock before that call.
        auto state = filter_->lock();
        if (!state) {
            return std::unexpected(WatchError::Poisoned{});
        }
        if ((*state)->files[file]++ > 0) {
            return {};
        }
        // Counts distinct files, not calls: watching /w/a.md twice and /w/b.md once gives the
        // files 2 and 1 but the folder 2. Only the first file of a folder needs a backend watch.
        if ((*state)->folders[folder]++ > 0) {
            return {};
        }
    }
    auto watched = (**backend)->watch(folder, WatchMode::NonRecursive);
    if (!watched) {
        // Both counts were zero before this call, and the backend lock has kept other calls out
        // since, so erasing the entries undoes exactly what was added.
        auto state = filter_->lock();
        if (!state) {
            return std::unexpected(WatchError::Poisoned{});
        }
        (*state)->files.erase(file);
        (*state)->folders.erase(folder);
        return std::unexpected(WatchError::Message{std::move(watched.error())});
    }
    return {};
}

std::expected<void, WatchError> Watcher::watch_workspace(const fs::path& path) {
    const fs::path root = normalize(path);
    auto backend = backend_.lock();
    if (!backend) {
        return std::unexpected(WatchError::Poisoned{});
    }
    {
        auto state = filter_->lock();
        if (!state) {
            return std::unexpected(WatchError::Poisoned{});
        }
        if (std::ranges::find((*state)->roots, root) != (*state)->roots.end()) {
            return {};
        }
    }
    // The root is recorded only after this succeeds, so a failure has nothing to undo. The backend
    // lock, held since before the duplicate check, stops two calls from adding the same root.
    if (auto watched = (**backend)->watch(root, WatchMode::Recursive); !watched) {
        return std::unexpected(WatchError::Message{std::move(watched.error())});
    }
    auto state = filter_->lock();
    if (!state) {
        return std::unexpected(WatchError::Poisoned{});
    }
    (*state)->roots.push_back(root);
    return {};
}

std::expected<void, WatchError> Watcher::unwatch(const fs::path& path) {
    const fs::path target = normalize(path);
    auto backend = backend_.lock();
    if (!backend) {
        return std::unexpected(WatchError::Poisoned{});
    }
    // Filled under the filter lock and acted on after it is freed; it stays empty when the path is
    // not watched or still has users.
    std::optional<std::pair<fs::path, WatchMode>> release;
    {
        auto state = filter_->lock();
        if (!state) {
            return std::unexpected(WatchError::Poisoned{});
        }
        Filter& filter = **state;
        // A path watched as a root is dropped as one, whatever its file count.
        if (auto root = std::ranges::find(filter.roots, target); root != filter.roots.end()) {
            filter.roots.erase(root);
            release.emplace(target, WatchMode::Recursive);
        } else if (auto file = filter.files.find(target);
                   file != filter.files.end() && --file->second == 0) {
            // Reached when the last watch_file is undone: a file watched twice goes from 2 to 1 on
            // the first unwatch, leaving its folder alone, and only the second gets here.
            filter.files.erase(file);
            auto folder = filter.folders.find(target.parent_path());
            if (folder != filter.folders.end() && --folder->second == 0) {
                // Released even under a watched root: the backend counts the
                // folder's users, so the root's own watch of it stays.
                release.emplace(folder->first, WatchMode::NonRecursive);
                // Erased after its path has been copied into release, since erasing destroys the
                // key.
                filter.folders.erase(folder);
            }
        }
    }
    // The filter has already forgotten the path, so the backend's answer is ignored and unwatching
    // an unknown path also succeeds.
    if (release) {
        (void)(**backend)->unwatch(release->first, release->second);
    }
    return {};
}

std::expected<void, WatchError> Watcher::stop() {
    auto backend = backend_.lock();
    if (!backend) {
        return std::unexpected(WatchError::Poisoned{});
    }
    // Lists taken out of the filter, so that it is empty before the first backend call and its
    // lock is not held during them.
    std::vector<fs::path> roots;
    std::vector<fs::path> folders;
    {
        auto state = filter_->lock();
        if (!state) {
            return std::unexpected(WatchError::Poisoned{});
        }
        Filter& filter = **state;
        roots = std::exchange(filter.roots, {});
        // One entry per folder whatever its count, because watch_file asked the backend for each
        // folder just once.
        for (auto& [folder, count] : filter.folders) {
            folders.push_back(folder);
        }
        filter.folders.clear();
        filter.files.clear();
    }
    for (const auto& root : roots) {
        (void)(**backend)->unwatch(root, WatchMode::Recursive);
    }
    for (const auto& folder : folders) {
        (void)(**backend)->unwatch(folder, WatchMode::NonRecursive);
    }
    // sender_ and backend_ are kept, so stopping does not close the channel or end the thread.
    own_writes_->clear();
    return {};
}

} // namespace quillet::io::watcher
