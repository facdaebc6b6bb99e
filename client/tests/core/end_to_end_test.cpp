// The client against the real core library: every call goes through the
// exported entry points, with real buffers, handles and load-time check.
#include "client/proxies.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillet::api {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unconverted, so CRLF line ends can be compared; a file that cannot be opened
// reads as empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent folders first, so a test can name a nested path directly. The temporary
// stream closes at the end of its statement, so the text is written out before the core opens the
// file.
void writeFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Polls until `done` holds, for at most 10 s.
bool eventually(const std::function<bool()>& done) {
    // The steady clock is not moved by changes of the system time. `done` is asked before the
    // deadline is looked at, so it is tried at least once and again after the last sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // folders; a leftover folder of the same name is cleared before use.
        root_ = fs::temp_directory_path() /
                ("quillet-client-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        // Whatever the core keeps under the user's folders stays in the test's.
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }

    void TearDown() override {
        // With an error code passed, a failed clean-up is ignored instead of throwing out of
        // TearDown().
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
};

TEST_F(EndToEndTest, DocumentOpensEditsSavesAndReportsFailures) {
    const fs::path file = root_ / "notes" / "a.md";
    writeFile(file, "# Title\r\n\r\nSome text\r\n");
    auto runtime = FfiRuntime::start();
    std::shared_ptr<FfiDocumentProtocol> document = runtime->openDocument(file.string());

    EXPECT_EQ(document->lineEnding(), FfiLineEnding::crlf);
    EXPECT_EQ(document->encoding(), FfiDocumentEncoding::utf8);
    EXPECT_EQ(document->revision(), 1u);
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(document->text(), "# Title\r\n\r\nSome text\r\n");

    // Offsets count UTF-16 units with the end excluded: 2 to 7 covers "Title" and leaves "# " in
    // place.
    const std::uint64_t revision = document->applyEdit(2, 7, "Début");
    EXPECT_GT(revision, 1u);
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->slice(0, 7), "# Début");
    // 7 units of heading, 2 for its line end, 2 for the blank line, 9 for "Some text" and 2 more
    // make 22. The é is one UTF-16 unit but two UTF-8 bytes, so a byte count would give 23.
    EXPECT_EQ(document->lenUtf16(), 22u);
    // Offset 9 is just past the first CRLF (units 7 and 8), the start of the second line; lines
    // and columns count from 1.
    EXPECT_EQ(document->positionAt(9), (FfiDocumentPosition{.line = 2, .column = 1}));
    ASSERT_EQ(document->toc().size(), 1u);
    EXPECT_EQ(document->toc()[0].text, "Début");

    document->save();
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(readFile(file), "# Début\r\n\r\nSome text\r\n");

    try {
        document->slice(5, 500);
        ADD_FAILURE() << "a range past the end was served";
    } catch (const FfiError& e) {
        EXPECT_TRUE(e.is<FfiError::OutOfBounds>()) << e.what();
    }
    EXPECT_EQ(document->slice(0, 1), "#") << "a failed call leaves the proxy usable";

    // A NUL inside a text crosses both ways like any other character.
    document->applyEdit(0, 0, std::string("a\0b", 3));
    EXPECT_EQ(document->slice(0, 3), std::string("a\0b", 3));

    EXPECT_THROW(runtime->openDocument((root_ / "missing.md").string()), FfiError);
    runtime->shutdown();
}

TEST_F(EndToEndTest, TwoClonesOfOneDocumentActOnTheSameText) {
    const fs::path file = root_ / "b.md";
    writeFile(file, "one\n");
    auto first = FfiDocument::open(file.string(), {root_.string()});
    // cloneHandle() takes a second reference to the same core object and lift() hands it to a new
    // proxy, which gives up only that reference when it is reset.
    auto second = FfiConverterTypeFfiDocument::lift(first->cloneHandle());
    second->applyEdit(0, 0, "zero ");
    EXPECT_EQ(first->text(), "zero one\n");
    second.reset();
    // Opening gives revision 1 and the single edit makes it 2, although the edit came through the
    // other proxy.
    EXPECT_EQ(first->revision(), 2u) << "releasing one proxy leaves the other working";
}

