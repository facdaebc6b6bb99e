#include "api_result.h"
#include "ffi/document.h"
#include "ffi/functions.h"
#include "ffi/history.h"
#include "ffi/recovery.h"
#include "ffi/store.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>

namespace quillet::ffi {
namespace {

namespace fs = std::filesystem;
using namespace api;

using testing::failure;
using testing::ok;

// Unsets an environment variable for the life of the object.
class Unset {
public:
    explicit Unset(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
        ::unsetenv(name);
    }
    ~Unset() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class StorageTest : public ::testing::Test {
protected:
    Ref<FfiStore> open_store() { return ok(FfiStore::open((dir / "global.db").string())); }

    quillet::test::TempDir dir;
};

TEST_F(StorageTest, StoreKeepsSessionValuesRecentsAndWorkspaces) {
    auto store = open_store();
    EXPECT_EQ(store->path(), (dir / "global.db").string());

    ok(store->session_put("window", "{\"w\":800}"));
    ok(store->session_put("window", "{\"w\":900}"));
    EXPECT_EQ(ok(store->session_get("window")), "{\"w\":900}");
    ok(store->session_remove("window"));
    EXPECT_EQ(ok(store->session_get("window")), std::nullopt);

    for (int i = 0; i < 60; ++i) {
        ok(store->add_recent("/notes/" + std::to_string(i) + ".md"));
    }
    EXPECT_TRUE(ok(store->recents(0)).empty());
    EXPECT_EQ(ok(store->recents(5)),
              (std::vector<std::string>{"/notes/59.md", "/notes/58.md", "/notes/57.md",
                                        "/notes/56.md", "/notes/55.md"}));
    EXPECT_EQ(ok(store->recents(100)).size(), 50u);
    ok(store->remove_recent("/notes/59.md"));
    EXPECT_EQ(ok(store->recents(1)), std::vector<std::string>{"/notes/58.md"});
    ok(store->clear_recents());
    EXPECT_TRUE(ok(store->recents(10)).empty());

    ok(store->add_workspace("/w/a", std::nullopt, true));
    ok(store->add_workspace("/w/b", "/idx/b", false));
    auto workspaces = ok(store->workspaces());
    ASSERT_EQ(workspaces.size(), 2u);
    auto find = [&](const std::string& path) {
        return *std::ranges::find(workspaces, path, &FfiWorkspaceRecord::path);
    };
    EXPECT_EQ(find("/w/a"),
              (FfiWorkspaceRecord{.path = "/w/a", .indexPath = {}, .portable = true}));
    EXPECT_EQ(find("/w/b"),
              (FfiWorkspaceRecord{.path = "/w/b", .indexPath = "/idx/b", .portable = false}));
    ok(store->remove_workspace("/w/b"));
    EXPECT_EQ(ok(store->workspaces()).size(), 1u);

    auto refused = failure(FfiStore::open(dir.path().string())); // a folder, not a database
    EXPECT_FALSE(refused.is<FfiError::Panic>());
}

TEST_F(StorageTest, HistoryOutlivesItsStore) {
    auto store = open_store();
    auto history = ok(FfiHistory::open(store, (dir / "history").string()));
    EXPECT_EQ(store->ref_count(), 1u); // the constructor let go of the store
    store = {};

    auto first = ok(history->snapshot("/notes/a.md", FfiSnapshotReason::save, "one"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->reason, FfiSnapshotReason::save);
    EXPECT_EQ(first->bytes, 3u);
    EXPECT_FALSE(first->compressed);
    // A second save within 300 s is skipped; other reasons always write.
    EXPECT_EQ(ok(history->snapshot("/notes/a.md", FfiSnapshotReason::save, "two")), std::nullopt);
    auto manual = ok(history->snapshot("/notes/a.md", FfiSnapshotReason::manual, "three"));
    ASSERT_TRUE(manual.has_value());
    ok(history->snapshot("/notes/a.md", FfiSnapshotReason::preReload, "four"));

    auto listed = ok(history->snapshots("/notes/a.md"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.back(), *first);
    EXPECT_EQ(listed[0].reason, FfiSnapshotReason::preReload);
    EXPECT_EQ(ok(history->read(manual->id)), (Bytes{'t', 'h', 'r', 'e', 'e'}));
    EXPECT_EQ(ok(history->total_bytes()), 3u + 5u + 4u);
    EXPECT_EQ(ok(history->prune()), 0u);

    EXPECT_TRUE(ok(history->delete_(manual->id)));
    EXPECT_FALSE(ok(history->delete_(manual->id)));
    EXPECT_EQ(failure(history->read(manual->id)),
              FfiError(FfiError::Storage{"not found: snapshot " + std::to_string(manual->id)}));
    EXPECT_EQ(ok(history->delete_for_path("/notes/a.md")), 2u);
    EXPECT_TRUE(ok(history->snapshots("/notes/a.md")).empty());
}

TEST_F(StorageTest, RecoveryBuffersByIdAndTheirFailures) {
    auto recovery = ok(FfiRecovery::open((dir / "recovery").string()));
    EXPECT_EQ(ok(recovery->count()), 0u);

    auto saved = ok(recovery->save("tab-1", "\n  First line  \nmore"));
    EXPECT_EQ(saved.id, "tab-1");
    EXPECT_EQ(saved.preview, "First line");
    EXPECT_GT(saved.savedAt, 0);
    auto listed = ok(recovery->list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "tab-1");
    EXPECT_EQ(listed[0].preview, "First line");
    EXPECT_EQ(ok(recovery->load("tab-1")), "\n  First line  \nmore");

    EXPECT_FALSE(ok(recovery->discard("tab-2")));
    EXPECT_EQ(failure(recovery->load("tab-2")),
              FfiError(FfiError::Storage{"not found: recovery buffer tab-2"}));
    EXPECT_EQ(failure(recovery->load("../x")), FfiError(FfiError::Storage{"../x"}));

    ok(recovery->save("tab-2", "x"));
    EXPECT_TRUE(ok(recovery->discard("tab-1")));
    EXPECT_EQ(ok(recovery->clear()), 1u);
    EXPECT_EQ(ok(recovery->count()), 0u);
}

// A document's buffer is its head line and its text as the document holds
// it (unsaved edits included), in a text long enough to be written in many
// gathered writes and one over 256 KiB on its own leaf run.
TEST_F(StorageTest, RecoveryBufferOfADocumentIsItsHeadAndText) {
    auto recovery = ok(FfiRecovery::open((dir / "recovery").string()));
    std::string line = "caf\xc3\xa9 line of text\n";
    std::string text;
    while (text.size() < 700 * 1024) {
        text += line;
    }
    {
        std::ofstream file(dir / "a.md", std::ios::binary);
        file << text;
    }
    auto document = ok(FfiDocument::open((dir / "a.md").string(), {dir.path().string()}));
    ok(document->apply_edit(0, 0, "# Unsaved\n"));

    auto saved = ok(recovery->save_document("tab-1", "file:///notes/a.md\n", document));
    EXPECT_EQ(saved.preview, "file:///notes/a.md");
    EXPECT_EQ(ok(recovery->load("tab-1")), "file:///notes/a.md\n# Unsaved\n" + text);
    // An id the folder refuses writes nothing.
    EXPECT_EQ(failure(recovery->save_document("../x", "", document)),
              FfiError(FfiError::Storage{"../x"}));
}

// After the first write of a document's buffer, later ones append only the
// edits made since (the buffer file itself is not written again), until the
// id or the head changes; each reads back as the document's text.
TEST_F(StorageTest, RecoveryBufferOfADocumentIsKeptUpByItsEdits) {
    auto recovery = ok(FfiRecovery::open((dir / "recovery").string()));
    {
        std::ofstream file(dir / "a.md", std::ios::binary);
        file << "# A\n\ncaf\xc3\xa9 text\n";
    }
    auto document = ok(FfiDocument::open((dir / "a.md").string(), {dir.path().string()}));
    const std::string head = "file:///notes/a.md\n";
    ok(document->apply_edit(0, 0, "x"));
    ok(recovery->save_document("tab-1", head, document));
    const fs::path buffer = dir / "recovery" / "tab-1.md";
    const auto written = fs::last_write_time(buffer);
    const auto read_back = [&](const std::string& id) {
        EXPECT_EQ(ok(recovery->load(id)), head + ok(document->text()));
    };

    ok(document->apply_edit(10, 10, "\xf0\x9f\x98\x80 "));
    ok(document->apply_edits({{.start = 0, .end = 1, .text = ""},
                              {.start = 5, .end = 6, .text = "A second\n"},
                              {.start = 17, .end = 17, .text = "!"}}));
    ok(recovery->save_document("tab-1", head, document));
    read_back("tab-1");
    ok(document->apply_edit(0, 0, "# Start\n"));
    ok(recovery->save_document("tab-1", head, document));
    read_back("tab-1");
    EXPECT_EQ(fs::last_write_time(buffer), written);
    EXPECT_TRUE(fs::exists(dir / "recovery" / "tab-1.journal"));
    // Nothing typed since: nothing to append.
    ok(recovery->save_document("tab-1", head, document));
    read_back("tab-1");

    // Another id, or a renamed file's head, starts a buffer of its own.
    ok(recovery->save_document("tab-2", head, document));
    read_back("tab-2");
    ok(document->apply_edit(0, 0, "more "));
    ok(recovery->save_document("tab-2", "file:///notes/b.md\n", document));
    EXPECT_EQ(ok(recovery->load("tab-2")), "file:///notes/b.md\n" + ok(document->text()));
    EXPECT_FALSE(fs::exists(dir / "recovery" / "tab-2.journal"));
    // The first buffer, discarded and asked for again, is written whole.
    ok(recovery->discard("tab-1"));
    ok(recovery->save_document("tab-1", head, document));
    read_back("tab-1");
}

// Writes to regular files fail beyond `bytes` for the life of the object
// (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

// A whole write of the buffer that fails leaves the buffer as it was: the
// edits after it are not appended to that older buffer's journal, where they
// would be applied to a text they were not made on.
TEST_F(StorageTest, AFailedWholeWriteOfABufferIsFollowedByAWholeWrite) {
    auto recovery = ok(FfiRecovery::open((dir / "recovery").string()));
    {
        std::ofstream file(dir / "a.md", std::ios::binary);
        file << "# A\n";
    }
    auto document = ok(FfiDocument::open((dir / "a.md").string(), {dir.path().string()}));
    const std::string head = "file:///notes/a.md\n";
    ok(document->apply_edit(0, 0, "x"));
    ok(recovery->save_document("tab-1", head, document));

    // More typed than a journal takes: the buffer is to be written whole.
    ok(document->apply_edit(1, 1, std::string(300 * 1024, 'p')));
    {
        const FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(recovery->save_document("tab-1", head, document).has_value());
    }
    ok(document->apply_edit(0, 0, "y"));
    ok(recovery->save_document("tab-1", head, document));
    EXPECT_EQ(ok(recovery->load("tab-1")), head + ok(document->text()));
}

TEST_F(StorageTest, OpeningCreatesNothingAndRootsReadAsText) {
    std::string missing = (dir / "missing").string() + "/\xFF";
    auto store = open_store();
    auto history = ok(FfiHistory::open(store, missing));
    auto recovery = ok(FfiRecovery::open(missing));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    const std::string lossy = (dir / "missing").string() + "/\xEF\xBF\xBD";
    EXPECT_EQ(history->root(), lossy);
    EXPECT_EQ(recovery->root(), lossy);
    EXPECT_EQ(ok(FfiStore::open((dir / "\xFF.db").string()))->path(),
              (dir / "\xEF\xBF\xBD.db").string());
}

TEST_F(StorageTest, DefaultLocationsNeedAHomeFolder) {
    Unset home("HOME");
    Unset data_home("XDG_DATA_HOME");
    EXPECT_EQ(failure(FfiStore::open_default()),
              FfiError(FfiError::Storage{"no home directory for global.db"}));
    EXPECT_EQ(failure(FfiHistory::open_default(open_store())),
              FfiError(FfiError::Storage{"no home directory for history"}));
    EXPECT_EQ(failure(FfiRecovery::open_default()),
              FfiError(FfiError::Storage{"no home directory for recovery buffers"}));
}

TEST_F(StorageTest, DefaultLocationsLieInTheSupportFolder) {
    Unset data_home("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto store = ok(FfiStore::open_default());
    EXPECT_EQ(store->path(), (dir / "Quillet/global.db").string());
    EXPECT_EQ(ok(FfiHistory::open_default(store))->root(), (dir / "Quillet/history").string());
    EXPECT_EQ(ok(FfiRecovery::open_default())->root(), (dir / "Quillet/recovery").string());
}

TEST(FunctionsTest, FuzzyRankHtmlAndVersion) {
    std::vector<FfiFuzzyItem> items = {{.id = "1", .haystack = "\xF0\x9F\x98\x80 notes.md"},
                                       {.id = "2", .haystack = "todo.md"}};
    auto hits = fuzzy_rank(items, "notes");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "1");
    // The astral character before the match takes two UTF-16 units.
    EXPECT_EQ(hits[0].matchRanges, (std::vector<FfiMatchRange>{{.start = 3, .end = 8}}));
    EXPECT_EQ(fuzzy_rank(items, "   ").size(), 2u);
    EXPECT_TRUE(fuzzy_rank({}, "x").empty());

    EXPECT_EQ(html_to_markdown("<p>Hello <em>you</em></p>"), "Hello *you*\n");
    EXPECT_EQ(quillet_core_version(), "0.1.0");
}

} // namespace
} // namespace quillet::ffi
