/*
 * Runs a real runtime against a temporary workspace folder and checks what callers get back:
 * results, queued events, attached roots and search hits. Each fixture test starts its own runtime
 * in set-up and shuts it down in tear-down, so no state passes between tests. Effects that arrive
 * from other threads are polled for with `eventually`, while direct calls are checked at once. The
 * probe reaches the runtime's private locks, so that the failure paths can be driven without a
 * real fault.
 */
#include "eventually.h"
#include "ffi/runtime.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quillet::ffi {

// Poisons the runtime's locks the way a fault would: by unwinding while one is held.
struct FfiRuntimeProbe {
    // The guard has to live inside the try block: it is then destroyed while the exception is in
    // flight, which is what marks the mutex. The exception ends here, so the caller carries on
    // with a poisoned lock.
    template <class T> static void poison(util::PoisonMutex<T>& mutex) {
        try {
            auto guard = mutex.lock();
            throw std::runtime_error("fault under the lock");
        } catch (const std::runtime_error&) {
        }
    }
    static void poison_registry(const FfiRuntime& rt) { poison(*rt.registry_); }
    static void poison_runtime_slot(const FfiRuntime& rt) { poison(rt.runtime_); }
    static void poison_watcher_slot(const FfiRuntime& rt) { poison(rt.watcher_); }
};

namespace {

namespace fs = std::filesystem;
using quillet::test::read_file;
using quillet::test::TempDir;
using quillet::test::write_file;
using test::eventually;

// Throws after recording the failure because ASSERT macros need a function returning void; the
// exception ends the calling test before it can use a missing value.
template <class T> T expect_ok(ApiResult<T> result) {
    if (!result) {
        ADD_FAILURE() << result.error().what();
        throw std::runtime_error("operation failed");
    }
    return std::move(*result);
}
// A failure here leaves only this helper, so unlike the overload above it marks the test as failed
// but lets it run on.
void expect_ok(ApiResult<void> result) {
    ASSERT_TRUE(result.has_value()) << result.error().what();
}

class FfiRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(ws_);
        rt_ = expect_ok(FfiRuntime::start());
    }
    void TearDown() override { rt_->shutdown(); }

    std::vector<api::FfiEvent> drain() { return expect_ok(rt_->event_queue()->drain()); }

    TempDir dir_;
    // Built from `dir_`, so it has to stay declared after it.
    fs::path ws_ = dir_ / "ws";
    Ref<FfiRuntime> rt_;
};

