/*
 * Watches folders through Linux inotify and translates its records into backend events. An inotify
 * watch covers one folder only, so a recursive watch is a walk that places a watch on each folder,
 * and parts of that walk are repeated when folders appear, move or when events were lost. Watch
 * requests come in on the caller's thread while a reader thread translates events; both work on
 * the same records of roots, folders and watch numbers under one mutex. The reader collects events
 * under that mutex and passes them to the handler after releasing it.
 */
#include "io/watcher/inotify_backend.h"

#include "error/io_error.h"
#include "io/files.h"
#include "util/utf8.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::io::watcher {

namespace fs = std::filesystem;

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse a path that has become a file or a link
// since it was listed. IN_EXCL_UNLINK ends the events for files that were deleted but are still
// open somewhere.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// How long the first half of a rename waits for its second half when no
// further event is queued. The kernel queues both halves together, so they
// are normally read in one go.
constexpr int kMovePairWaitMs = 10;

// Linux allows 15 characters in a thread name and refuses longer ones; this one has 14.
constexpr const char* kReaderThreadName = "quillet-notify";

std::string text_of(std::string_view path) {
    return util::to_utf8_lossy(path);
}

std::string watch_error(std::string_view path, int err) {
    std::string text = "cannot watch " + text_of(path) + ": " + error::os_error_text(err);
    // For inotify this code means that the watch limit is used up, while the system's own text
    // speaks of a full device, so the real cause is added.
    if (err == ENOSPC) {
        text += "; the limit of inotify watches (fs.inotify.max_user_watches) is reached";
    }
    return text;
}

// Errors that end a recursive watch; other folders that refuse are skipped.
bool ends_walk(int err) {
    return err == ENOSPC || err == ENOMEM;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.ends_with('/')) {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

// The part of `path` below `root` when `path` is `root` (empty) or lies
// below it. Both are canonical, so comparing the bytes is comparing the
// components.
std::optional<std::string_view> below(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(root.size());
    if (rest.empty() || root.ends_with('/')) {
        return rest;
    }
    // Guards against siblings that share a prefix: "/notes2" against the root "/notes" leaves "2"
    // and is not below it, while "/notes/a" leaves "/a" and yields "a".
    if (rest.front() != '/') {
        return std::nullopt;
    }
    return rest.substr(1);
}

// Only the part below a root is passed in, so a root that itself lies in a hidden folder still
// works. ".git" and "a/.git/x" are hidden; the empty text, which is the root itself, is not.
bool has_hidden_component(std::string_view relative) {
    return relative.starts_with('.') || relative.find("/.") != std::string_view::npos;
}

BackendEvent event(BackendEventKind kind, std::string_view path) {
    return BackendEvent{kind, RenameMode::Any, {fs::path(path)}};
}

BackendEvent rename_event(RenameMode mode, std::vector<fs::path> paths) {
    return BackendEvent{BackendEventKind::ModifyName, mode, std::move(paths)};
}

bool is_folder(const dirent& entry, const std::string& path) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    // Some file systems do not fill in the type. lstat does not follow links, so a link to a
    // folder counts as no folder and the walk cannot run in circles through it.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Calls visit(entry, is_dir) for each entry of the folder; nothing when it
// cannot be read.
template <class Visit> void list_folder(const std::string& folder, Visit&& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = join(folder, name);
        bool folder_entry = is_folder(*entry, path);
        visit(std::move(path), folder_entry);
    }
    ::closedir(dir);
}

enum class Step { List, Skip, Stop };