TEST_F(EndToEndTest, WorkspaceIndexIndexesAndSearches) {
    const fs::path workspace = root_ / "ws";
    writeFile(workspace / "alpha.md", "# Alpha\n\nThe quick zebra jumps.\n");
    writeFile(workspace / "notes" / "beta.md", "# Beta\n\nNo animals here. [[alpha]]\n");
    auto runtime = FfiRuntime::start();
    auto index = runtime->openWorkspaceIndex(workspace.string());
    runtime->attachIndex(*index);
    index->indexNow();
    // Indexing may still run when indexNow() returns, so the test polls. The file count is asked
    // as well, because an index that is idle without having taken in both files also reports that
    // it is not indexing.
    ASSERT_TRUE(eventually([&] { return !index->isIndexing() && index->fileCount() == 2; }));

    const FfiSearchPage page = index->search("zebra", 10, std::nullopt);
    ASSERT_EQ(page.hits.size(), 1u);
    EXPECT_EQ(page.hits[0].path, "alpha.md");
    EXPECT_EQ(page.next, std::nullopt);

    // beta.md links with [[alpha]], without the extension, and that still counts as a link to
    // alpha.md. Paths are relative to the workspace folder.
    const auto backlinks = index->backlinks("alpha.md");
    ASSERT_EQ(backlinks.size(), 1u);
    EXPECT_EQ(backlinks[0].fromPath, "notes/beta.md");

    const auto children = index->listChildren("");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(children[0].isDir) << "folders first";

    EXPECT_TRUE(index->lastReport().has_value());
    runtime->shutdown();
}

TEST_F(EndToEndTest, TwoEventQueueProxiesShareTheRuntimesQueue) {
    auto runtime = FfiRuntime::start();
    auto first = runtime->eventQueue();
    auto second = runtime->eventQueue();
    // Each of the two eventQueue() calls made its own proxy, so what is shared below is the core's
    // queue and not a C++ object.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->capacity(), 1024u);

    runtime->emitFileEvent(FfiFileEvent{.path = "/w/a.md", .kind = FfiFileEventKind::modified});
    ASSERT_TRUE(eventually([&] { return !first->isEmpty(); }));
    EXPECT_EQ(second->len(), 1u);
    const std::vector<FfiEvent> events = first->drain();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].is<FfiEvent::file>());
    EXPECT_EQ(events[0].as<FfiEvent::file>().event.path, "/w/a.md");
    EXPECT_TRUE(second->drain().empty()) << "draining through one leaves nothing for the other";
    runtime->shutdown();
}

TEST_F(EndToEndTest, StoreHistoryAndRecoveryKeepTheirValues) {
    auto store = FfiStore::open((root_ / "global.db").string());
    EXPECT_EQ(store->path(), (root_ / "global.db").string());
    store->sessionPut("tabs", "[1,2]");
    EXPECT_EQ(store->sessionGet("tabs"), std::optional<std::string>("[1,2]"));
    EXPECT_EQ(store->sessionGet("none"), std::nullopt);
    store->addRecent("/w/a.md");
    store->addRecent("/w/b.md");
    EXPECT_EQ(store->recents(10), (std::vector<std::string>{"/w/b.md", "/w/a.md"}));
    store->addWorkspace("/w", std::nullopt, false);
    ASSERT_EQ(store->workspaces().size(), 1u);

    auto history = FfiHistory::open(*store, (root_ / "history").string());
    store.reset(); // the history keeps what it needs of the store
    const auto taken = history->snapshot("/w/a.md", FfiSnapshotReason::manual, "first text");
    // ASSERT rather than EXPECT, since the lines below dereference `taken`.
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(history->snapshots("/w/a.md").size(), 1u);
    const Bytes text = history->read(taken->id);
    EXPECT_EQ(std::string(text.begin(), text.end()), "first text");
    // One snapshot exists, so an id 1000 higher belongs to none: deleting it answers false, while
    // reading it throws.
    EXPECT_FALSE(history->delete_(taken->id + 1000));
    EXPECT_THROW(history->read(taken->id + 1000), FfiError);

    auto recovery = FfiRecovery::open((root_ / "recovery").string());
    const FfiRecoveryBuffer saved = recovery->save("tab-1", "unsaved words");
    EXPECT_EQ(saved.id, "tab-1");
    EXPECT_EQ(recovery->count(), 1u);
    EXPECT_EQ(recovery->load("tab-1"), "unsaved words");
    EXPECT_TRUE(recovery->discard("tab-1"));
    try {
        recovery->load("tab-1");
        ADD_FAILURE() << "a discarded buffer was loaded";
    } catch (const FfiError& e) {
        EXPECT_TRUE(e.is<FfiError::Storage>()) << e.what();
    }
}

TEST_F(EndToEndTest, FreeFunctions) {
    EXPECT_FALSE(quilletCoreVersion().empty());
    EXPECT_EQ(htmlToMarkdown("<p>a <strong>bold</strong> word</p>"), "a **bold** word\n");
    // The query matches "Save File" although the case differs, while "Open Folder" has no "s" at
    // all. The test asks only that the best hit comes first.
    const auto hits = fuzzyRank(
        {{.id = "save", .haystack = "Save File"}, {.id = "open", .haystack = "Open Folder"}},
        "sav");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].id, "save");
}

} // namespace
} // namespace quillet::api
