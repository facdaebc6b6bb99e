// The watcher on real folders through inotify, and the inotify backend's
// own bookkeeping. Waits poll for up to 2 s; nothing sleeps.
#include "document/save.h"
#include "io/watcher.h"
#include "io/watcher/inotify_backend.h"
#include "support/temp_dir.h"
#include "watcher_support.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <sys/inotify.h>

namespace quillet::io::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::TempDir;
using quillet::test::write_file;
using test::Collector;
using test::kernel_watch_count;
using Kind = FileChangeKind;

void append_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct InotifyWatcherTest : ::testing::Test {
    void SetUp() override {
        fs::create_directories(dir / "w");
        auto created = Watcher::create(collector.callback(), own_writes, 30ms);
        ASSERT_TRUE(created) << created.error().text();
        watcher = std::move(*created);
    }

    // Changes are delivered in the order they came: once a fresh removal
    // made after everything else is delivered, so is everything before it.
    void settle() {
        const fs::path marker = dir / "w" / ("settled-" + std::to_string(++settles_) + ".md");
        write_file(marker, "");
        fs::remove(marker);
        ASSERT_TRUE(collector.wait_for({marker, Kind::Removed}));
    }

    TempDir dir;
    std::shared_ptr<OwnWrites> own_writes = std::make_shared<OwnWrites>();
    Collector collector;
    std::unique_ptr<Watcher> watcher;
    int settles_ = 0;
};

TEST_F(InotifyWatcherTest, CreateModifyAndRemoveInAWorkspace) {
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));
    const fs::path file = dir / "w/a.md";

    // Made empty: content written within the debounce would make it
    // modified, the last kind seen.
    write_file(file, "");
    ASSERT_TRUE(collector.wait_for({file, Kind::Created}));
    append_file(file, "text");
    ASSERT_TRUE(collector.wait_for({file, Kind::Modified}));
    fs::remove(file);
    ASSERT_TRUE(collector.wait_for({file, Kind::Removed}));

    // A folder made under the root is not delivered; removed, it is.
    fs::create_directory(dir / "w/empty");
    fs::remove(dir / "w/empty");
    ASSERT_TRUE(collector.wait_for({dir / "w/empty", Kind::Removed}));
    EXPECT_EQ(collector.kinds_of(dir / "w/empty"), std::vector<Kind>{Kind::Removed});
}

TEST_F(InotifyWatcherTest, HiddenAndDatabaseNamesAreFiltered) {
    fs::create_directories(dir / "w/.git/objects");
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));

    write_file(dir / "w/.git/objects/x", "hidden folder");
    write_file(dir / "w/.draft.md", "hidden file");
    write_file(dir / "w/index.db", "database");
    write_file(dir / "w/index.db-wal", "database");
    write_file(dir / "w/visible.md", "visible");
    settle();
    for (const auto& change : collector.changes()) {
        const std::string name = change.path.filename().string();
        EXPECT_TRUE(name == "visible.md" || name.starts_with("settled-")) << change.path;
    }
    EXPECT_FALSE(collector.kinds_of(dir / "w/visible.md").empty());
}

TEST_F(InotifyWatcherTest, NoEventForTheCoresOwnSave) {
    const fs::path root = dir / "w";
    write_file(root / "note.md", "before");
    ASSERT_TRUE(watcher->watch_workspace(root));
    ASSERT_TRUE(watcher->watch_file(dir / "single.md"));

    const std::vector<fs::path> roots{dir.path()};
    ASSERT_TRUE(document::save::write_atomically_recording(root / "note.md", "after", roots,
                                                           root / "note.md", *own_writes));
    ASSERT_TRUE(document::save::write_atomically_recording(dir / "single.md", "new", roots,
                                                           dir / "single.md", *own_writes));
    // Someone else writes the watched single file afterwards.
    append_file(dir / "single.md", "!");
    ASSERT_TRUE(collector.wait_for({dir / "single.md", Kind::Modified}));
    settle();
    EXPECT_EQ(collector.kinds_of(root / "note.md"), std::vector<Kind>{});
    for (const auto& change : collector.changes()) {
        EXPECT_FALSE(change.path.filename().string().starts_with(".quillet-tmp-")) << change.path;
    }
}

TEST_F(InotifyWatcherTest, FilesInANewNestedFolderAreReported) {
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));
    // Made straight after the folders, before the watcher can have added
    // them: the files already there are reported when it does. (Empty, so
    // that no write after their creation makes them modified.)
    fs::create_directories(dir / "w/new/deeper");
    write_file(dir / "w/new/a.md", "");
    write_file(dir / "w/new/deeper/b.md", "");
    ASSERT_TRUE(collector.wait_for({dir / "w/new/a.md", Kind::Created}));
    ASSERT_TRUE(collector.wait_for({dir / "w/new/deeper/b.md", Kind::Created}));

    // The new folders are watched from now on.
    append_file(dir / "w/new/deeper/b.md", "more");
    ASSERT_TRUE(collector.wait_for({dir / "w/new/deeper/b.md", Kind::Modified}));

    // A folder tree moved in from outside counts as new as well.
    fs::create_directories(dir / "outside/tree");
    write_file(dir / "outside/tree/c.md", "");
    fs::rename(dir / "outside/tree", dir / "w/tree");
    ASSERT_TRUE(collector.wait_for({dir / "w/tree/c.md", Kind::Created}));
}