// Goes through `top` and the folders below it, but hidden ones and links:
// enter(folder, is_top) decides whether a folder is listed, skipped or ends
// the walk; visit(entry, is_dir) sees each entry of each folder listed.
template <class Enter, class Visit>
void traverse(const std::string& top, Enter&& enter, Visit&& visit) {
    std::vector<std::string> stack{top};
    for (bool at_top = true; !stack.empty(); at_top = false) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        Step step = enter(dir, at_top);
        if (step == Step::Stop) {
            return;
        }
        if (step == Step::Skip) {
            continue;
        }
        // The index at which an entry's own name starts: 3 for the folder "/a", whose entries
        // begin with "/a/", but 1 for "/", where join adds no second slash.
        const std::size_t name_at = join(dir, "").size();
        list_folder(dir, [&](std::string entry, bool is_dir) {
            // The visitor comes first because the path is moved onto the stack afterwards. A
            // hidden folder is therefore still shown to the visitor, but never entered.
            visit(entry, is_dir);
            if (is_dir && entry[name_at] != '.') {
                stack.push_back(std::move(entry));
            }
        });
    }
}

} // namespace

std::expected<std::unique_ptr<InotifyBackend>, std::string>
InotifyBackend::create(BackendHandler handler, InotifySeams seams) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return std::unexpected("cannot start watching files: " + error::os_error_text(errno));
    }
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return std::unexpected("cannot start watching files: " + error::os_error_text(err));
    }
    // A replacement must behave like inotify_add_watch: return a negative number on failure and
    // set errno, which add_folder reads.
    if (!seams.add_watch) {
        seams.add_watch = [](int inotify_fd, const char* path, std::uint32_t mask) {
            return ::inotify_add_watch(inotify_fd, path, mask);
        };
    }
    std::unique_ptr<InotifyBackend> backend(
        new InotifyBackend(fd, wake_fd, std::move(handler), std::move(seams)));
    try {
        backend->reader_ = std::thread([self = backend.get()] {
            ::pthread_setname_np(::pthread_self(), kReaderThreadName);
            self->read_loop();
        });
    } catch (const std::system_error& e) {
        // On this return the backend is destroyed and closes both descriptors. No thread was
        // started, so the destructor neither wakes nor joins one.
        return std::unexpected("cannot start watching files: " +
                               error::os_error_text(e.code().value()));
    }
    return backend;
}

InotifyBackend::InotifyBackend(int fd, int wake_fd, BackendHandler handler, InotifySeams seams)
    : fd_(fd), wake_fd_(wake_fd), handler_(std::move(handler)), seams_(std::move(seams)) {}

// Wakes the reader through the eventfd and waits for it before closing the descriptors it polls.
// The backend must not be destroyed from inside its own handler, since the reader thread would
// then have to join itself.
InotifyBackend::~InotifyBackend() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        (void)io::write_all(wake_fd_, {reinterpret_cast<const char*>(&one), sizeof one});
        reader_.join();
    }
    ::close(wake_fd_);
    ::close(fd_);
}

std::size_t InotifyBackend::watched_folders() const {
    std::lock_guard lock(mutex_);
    return by_wd_.size();
}

// ---- Watch requests --------------------------------------------------------

std::expected<void, std::string> InotifyBackend::watch(const fs::path& target, WatchMode mode) {
    const Path& path = target.native();
    std::lock_guard lock(mutex_);
    if (mode == WatchMode::NonRecursive) {
        // A folder already on record, be it through a root or an earlier direct watch, is only
        // counted once more; the kernel is not asked again.
        if (auto known = folders_.find(path); known != folders_.end()) {
            ++known->second.direct_refs;
            return {};
        }
        auto added = add_folder(path);
        if (!added) {
            return std::unexpected(watch_error(path, added.error()));
        }
        ++(*added)->second.direct_refs;
        return {};
    }

    // Folders count the roots that hold them, not the watches of a root. Watching the same root
    // again therefore raises only this number and needs no walk.
    if (auto root = roots_.find(path); root != roots_.end()) {
        ++root->second;
        return {};
    }
    // Must be on record before the walk, because add_folder takes the count of a new folder from
    // holding_roots, which has to include this root.
    roots_.emplace(path, 1);
    std::vector<Added> added;
    auto walked = walk(path, &added, {});
    if (!walked) {
        // Undoes exactly what the walk did: folders it created are removed, and those known before
        // lose the one count it gave them.
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            if (it->created) {
                remove_folder(it->folder);
            } else {
                --it->folder->second.recursive_refs;
            }
        }
        roots_.erase(path);
        return std::unexpected(walked.error());
    }
    return {};
}

