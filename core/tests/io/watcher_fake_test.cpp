// The watcher over a backend the test drives: watch bookkeeping, backend
// refusals, and delivery of filtered, coalesced changes.
#include "io/watcher.h"
#include "support/temp_dir.h"
#include "util/fnv.h"
#include "watcher_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quillet::io::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::TempDir;
using quillet::test::write_file;
using test::Collector;
using test::FakeBackendState;
using Kind = FileChangeKind;
using Calls = std::vector<std::string>;

// Members are destroyed in reverse order, so the watcher goes first, while the collector, the
// own-write registry and the folder that its thread may still use exist. Keep it declared last.
struct FakeWatcherTest : ::testing::Test {
    void start(std::chrono::milliseconds debounce = 20ms) {
        // The registry and the debounce are fixed here, at creation. A test that needs others
        // replaces them, releases the watcher and calls start() again.
        auto created = Watcher::create(collector.callback(), own_writes, debounce,
                                       test::fake_backend_factory(backend));
        ASSERT_TRUE(created) << created.error().text();
        watcher = std::move(*created);
    }
    void SetUp() override { start(); }

    // Builds the log entry expected for one backend call, such as "watch /tmp/d/sub folder".
    // "recursive" marks the watch of a workspace root, "folder" the watch that a single file puts
    // on its parent.
    std::string call(const char* what, const fs::path& path, bool recursive) const {
        return std::string(what) + " " + path.string() + (recursive ? " recursive" : " folder");
    }

    TempDir dir;
    std::shared_ptr<FakeBackendState> backend = std::make_shared<FakeBackendState>();
    std::shared_ptr<OwnWrites> own_writes = std::make_shared<OwnWrites>();
    Collector collector;
    std::unique_ptr<Watcher> watcher;
};

// Traces the counts: a.md is watched twice and b.md once, yet their shared folder costs one
// backend call. Unwatching a.md and then b.md leaves a.md at one, so the folder is released with
// the third unwatch. take_calls() also empties the log, so each comparison covers just the calls
// since the one before.
TEST_F(FakeWatcherTest, FilesAndTheirFoldersAreCounted) {
    fs::create_directory(dir / "sub");
    ASSERT_TRUE(watcher->watch_file(dir / "sub/a.md"));
    ASSERT_TRUE(watcher->watch_file(dir / "sub/../sub/a.md")); // the same file
    ASSERT_TRUE(watcher->watch_file(dir / "sub/b.md"));
    EXPECT_EQ(backend->take_calls(), Calls{call("watch", dir / "sub", false)});

    ASSERT_TRUE(watcher->unwatch(dir / "sub/a.md"));
    ASSERT_TRUE(watcher->unwatch(dir / "sub/b.md"));
    EXPECT_EQ(backend->take_calls(), Calls{}); // a.md is still watched once
    ASSERT_TRUE(watcher->unwatch(dir / "sub/a.md"));
    EXPECT_EQ(backend->take_calls(), Calls{call("unwatch", dir / "sub", false)});

    // Neither watched nor known: nothing happens.
    ASSERT_TRUE(watcher->unwatch(dir / "sub/a.md"));
    ASSERT_TRUE(watcher->unwatch(dir / "elsewhere"));
    EXPECT_EQ(backend->take_calls(), Calls{});
}

TEST_F(FakeWatcherTest, RootsAreWatchedOnceAndDroppedAtOnce) {
    ASSERT_TRUE(watcher->watch_workspace(dir.path()));
    ASSERT_TRUE(watcher->watch_workspace(dir / "."));
    // The root already covers this file, but its folder still gets a watch of its own. That way
    // the file stays watched if the root is dropped first.
    ASSERT_TRUE(watcher->watch_file(dir / "a.md"));
    EXPECT_EQ(backend->take_calls(),
              (Calls{call("watch", dir.path(), true), call("watch", dir.path(), false)}));

    // A file under a root never watched on its own changes nothing.
    ASSERT_TRUE(watcher->unwatch(dir / "b.md"));
    EXPECT_EQ(backend->take_calls(), Calls{});

    // The folder's own watch is released even under the root: the backend
    // counts its users, so the root's watch stays.
    ASSERT_TRUE(watcher->unwatch(dir / "a.md"));
    EXPECT_EQ(backend->take_calls(), Calls{call("unwatch", dir.path(), false)});

    // Roots are not counted as files are: although this one was watched twice, the first unwatch
    // releases it, and the second succeeds without a backend call.
    ASSERT_TRUE(watcher->unwatch(dir.path()));
    ASSERT_TRUE(watcher->unwatch(dir.path()));
    EXPECT_EQ(backend->take_calls(), Calls{call("unwatch", dir.path(), true)});
}

