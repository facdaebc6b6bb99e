// The watch backend on Linux inotify. inotify watches single folders, so a
// recursive watch is one inotify watch per folder below the root (hidden
// folders and links to folders are skipped: nothing under them is ever
// delivered), and folders that appear later are added as they appear, with
// the entries already inside them reported as created. The kernel gives one
// watch per folder however often it is asked, so every folder counts its
// recursive and direct users and is released when both reach zero.
//
// Event translation: a rename whose two halves arrive (paired by cookie) is
// one event naming the old and the new path; a half without its partner
// names one side. A folder renamed inside the watched tree also reports each
// entry below it under its old and new name. When the kernel's queue
// overflows, events are lost: the roots are walked again, missing folders
// added, and every file found reported as modified.
#pragma once

#include "io/watcher/backend.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet::io::watcher {

struct InotifySeams {
    // Replaces inotify_add_watch (tests make it fail); same contract.
    std::function<int(int fd, const char* path, std::uint32_t mask)> add_watch;
};

class InotifyBackend final : public WatchBackend {
public:
    // Opens an inotify instance and starts the reader thread "quillet-notify".
    static std::expected<std::unique_ptr<InotifyBackend>, std::string>
    create(BackendHandler handler, InotifySeams seams = {});

    // Stops and joins the reader thread, so the handler is released here.
    ~InotifyBackend() override;

    InotifyBackend(const InotifyBackend&) = delete;
    InotifyBackend& operator=(const InotifyBackend&) = delete;

    // A recursive watch fails when the root cannot be watched or the watch
    // limit is reached anywhere below it; what it had added is then removed.
    // Folders below the root that vanish or refuse are skipped.
    std::expected<void, std::string> watch(const std::filesystem::path& path,
                                           WatchMode mode) override;
    std::expected<void, std::string> unwatch(const std::filesystem::path& path,
                                             WatchMode mode) override;

    // The number of folders with a kernel watch.
    std::size_t watched_folders() const;

private:
    // Paths are kept as their bytes: cheaper to store, compare and join
    // than std::filesystem::path, and every path here is canonical.
    using Path = std::string;
    struct Folder {
        int wd = -1;
        std::uint32_t recursive_refs = 0; // roots that hold the folder
        std::uint32_t direct_refs = 0;    // non-recursive watches of the folder
    };
    using Folders = std::map<Path, Folder>;
    struct PendingMove {
        Path path;
        bool is_dir = false;
    };
    using Events = std::vector<BackendNotice>;
    using EntryVisitor = std::function<void(const Path& entry, bool is_dir)>;
    struct Added {
        Folders::iterator folder;
        bool created; // else its recursive count was raised
    };

    InotifyBackend(int fd, int wake_fd, BackendHandler handler, InotifySeams seams);

    void read_loop();
    void translate(const char* buffer, std::size_t length, Events& out);
    // Reports the first halves of renames still waiting, but those whose
    // cookie is in `keep`.
    void flush_unpaired_moves(Events& out, const std::unordered_set<std::uint32_t>& keep = {});
    void moved_pair(const PendingMove& from, const Path& to, bool is_dir, Events& out);
    void moved_in(const Path& path, bool is_dir, Events& out);
    // Watches a folder that appeared under a root, and reports its entries.
    void folder_appeared(const Path& path, Events& out);
    void folder_gone(Folders::iterator folder, std::uint32_t mask, Events& out);
    void rescan(Events& out);
    void emit(Events& events);

    // Adds watches for `top` and the folders below it. With `counted`, a
    // folder already watched gains a recursive user and every change is
    // listed there for rollback; otherwise only missing folders are added
    // (a folder that appeared). `visit` sees every entry of every folder
    // read. A failure to watch `top`, or the watch limit, ends the walk.
    std::expected<void, std::string> walk(const Path& top, std::vector<Added>* counted,
                                          const EntryVisitor& visit);
    // The folder's entry after asking the kernel for its watch: a new one,
    // or a refreshed one when the folder at that path was replaced. Fails
    // with the errno, or EEXIST when the kernel's watch belongs to another
    // path (the same folder seen through a bind mount).
    std::expected<Folders::iterator, int> add_folder(const Path& path);
    void forget_folder(Folders::iterator folder); // the kernel dropped its watch
    void remove_folder(Folders::iterator folder);
    // Calls f(iterator) for `top` and every folder below it; f may remove
    // the folder it is given.
    template <class F> void for_subtree(const Path& top, F&& f);
    void drop_subtree(const Path& top);
    // Roots that hold `path` without a hidden folder between them.
    std::uint32_t holding_roots(const Path& path) const;

    const int fd_;
    const int wake_fd_;
    BackendHandler handler_;
    InotifySeams seams_;

    mutable std::mutex mutex_; // guards everything below
    Folders folders_;
    std::unordered_map<int, Folders::iterator> by_wd_;
    std::map<Path, std::uint32_t> roots_;                  // with their watch counts
    std::unordered_map<std::uint32_t, PendingMove> moves_; // by cookie

    std::thread reader_;
};

// A factory of inotify backends, the watcher's default.
BackendFactory inotify_backend_factory();

} // namespace quillet::io::watcher