// The cases share one folder and run in order. A refusal for the root repeats the path as the
// caller spelled it, while the existing-file error names the resolved one:
// `ws/./notes/../taken.md` is reported as `ws/taken.md`. The `outer-link` path lies under the root
// as text but leads outside it, and `missing/a.md` is refused because its parent folder does not
// exist.
TEST_F(FfiRuntimeTest, CreateFileOnlyUnderAnAllowedRoot) {
    fs::create_directories(dir_ / "outside");
    fs::create_directories(ws_ / "notes");
    fs::create_directory_symlink(ws_ / "notes", ws_ / "inner-link");
    fs::create_directory_symlink(dir_ / "outside", ws_ / "outer-link");
    write_file(ws_ / "taken.md", "old");
    rt_->add_allowed_root(ws_.string());
    rt_->add_allowed_root((dir_ / "later").string()); // not there yet

    struct Case {
        std::string path;
        std::string text;
        // Empty means the call must succeed and `created` must hold `text`.
        std::optional<FfiError> failure;
        fs::path created; // where the text lands
    };
    const std::vector<Case> cases = {
        {(ws_ / "notes/new.md").string(), "hello", std::nullopt, ws_ / "notes/new.md"},
        {(ws_ / "empty.md").string(), "", std::nullopt, ws_ / "empty.md"},
        {(ws_ / "inner-link/linked.md").string(), "x", std::nullopt, ws_ / "notes/linked.md"},
        {(ws_ / "outer-link/escape.md").string(),
         "x",
         FfiError::NotAllowed{(ws_ / "outer-link/escape.md").string()},
         {}},
        {(dir_ / "outside/a.md").string(),
         "x",
         FfiError::NotAllowed{(dir_ / "outside/a.md").string()},
         {}},
        {(ws_ / "missing/a.md").string(),
         "x",
         FfiError::NotAllowed{(ws_ / "missing/a.md").string()},
         {}},
        {(ws_ / "notes/..").string(), "x", FfiError::NotAllowed{(ws_ / "notes/..").string()}, {}},
        {(ws_ / "./notes/../taken.md").string(),
         "new",
         FfiError::Io{"file already exists: " + (ws_ / "taken.md").string()},
         {}},
    };
    for (const auto& c : cases) {
        auto result = rt_->create_file(c.path, c.text);
        if (c.failure) {
            EXPECT_EQ(result, std::unexpected(*c.failure)) << c.path;
        } else {
            EXPECT_TRUE(result.has_value()) << c.path;
            EXPECT_EQ(read_file(c.created), c.text) << c.path;
        }
    }
    // The refused create must not have touched the existing file.
    EXPECT_EQ(read_file(ws_ / "taken.md"), "old");

    // A root stored before its folder existed counts once the folder is there.
    fs::create_directory(dir_ / "later");
    expect_ok(rt_->create_file((dir_ / "later/now.md").string(), "x"));
}

TEST_F(FfiRuntimeTest, ShutdownTwiceKeepsTheQueueAndRefusesNewIndexes) {
    rt_->emit_file_event({.path = "/w/a.md", .kind = api::FfiFileEventKind::modified});
    // The event reaches the queue asynchronously, so shutting down before it arrives could lose it
    // and make the count below unreliable.
    ASSERT_TRUE(eventually([&] { return rt_->event_queue()->len() == 1u; }));
    rt_->shutdown();
    rt_->shutdown();
    // The pumps have ended: what is sent now goes nowhere.
    rt_->emit_file_event({.path = "/w/b.md", .kind = api::FfiFileEventKind::created});
    rt_->report_index_progress({.done = 1, .total = 1, .current = std::nullopt});
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<api::FfiEvent::file>().event.path, "/w/a.md");
    EXPECT_EQ(rt_->open_workspace_index(ws_.string()),
              std::unexpected(FfiError(FfiError::Runtime{"runtime is shut down"})));
    // Everything else goes on working.
    rt_->add_allowed_root(ws_.string());
    expect_ok(rt_->create_file((ws_ / "after.md").string(), "x"));
}

TEST_F(FfiRuntimeTest, AttachKeepsOneIndexPerRootAndDetachTakesAnySpelling) {
    // The folder must exist for `ws/sub/..` to resolve to the same root as `ws`.
    fs::create_directory(ws_ / "sub");
    auto first = expect_ok(rt_->open_workspace_index(ws_.string()));
    auto same = expect_ok(rt_->open_workspace_index((ws_ / "sub/..").string()));
    expect_ok(rt_->attach_index(first));
    expect_ok(rt_->attach_index(same));
    EXPECT_EQ(rt_->attached_roots(), std::vector<std::string>{ws_.string()});
    expect_ok(rt_->detach_index((ws_ / "sub/../").string()));
    EXPECT_EQ(rt_->attached_roots(), std::vector<std::string>{});
}