TEST_F(InotifyWatcherTest, RenamesReportTheOldPathRemovedAndTheNewOneCreated) {
    fs::create_directories(dir / "w/folder/inner");
    fs::create_directories(dir / "outside");
    write_file(dir / "w/a.md", "a");
    write_file(dir / "w/folder/x.md", "x");
    write_file(dir / "w/folder/inner/y.md", "y");
    write_file(dir / "w/leaving.md", "l");
    write_file(dir / "outside/arriving.md", "r");
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));

    fs::rename(dir / "w/a.md", dir / "w/b.md");
    fs::rename(dir / "w/folder", dir / "w/moved");
    fs::rename(dir / "w/leaving.md", dir / "outside/leaving.md");
    fs::rename(dir / "outside/arriving.md", dir / "w/arriving.md");
    // A rename's first half without its partner is reported once no partner
    // can come any more, which may be after later events.
    ASSERT_TRUE(collector.wait_for({dir / "w/leaving.md", Kind::Removed}));
    settle();

    using Kinds = std::vector<Kind>;
    EXPECT_EQ(collector.kinds_of(dir / "w/a.md"), Kinds{Kind::Removed});
    EXPECT_EQ(collector.kinds_of(dir / "w/b.md"), Kinds{Kind::Created});
    EXPECT_EQ(collector.kinds_of(dir / "w/folder"), Kinds{Kind::Removed});
    EXPECT_EQ(collector.kinds_of(dir / "w/folder/x.md"), Kinds{Kind::Removed});
    EXPECT_EQ(collector.kinds_of(dir / "w/folder/inner/y.md"), Kinds{Kind::Removed});
    EXPECT_EQ(collector.kinds_of(dir / "w/moved/x.md"), Kinds{Kind::Created});
    EXPECT_EQ(collector.kinds_of(dir / "w/moved/inner/y.md"), Kinds{Kind::Created});
    EXPECT_EQ(collector.kinds_of(dir / "w/leaving.md"), Kinds{Kind::Removed});
    EXPECT_EQ(collector.kinds_of(dir / "w/arriving.md"), Kinds{Kind::Renamed});

    // The moved folder is watched under its new name only.
    collector.clear();
    append_file(dir / "w/moved/inner/y.md", "more");
    ASSERT_TRUE(collector.wait_for({dir / "w/moved/inner/y.md", Kind::Modified}));
    EXPECT_EQ(collector.kinds_of(dir / "w/folder/inner/y.md"), Kinds{});

    // Renamed to a hidden name, its files leave the workspace.
    fs::rename(dir / "w/moved", dir / "w/.trash");
    ASSERT_TRUE(collector.wait_for({dir / "w/moved/inner/y.md", Kind::Removed}));
    ASSERT_TRUE(collector.wait_for({dir / "w/moved/x.md", Kind::Removed}));
}

TEST_F(InotifyWatcherTest, WatchingAndStoppingManyTimesLeavesNoWatchBehind) {
    fs::create_directories(dir / "w/a/b/c");
    fs::create_directories(dir / "w/.git/objects");
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "w/link");
    fs::create_directories(dir / "other");
    const std::size_t before = kernel_watch_count();

    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(watcher->watch_workspace(dir / "w"));
        ASSERT_TRUE(watcher->watch_workspace(dir / "w/a"));
        ASSERT_TRUE(watcher->watch_file(dir / "w/a/b/note.md"));
        ASSERT_TRUE(watcher->watch_file(dir / "other/one.md"));
        ASSERT_TRUE(watcher->watch_file(dir / "other/two.md"));
        // The root's four folders and "other"; not .git, .git/objects or the link.
        EXPECT_EQ(kernel_watch_count(), before + 5);
        if (round % 2 == 0) {
            ASSERT_TRUE(watcher->unwatch(dir / "w/a/b/note.md"));
            ASSERT_TRUE(watcher->unwatch(dir / "w"));
            EXPECT_EQ(kernel_watch_count(), before + 4); // w/a's tree and "other"
        }
        ASSERT_TRUE(watcher->stop());
        EXPECT_EQ(kernel_watch_count(), before);
    }

    // Unwatching one by one releases everything as well.
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));
    ASSERT_TRUE(watcher->watch_file(dir / "w/a/note.md"));
    ASSERT_TRUE(watcher->unwatch(dir / "w"));
    EXPECT_EQ(kernel_watch_count(), before + 1);
    ASSERT_TRUE(watcher->unwatch(dir / "w/a/note.md"));
    EXPECT_EQ(kernel_watch_count(), before);

    watcher.reset();
    EXPECT_EQ(kernel_watch_count(), before);
}

bool has_thread_named(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) {
            return true;
        }
    }
    return false;
}