std::expected<void, std::string> InotifyBackend::unwatch(const fs::path& target, WatchMode mode) {
    const Path& path = target.native();
    std::lock_guard lock(mutex_);
    if (mode == WatchMode::NonRecursive) {
        auto folder = folders_.find(path);
        if (folder == folders_.end() || folder->second.direct_refs == 0) {
            return std::unexpected("not watched: " + text_of(path));
        }
        if (--folder->second.direct_refs == 0 && folder->second.recursive_refs == 0) {
            remove_folder(folder);
        }
        return {};
    }

    auto root = roots_.find(path);
    if (root == roots_.end()) {
        return std::unexpected("not watched: " + text_of(path));
    }
    if (--root->second > 0) {
        return {};
    }
    roots_.erase(root);
    // The folders this root counted: those below it without a hidden folder
    // in between (the walk never entered the others).
    for_subtree(path, [&](Folders::iterator it) {
        // A folder goes only when no other root and no direct watch counts it. With the roots "/a"
        // and "/a/b", the folder "/a/b/c" has a count of 2; undoing "/a" leaves 1 and the watch
        // stays.
        Folder& folder = it->second;
        if (!has_hidden_component(*below(it->first, path)) && folder.recursive_refs > 0 &&
            --folder.recursive_refs == 0 && folder.direct_refs == 0) {
            remove_folder(it);
        }
    });
    return {};
}

// ---- Folder bookkeeping ----------------------------------------------------

std::expected<InotifyBackend::Folders::iterator, int> InotifyBackend::add_folder(const Path& path) {
    // The kernel keeps one watch per folder, not per path, and returns the existing number when it
    // is asked again. So the number may be new, may already belong to this path, or may belong to
    // another path on record; the last case gives EEXIST and leaves that record alone. The caller
    // adds any direct count itself.
    int wd = seams_.add_watch(fd_, path.c_str(), kFolderMask);
    if (wd < 0) {
        return std::unexpected(errno);
    }
    auto existing = folders_.find(path);
    if (auto owner = by_wd_.find(wd); owner != by_wd_.end()) {
        if (existing != folders_.end() && owner->second == existing) {
            return existing;
        }
        return std::unexpected(EEXIST);
    }
    if (existing != folders_.end()) {
        // The folder at this path was replaced before the kernel's notice
        // about the old one arrived.
        by_wd_.erase(existing->second.wd);
        existing->second.wd = wd;
        existing->second.recursive_refs = holding_roots(path);
        by_wd_.emplace(wd, existing);
        return existing;
    }
    auto folder = folders_.emplace(path, Folder{wd, holding_roots(path), 0}).first;
    by_wd_.emplace(wd, folder);
    return folder;
}

// Drops the records without a call to the kernel, for watches it has already ended. by_wd_ holds
// iterators into folders_, so its entry has to go first.
void InotifyBackend::forget_folder(Folders::iterator folder) {
    by_wd_.erase(folder->second.wd);
    folders_.erase(folder);
}

// The kernel answers a removal with IN_IGNORED for the same number. By then by_wd_ no longer knows
// it, and translate skips the event.
void InotifyBackend::remove_folder(Folders::iterator folder) {
    ::inotify_rm_watch(fd_, folder->second.wd);
    forget_folder(folder);
}

template <class F> void InotifyBackend::for_subtree(const Path& top, F&& f) {
    // Below `top` lies exactly the range of keys that begin with "top/".
    const Path prefix = join(top, "");
    // `top` is looked up by itself because other names can sort between it and its children:
    // "/a-b" comes after "/a" but before "/a/x". For "/" the prefix equals `top`, and the range
    // below already includes it.
    if (auto folder = folders_.find(top); folder != folders_.end() && top != prefix) {
        f(folder);
    }
    for (auto it = folders_.lower_bound(prefix);
         it != folders_.end() && it->first.starts_with(prefix);) {
        // Steps on before the call, so that f may erase the folder it is given.
        f(it++);
    }
}