TEST_F(FakeWatcherTest, RefusalsLeaveTheWatchStateAsItWas) {
    // Both attempts below end up asking for this folder, the file through its parent and the
    // workspace directly, so one entry refuses both.
    backend->refused = {dir.path()};
    auto file = watcher->watch_file(dir / "a.md");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), WatchError(WatchError::Message{"refused " + dir.path().string()}));
    auto root = watcher->watch_workspace(dir.path());
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().text(), "refused " + dir.path().string());

    // Nothing was kept: the next attempts ask the backend again.
    backend->refused.clear();
    ASSERT_TRUE(watcher->watch_file(dir / "a.md"));
    ASSERT_TRUE(watcher->watch_workspace(dir.path()));
    EXPECT_EQ(backend->take_calls(),
              (Calls{call("watch", dir.path(), false), call("watch", dir.path(), true)}));

    // A single file is watched through its parent folder, and "/" has none, so this is an error
    // rather than a watch.
    auto no_parent = watcher->watch_file("/");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().text(), "no parent for /");
}

TEST_F(FakeWatcherTest, DeliversWhatPassesTheFilterOncePerPath) {
    fs::create_directories(dir / "w/.git");
    fs::create_directories(dir / "w/sub");
    fs::create_directories(dir / "x");
    // These files really exist, so those that must not be delivered are dropped by the filter and
    // not for being missing from the disk.
    for (const char* name :
         {"w/a.md", "w/.git/config", "w/index.db", "x/watched.md", "x/other.md", "w/again.md"}) {
        write_file(dir / name, "text");
    }
    ASSERT_TRUE(watcher->watch_workspace(dir / "w"));
    // This puts a backend watch on the folder x, which is why events for its other files can
    // arrive too and have to be filtered out.
    ASSERT_TRUE(watcher->watch_file(dir / "x/watched.md"));

    using E = BackendEventKind;
    // One event may carry several paths, and each is judged by itself: a.md passes, while the file
    // in the hidden folder and the database do not.
    backend->emit(E::Create, {dir / "w/a.md", dir / "w/.git/config", dir / "w/index.db"});
    backend->emit(E::Create, {dir / "w/sub"});          // a folder
    backend->emit(E::ModifyData, {dir / "x/other.md"}); // not watched
    backend->emit(E::ModifyData, {dir / "x/watched.md"});
    backend->emit(E::Remove, {dir / "w/gone.md"});
    backend->emit(E::Remove, {dir / "w/again.md"}); // deleted and written again
    backend->emit(E::Create, {dir / "w/again.md"});
    // A rename with both names becomes a removal of old.md and a creation of a.md. The latter is
    // already waiting as Created, so it keeps its first place and is not delivered twice.
    backend->emit(E::ModifyName, {dir / "w/old.md", dir / "w/a.md"}, RenameMode::Both);
    // A failure has no path to deliver; the events after it must still come through.
    backend->emit(std::unexpected(BackendFailure{"lost"}));
    backend->emit(E::Create, {dir / "w/last.md"}); // missing: dropped
    backend->emit(E::Remove, {dir / "w/end.md"});

    // Changes are delivered in the order they first came, so the last one
    // arrives after all the others.
    ASSERT_TRUE(collector.wait_for({dir / "w/end.md", Kind::Removed}));
    EXPECT_EQ(collector.changes(), (std::vector<FileChange>{
                                       {dir / "w/a.md", Kind::Created},
                                       {dir / "x/watched.md", Kind::Modified},
                                       {dir / "w/gone.md", Kind::Removed},
                                       {dir / "w/again.md", Kind::Created},
                                       {dir / "w/old.md", Kind::Removed},
                                       {dir / "w/end.md", Kind::Removed},
                                   }));
}

TEST_F(FakeWatcherTest, DropsTheEchoOfTheCoresOwnWrite) {
    ASSERT_TRUE(watcher->watch_workspace(dir.path()));
    write_file(dir / "saved.md", "ours");
    own_writes->record(dir / "saved.md", "ours");
    write_file(dir / "theirs.md", "theirs");

    // The echo comes first in the same event, so once theirs.md is delivered, saved.md has been
    // decided too. The empty list below is then a result and not a look taken too early.
    backend->emit(BackendEventKind::Create, {dir / "saved.md", dir / "theirs.md"});
    ASSERT_TRUE(collector.wait_for({dir / "theirs.md", Kind::Created}));
    EXPECT_EQ(collector.kinds_of(dir / "saved.md"), std::vector<Kind>{});
}