TEST_F(InotifyWatcherTest, ThreadsCarryTheirNames) {
    // Each thread names itself once it runs.
    auto both_named = [] {
        return has_thread_named("quillet-watch") && has_thread_named("quillet-notify");
    };
    for (auto until = std::chrono::steady_clock::now() + 2s;
         !both_named() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(has_thread_named("quillet-watch"));
    EXPECT_TRUE(has_thread_named("quillet-notify"));
}

struct InotifyBackendTest : ::testing::Test {
    std::unique_ptr<InotifyBackend> make(
        BackendHandler handler = [](BackendNotice) {}, InotifySeams seams = {}) {
        auto backend = InotifyBackend::create(std::move(handler), std::move(seams));
        EXPECT_TRUE(backend) << backend.error();
        return backend ? std::move(*backend) : nullptr;
    }

    TempDir dir;
};

TEST_F(InotifyBackendTest, TheWatchLimitFailsTheWholeRecursiveWatch) {
    for (const char* folder : {"w/a/x", "w/b", "w/c"}) {
        fs::create_directories(dir / folder);
    }
    const std::size_t before = kernel_watch_count();
    std::atomic<int> adds = 0;
    std::atomic<int> fail_at = 4; // the fourth folder is refused
    auto backend =
        make([](BackendNotice) {}, InotifySeams{[&](int fd, const char* path, std::uint32_t mask) {
                 if (++adds == fail_at) {
                     errno = ENOSPC;
                     return -1;
                 }
                 return ::inotify_add_watch(fd, path, mask);
             }});
    ASSERT_TRUE(backend->watch(dir / "w/a", WatchMode::NonRecursive));

    auto refused = backend->watch(dir / "w", WatchMode::Recursive);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("cannot watch " + dir.path().string() + "/w/"))
        << refused.error();
    EXPECT_NE(refused.error().find("(os error 28)"), std::string::npos) << refused.error();
    // Only the earlier, direct watch is left.
    EXPECT_EQ(backend->watched_folders(), 1u);
    EXPECT_EQ(kernel_watch_count(), before + 1);
    EXPECT_FALSE(backend->unwatch(dir / "w", WatchMode::Recursive));

    fail_at = 0;
    ASSERT_TRUE(backend->watch(dir / "w", WatchMode::Recursive));
    EXPECT_EQ(backend->watched_folders(), 5u);
    ASSERT_TRUE(backend->unwatch(dir / "w", WatchMode::Recursive));
    // The direct watch of w/a outlives the root's.
    EXPECT_EQ(backend->watched_folders(), 1u);
    ASSERT_TRUE(backend->unwatch(dir / "w/a", WatchMode::NonRecursive));
    EXPECT_EQ(kernel_watch_count(), before);

    auto missing = backend->watch(dir / "missing", WatchMode::Recursive);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot watch " + (dir / "missing").string() +
                                   ": No such file or directory (os error 2)");
}

TEST_F(InotifyBackendTest, AnOverflowedQueueRescansTheRoots) {
    fs::create_directories(dir / "w/sub");
    fs::create_directories(dir / "w/churn");
    write_file(dir / "w/sub/kept.md", "k");

    // The first event holds the reader up until the kernel's queue overflows.
    std::latch release(1);
    std::atomic<bool> held = false;
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::pair<BackendEventKind, fs::path>> seen;
    auto backend = make([&](BackendNotice notice) {
        if (!held.exchange(true)) {
            release.wait();
        }
        if (notice && notice->paths.size() == 1) {
            std::lock_guard lock(mutex);
            seen.emplace(notice->kind, notice->paths.front());
        }
        arrived.notify_all();
    });
    ASSERT_TRUE(backend->watch(dir / "w", WatchMode::Recursive));

    write_file(dir / "w/start.md", "");
    for (auto until = std::chrono::steady_clock::now() + 60s;
         !held && std::chrono::steady_clock::now() < until;) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(held);
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 16384;
    limit_file >> limit;
    for (std::size_t i = 0; i <= limit / 2 + 16; ++i) {
        write_file(dir / "w/churn/f.md", ""); // created...
        fs::remove(dir / "w/churn/f.md");     // ...and removed: events that never merge
    }
    // Made while events are lost: only the rescan can find it.
    fs::create_directories(dir / "w/late");
    write_file(dir / "w/late/found.md", "f");
    release.count_down();

    // The reader first works through the whole overflowed queue, then rescans:
    // seconds under a sanitizer on a busy machine, so the deadline is generous
    // (the wait ends as soon as the event is seen).
    auto wait_for = [&](BackendEventKind kind, const fs::path& path) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 60s, [&] { return seen.contains({kind, path}); });
    };
    ASSERT_TRUE(wait_for(BackendEventKind::ModifyAny, dir / "w/late/found.md"));
    EXPECT_TRUE(wait_for(BackendEventKind::ModifyAny, dir / "w/sub/kept.md"));
    // The folder made during the overflow is watched now.
    write_file(dir / "w/late/next.md", "n");
    EXPECT_TRUE(wait_for(BackendEventKind::Create, dir / "w/late/next.md"));
}

} // namespace
} // namespace quillet::io::watcher