void InotifyBackend::drop_subtree(const Path& top) {
    for_subtree(top, [&](Folders::iterator folder) { remove_folder(folder); });
}

// Counts each root once, however often it is watched. The root "/a" holds "/a/b" but not
// "/a/.git/x", unless a root at or below "/a/.git" holds that as well.
std::uint32_t InotifyBackend::holding_roots(const Path& path) const {
    std::uint32_t count = 0;
    for (const auto& [root, watches] : roots_) {
        auto relative = below(path, root);
        if (relative && !has_hidden_component(*relative)) {
            ++count;
        }
    }
    return count;
}

// Works in two ways. With `counted`, a new root is being added: known folders gain one count, and
// every folder counted is noted so that watch can undo it. Without it, the tree is being brought
// up to date after events: folders are asked for again and known ones keep their counts. In both,
// a refusal at the top fails the walk, while one further down does so only when the kernel has run
// out of watches or memory.
std::expected<void, std::string> InotifyBackend::walk(const Path& top, std::vector<Added>* counted,
                                                      const EntryVisitor& visit) {
    std::optional<std::string> failure;
    auto enter = [&](const Path& dir, bool at_top) {
        auto known = folders_.find(dir);
        if (counted != nullptr && known != folders_.end()) {
            ++known->second.recursive_refs;
            counted->push_back({known, false});
            return Step::List;
        }
        // A folder that appeared is always asked for again: the one on
        // record may be an older folder under the same name.
        auto added = add_folder(dir);
        if (!added) {
            if (at_top || ends_walk(added.error())) {
                failure = watch_error(dir, added.error());
                return Step::Stop;
            }
            return Step::Skip; // vanished meanwhile, or not ours to watch
        }
        if (counted != nullptr) {
            counted->push_back({*added, true});
        }
        // Listed after the watch is in place: an entry made meanwhile is
        // either listed or reported by the kernel.
        return Step::List;
    };
    traverse(top, enter, [&](const Path& entry, bool is_dir) {
        if (visit) {
            visit(entry, is_dir);
        }
    });
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return {};
}

// ---- Events ----------------------------------------------------------------

void InotifyBackend::read_loop() {
    // The bytes are read through inotify_event pointers, hence the alignment. A read returns whole
    // events only, so no record is cut off at the end of the buffer.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
        std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            // Only a rename still missing its second half limits the wait; otherwise the thread
            // sleeps until something happens.
            if (!moves_.empty()) {
                timeout = kMovePairWaitMs;
            }
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            Events failure{std::unexpected(
                BackendFailure{"file notifications stopped: " + error::os_error_text(errno)})};
            emit(failure);
            return;
        }
        // Looked at before the events, so a backend being destroyed does not start on another
        // batch.
        if (fds[1].revents != 0) {
            return;
        }
        Events events;
        if (ready == 0) {
            std::lock_guard lock(mutex_);
            flush_unpaired_moves(events);
        } else if ((fds[0].revents & POLLIN) != 0) {
            ssize_t length = ::read(fd_, buffer.data(), buffer.size());
            if (length < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (length < 0) {
                Events failure{std::unexpected(
                    BackendFailure{"file notifications stopped: " + error::os_error_text(errno)})};
                emit(failure);
                return;
            }
            std::lock_guard lock(mutex_);
            translate(buffer.data(), static_cast<std::size_t>(length), events);
        } else {
            return; // the inotify descriptor failed
        }
        // The lock was released at the end of the branch above, so the handler may call watch or
        // unwatch without a deadlock.
        emit(events);
    }
}