TEST_F(FfiRuntimeTest, PoisonedLocksFailWithTheirOwnTexts) {
    // Opened before any lock is poisoned, since opening an index fails once the runtime slot is.
    auto index = expect_ok(rt_->open_workspace_index(ws_.string()));
    FfiRuntimeProbe::poison_registry(*rt_);
    FfiRuntimeProbe::poison_runtime_slot(*rt_);
    FfiRuntimeProbe::poison_watcher_slot(*rt_);
    auto internal = [](const char* text) {
        return std::unexpected(FfiError(FfiError::Internal{text}));
    };
    EXPECT_EQ(rt_->attach_index(index), internal("index registry lock poisoned"));
    EXPECT_EQ(rt_->detach_index(ws_.string()), internal("index registry lock poisoned"));
    EXPECT_EQ(rt_->open_workspace_index(ws_.string()).error(),
              FfiError(FfiError::Internal{"runtime lock poisoned"}));
    EXPECT_EQ(rt_->watch_workspace(ws_.string()), internal("watcher lock poisoned"));
    EXPECT_EQ(rt_->stop_watching(), internal("watcher lock poisoned"));
    // A plain bool has no room for an error, so a poisoned lock reads as not watching.
    EXPECT_FALSE(rt_->is_watching());
    rt_->shutdown(); // returns: it stops at the poisoned slot
}

TEST_F(FfiRuntimeTest, WatcherIsMadeByAnyWatchOperationAndGoneAfterStop) {
    EXPECT_FALSE(rt_->is_watching());
    expect_ok(rt_->unwatch(ws_.string())); // nothing watched: still makes the watcher
    EXPECT_TRUE(rt_->is_watching());
    expect_ok(rt_->stop_watching());
    EXPECT_FALSE(rt_->is_watching());
    // Stopping with no watcher left still succeeds.
    expect_ok(rt_->stop_watching());
}

// Polls the queue until a file event for `path` arrives.
bool file_event_arrives(FfiRuntime& rt, const std::string& path) {
    // Each poll empties the queue and drops events for other paths, so waiting for two files one
    // after the other could lose the second one's event. A failed drain just counts as not yet.
    return eventually([&] {
        auto events = rt.event_queue()->drain();
        return events && std::ranges::any_of(*events, [&](const api::FfiEvent& e) {
                   return e.is<api::FfiEvent::file>() &&
                          e.as<api::FfiEvent::file>().event.path == path;
               });
    });
}

// `path` is relative to the workspace root, as in `fresh.md`, whereas file events carry the full
// path. A search that fails is tried again until the wait runs out.
bool search_finds(const FfiWorkspaceIndex& index, const std::string& word,
                  const std::string& path) {
    return eventually([&] {
        auto page = index.search(word, 10, std::nullopt);
        return page &&
               std::ranges::any_of(page->hits, [&](const auto& hit) { return hit.path == path; });
    });
}

TEST_F(FfiRuntimeTest, FileWrittenFromOutsideReachesTheQueueAndTheIndex) {
    auto index = expect_ok(rt_->open_workspace_index(ws_.string()));
    expect_ok(rt_->attach_index(index));
    // Watching starts before the write so that the change is seen. No index run is requested here,
    // so the search hit has to come from the watcher's report.
    expect_ok(rt_->watch_workspace(ws_.string()));
    write_file(ws_ / "fresh.md", "# Fresh\n\nzebracorn lives here\n");
    EXPECT_TRUE(file_event_arrives(*rt_, (ws_ / "fresh.md").string()));
    EXPECT_TRUE(search_finds(*index, "zebracorn", "fresh.md"));
}

TEST_F(FfiRuntimeTest, SavingADocumentReindexesItInTheAttachedIndex) {
    write_file(ws_ / "note.md", "plain\n");
    auto index = expect_ok(rt_->open_workspace_index(ws_.string()));
    expect_ok(rt_->attach_index(index));
    auto doc = expect_ok(rt_->open_document((ws_ / "note.md").string()));
    // Inserts at offset 0, giving `quokkafish plain`. The word is not on disk until the save, and
    // no watcher runs in this test, so the save itself must trigger the reindex.
    expect_ok(doc->apply_edit(0, 0, "quokkafish "));
    expect_ok(doc->save());
    EXPECT_TRUE(search_finds(*index, "quokkafish", "note.md"));
}

} // namespace
} // namespace quillet::ffi