// A clock that counts its readings: the own-write registry reads it each
// time the watcher asks about a file, which shows that a change was accepted.
struct CountingClock final : util::Clock {
    // Both readings stay constant, so no time passes for a recorded write however slowly the test
    // runs.
    std::int64_t now_ms() const override { return 0; }
    MonotonicPoint monotonic() const override {
        ++readings;
        return MonotonicPoint{};
    }
    // Mutable because monotonic() is const, and atomic because the watcher's thread counts while
    // the test polls.
    mutable std::atomic<int> readings = 0;
};

TEST_F(FakeWatcherTest, StopForgetsWatchesButDeliversWhatWasAccepted) {
    static CountingClock clock; // outlives the watcher's thread
    own_writes = std::make_shared<OwnWrites>(clock);
    watcher.reset();
    // The debounce is long enough for the accepted change to be still waiting when stop() is
    // called.
    start(300ms);
    ASSERT_TRUE(watcher->watch_workspace(dir / "."));
    ASSERT_TRUE(watcher->watch_file("/tmp/quillet-elsewhere/a.md"));
    // Empties the log so that the comparison below sees just the calls made by stop().
    backend->take_calls();
    write_file(dir / "a.md", "a");
    write_file(dir / "b.md", "b");
    own_writes->record(dir / "b.md", "b");
    // Read after record(), which may itself consult the clock, so that a later rise comes from the
    // watcher looking at a.md.
    const int readings = clock.readings;

    backend->emit(BackendEventKind::ModifyData, {dir / "a.md"});
    // Emitting does not mean that the change was accepted. Without this wait, stop() could forget
    // the root first and a.md would be filtered out.
    for (auto until = std::chrono::steady_clock::now() + 2s;
         clock.readings == readings && std::chrono::steady_clock::now() < until;) {
        std::this_thread::yield();
    }
    ASSERT_GT(clock.readings, readings) << "the change was not accepted";
    ASSERT_TRUE(watcher->stop());
    // Roots are released before the folders of single files. The root watched as dir / "." appears
    // under its plain path.
    EXPECT_EQ(backend->take_calls(), (Calls{call("unwatch", dir.path(), true),
                                            call("unwatch", "/tmp/quillet-elsewhere", false)}));
    // The arguments are the size and hash of the very content recorded above, so a mismatch means
    // that stop() has emptied the registry as well.
    EXPECT_FALSE(own_writes->matches(dir / "b.md", 1, util::fnv1a64("b")));
    ASSERT_TRUE(collector.wait_for({dir / "a.md", Kind::Modified}));

    // Nothing is watched any more. A file watched afterwards (b.md is not
    // that file) shows that the change in between was dropped, not delayed.
    backend->emit(BackendEventKind::ModifyData, {dir / "b.md"});
    ASSERT_TRUE(watcher->watch_file(dir / "a.md"));
    backend->emit(BackendEventKind::Create, {dir / "a.md"});
    ASSERT_TRUE(collector.wait_for({dir / "a.md", Kind::Created}));
    EXPECT_EQ(collector.kinds_of(dir / "b.md"), std::vector<Kind>{});
}

TEST_F(FakeWatcherTest, ReleasingTheWatcherDeliversWhatWaits) {
    watcher.reset();
    // With an hour's debounce the change cannot fall due during the test, so its delivery must
    // come from the release.
    start(1h);
    ASSERT_TRUE(watcher->watch_workspace(dir.path()));
    write_file(dir / "a.md", "a");
    backend->emit(BackendEventKind::Create, {dir / "a.md"});
    watcher.reset(); // closes the channel; the thread delivers and ends
    EXPECT_TRUE(collector.wait_for({dir / "a.md", Kind::Created}));
}

TEST_F(FakeWatcherTest, AFailingCallbackLosesOnlyItsOwnChange) {
    watcher.reset();
    auto inner = collector.callback();
    auto created = Watcher::create(
        [inner](const FileChange& change) {
            // Recorded before the throw, so the collector shows that the callback was reached even
            // though it fails.
            inner(change);
            throw std::runtime_error("callback failed");
        },
        own_writes, 10ms, test::fake_backend_factory(backend));
    ASSERT_TRUE(created);
    watcher = std::move(*created);
    ASSERT_TRUE(watcher->watch_workspace(dir.path()));
    backend->emit(BackendEventKind::Remove, {dir / "first.md"});
    ASSERT_TRUE(collector.wait_for({dir / "first.md", Kind::Removed}));
    // Sent once the first change has reached the failing callback; its arrival shows that the
    // exception did not end the delivering thread.
    backend->emit(BackendEventKind::Remove, {dir / "second.md"});
    EXPECT_TRUE(collector.wait_for({dir / "second.md", Kind::Removed}));
}

} // namespace
} // namespace quillet::io::watcher