void InotifyBackend::translate(const char* buffer, std::size_t length, Events& out) {
    if (!moves_.empty()) {
        // First halves from an earlier read whose partner is not in this
        // one will never get it; they go out before the newer events.
        std::unordered_set<std::uint32_t> partners;
        for (std::size_t offset = 0; offset < length;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += sizeof(inotify_event) + raw->len;
            // If an earlier read ended with the first half of cookie 7 and this one holds its
            // second half, 7 is kept for pairing; a waiting cookie 9 without a partner here goes
            // out as a lone old name.
            if ((raw->mask & IN_MOVED_TO) != 0) {
                partners.insert(raw->cookie);
            }
        }
        flush_unpaired_moves(out, partners);
    }
    for (std::size_t offset = 0; offset < length;) {
        const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += sizeof(inotify_event) + raw->len;
        const std::uint32_t mask = raw->mask;

        // Has to be tested before the lookup: an overflow event belongs to no watch and carries
        // the number -1.
        if ((mask & IN_Q_OVERFLOW) != 0) {
            rescan(out);
            continue;
        }
        auto found = by_wd_.find(raw->wd);
        if (found == by_wd_.end()) {
            continue; // a watch removed meanwhile
        }
        auto folder = found->second;
        // The kernel has already ended this watch, for instance because the folder was deleted, so
        // only the records are dropped.
        if ((mask & IN_IGNORED) != 0) {
            forget_folder(folder);
            continue;
        }
        const bool is_dir = (mask & IN_ISDIR) != 0;
        // A copy, because the handling below may erase the folder whose key it was built from.
        // Events about the watched folder itself carry no name and use its own path.
        const Path path = raw->len > 0 ? join(folder->first, raw->name) : folder->first;

        if ((mask & IN_CREATE) != 0) {
            out.push_back(event(BackendEventKind::Create, path));
            if (is_dir) {
                folder_appeared(path, out);
            }
        }
        if ((mask & IN_DELETE) != 0) {
            out.push_back(event(BackendEventKind::Remove, path));
        }
        if ((mask & IN_MODIFY) != 0) {
            out.push_back(event(BackendEventKind::ModifyData, path));
        }
        if ((mask & IN_ATTRIB) != 0) {
            out.push_back(event(BackendEventKind::ModifyMetadata, path));
        }
        if ((mask & IN_MOVED_FROM) != 0) {
            // Nothing is reported yet. The event goes out as a pair when the second half arrives,
            // or as a lone old name from flush_unpaired_moves.
            moves_.insert_or_assign(raw->cookie, PendingMove{path, is_dir});
        }
        if ((mask & IN_MOVED_TO) != 0) {
            if (auto from = moves_.find(raw->cookie); from != moves_.end()) {
                PendingMove move = std::move(from->second);
                moves_.erase(from);
                moved_pair(move, path, is_dir, out);
            } else {
                // Without a first half, the entry came from a place that is not watched, and its
                // contents are new here.
                moved_in(path, is_dir, out);
            }
        }
        if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            // Looked up again: the handling above may have dropped it.
            if (auto again = by_wd_.find(raw->wd); again != by_wd_.end()) {
                folder_gone(again->second, mask, out);
            }
        }
    }
}

void InotifyBackend::flush_unpaired_moves(Events& out,
                                          const std::unordered_set<std::uint32_t>& keep) {
    for (auto it = moves_.begin(); it != moves_.end();) {
        if (keep.contains(it->first)) {
            ++it;
            continue;
        }
        out.push_back(rename_event(RenameMode::From, {fs::path(it->second.path)}));
        if (it->second.is_dir) {
            drop_subtree(it->second.path); // its watches now report from elsewhere
        }
        it = moves_.erase(it);
    }
}

void InotifyBackend::moved_pair(const PendingMove& from, const Path& to, bool is_dir, Events& out) {
    out.push_back(rename_event(RenameMode::Both, {fs::path(from.path), fs::path(to)}));
    if (!is_dir) {
        return;
    }
    // The moved folder's watches carry the old paths: it is watched afresh
    // where it is now, if a root holds it there. Every entry below it is
    // reported under its old and new name, so that nothing is kept under
    // the old one.
    const bool held_before = holding_roots(from.path) > 0;
    // Must happen before the walk. The kernel knows the folder by its identity and would return
    // the old number, which add_folder would find under the old path and refuse with EEXIST.
    drop_subtree(from.path);
    auto report = [&](const Path& entry, bool) {
        // Puts the old top in place of the new one: after a move from "/r/a" to "/r/b", the entry
        // "/r/b/x/y" is cut to "/x/y" and its old name is "/r/a/x/y".
        out.push_back(rename_event(
            RenameMode::Both, {fs::path(from.path + entry.substr(to.size())), fs::path(entry)}));
    };
    if (holding_roots(to) > 0) {
        if (auto walked = walk(to, nullptr, report); !walked) {
            out.push_back(std::unexpected(BackendFailure{walked.error()}));
        }
    } else if (held_before) {
        // The folder left the reach of the roots but its new name is known, as when "/r/a" becomes
        // "/r/.a". Its entries are still reported under both names, but no new watches are placed.
        traverse(
            to, [](const Path&, bool) { return Step::List; }, report);
    }
}

void InotifyBackend::moved_in(const Path& path, bool is_dir, Events& out) {
    out.push_back(rename_event(RenameMode::To, {fs::path(path)}));
    if (is_dir) {
        folder_appeared(path, out);
    }
}

void InotifyBackend::folder_appeared(const Path& path, Events& out) {
    // True for hidden folders and for subfolders of a folder watched only directly; their contents
    // are not followed.
    if (holding_roots(path) == 0) {
        return;
    }
    // Entries may have been made before the watch was in place, and the kernel reports none of
    // those, so the listing stands in for it. One made between the watch and the listing can be
    // reported twice.
    auto walked = walk(path, nullptr, [&](const Path& entry, bool) {
        out.push_back(event(BackendEventKind::Create, entry));
    });
    if (!walked) {
        out.push_back(std::unexpected(BackendFailure{walked.error()}));
    }
}

void InotifyBackend::folder_gone(Folders::iterator folder, std::uint32_t mask, Events& out) {
    // A folder inside a watched folder is reported by its parent's event.
    const Path path = folder->first;
    if (folders_.contains(fs::path(path).parent_path().native())) {
        return;
    }
    out.push_back(event(BackendEventKind::Remove, path));
    // After a deletion the kernel ends the watch itself and IN_IGNORED clears the record. After a
    // move the watches would live on under paths that are no longer right, so they are dropped
    // here.
    if ((mask & IN_MOVE_SELF) != 0) {
        drop_subtree(path);
    }
}

// Brings the records back in line with the disk after the kernel's queue overflowed. Nobody knows
// which events were lost, so each file found is reported as modified in some way. Walking the
// roots also places watches on folders that appeared unnoticed.
void InotifyBackend::rescan(Events& out) {
    flush_unpaired_moves(out);
    // Folders removed while their notices were lost.
    for (auto it = folders_.begin(); it != folders_.end();) {
        struct stat info {};
        if (::lstat(it->first.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            remove_folder(it++);
        } else {
            ++it;
        }
    }
    auto report_files = [&](const Path& entry, bool is_dir) {
        if (!is_dir) {
            out.push_back(event(BackendEventKind::ModifyAny, entry));
        }
    };
    for (const auto& [root, watches] : roots_) {
        if (auto walked = walk(root, nullptr, report_files); !walked) {
            out.push_back(std::unexpected(BackendFailure{walked.error()}));
        }
    }
    for (const auto& [path, folder] : folders_) {
        // Folders that a root counts were already listed by the walks above; only those watched
        // directly and by no root remain.
        if (folder.direct_refs > 0 && folder.recursive_refs == 0) {
            list_folder(path, report_files);
        }
    }
}

void InotifyBackend::emit(Events& events) {
    for (auto& notice : events) {
        try {
            handler_(std::move(notice));
        } catch (...) {
            // The handler only queues; a failure there loses this event only.
        }
    }
}

BackendFactory inotify_backend_factory() {
    // The caller holds only the interface. Its destructor is virtual, so releasing the pointer
    // still stops and joins the reader thread.
    return [](BackendHandler handler) -> std::expected<std::unique_ptr<WatchBackend>, std::string> {
        auto backend = InotifyBackend::create(std::move(handler));
        if (!backend) {
            return std::unexpected(std::move(backend.error()));
        }
        return std::unique_ptr<WatchBackend>(std::move(*backend));
    };
}

} // namespace quillet::io::watcher
