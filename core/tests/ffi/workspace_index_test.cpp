#include "db/sqlite.h"
#include "eventually.h"
#include "ffi/convert.h"
#include "ffi/workspace_index.h"
#include "index/workspace/write_gate.h"
#include "runtime/task.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace quillet::ffi {
namespace {

namespace fs = std::filesystem;
using index::workspace::WriteGate;
using test::eventually;

class WorkspaceIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_);
        quillet::test::write_file(root_ / "alpha.md", "# Alpha\n\nfindme here #project\n");
        quillet::test::write_file(root_ / "beta.md", "See [[alpha]].\n");
        auto started = runtime::Runtime::start({.workers = 2});
        ASSERT_TRUE(started.has_value());
        runtime_.emplace(std::move(*started));
        open();
    }
    void open() {
        auto opened = index::Index::open(root_, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        core_index_ = *opened;
        index_ = FfiWorkspaceIndex::create(runtime_->handle(), core_index_,
                                           root_token_.child_token(), progress_.first);
        gate_ = WriteGate::for_index(*core_index_);
    }
    // Lets the index go, the database closed with it.
    void close() {
        index_ = {};
        gate_.reset();
        core_index_.reset();
    }
    // Ends the run forwarders the way the runtime object's shutdown does.
    void TearDown() override { root_token_.cancel(); }

    // Every run started has ended (runs hold the gate until they have).
    void wait_idle() {
        ASSERT_TRUE(eventually([&] { return !gate_->is_busy() && !index_->is_indexing(); }));
    }

    static api::FfiIndexReport report(std::uint64_t indexed, bool cancelled = false) {
        return {
            .indexed = indexed, .skipped = 0, .removed = 0, .failed = 0, .cancelled = cancelled};
    }

    quillet::test::TempDir dir_;
    fs::path root_ = dir_ / "ws";
    std::optional<runtime::Runtime> runtime_;
    runtime::CancellationToken root_token_;
    std::pair<ProgressSender, ProgressReceiver> progress_ =
        runtime::channel<api::FfiIndexProgress>(kProgressChannelRoom);
    std::shared_ptr<index::Index> core_index_;
    std::shared_ptr<WriteGate> gate_;
    Ref<FfiWorkspaceIndex> index_;
};

TEST_F(WorkspaceIndexTest, RunReportsProgressAndItsReportAndTheQueriesSeeTheFiles) {
    EXPECT_EQ(index_->last_report(), std::nullopt);
    EXPECT_FALSE(index_->is_indexing());
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    EXPECT_EQ(index_->last_report(), report(2));
    EXPECT_TRUE(eventually([&] { return progress_.second.len() > 0; }));

    EXPECT_EQ(index_->file_count(), 2u);
    auto page = index_->search("findme", 10, std::nullopt);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->hits.size(), 1u);
    EXPECT_EQ(page->hits[0].path, "alpha.md");
    auto backlinks = index_->backlinks("alpha.md");
    ASSERT_TRUE(backlinks.has_value());
    ASSERT_EQ(backlinks->size(), 1u);
    EXPECT_EQ(backlinks->at(0).fromPath, "beta.md");
    EXPECT_EQ(index_->tags("pro", 10),
              (std::vector<api::FfiTagCount>{{.tag = "project", .count = 1}}));
    EXPECT_EQ(index_->resolve_link("beta.md", "alpha", api::FfiLinkKind::wiki),
              (api::FfiLinkResolution::resolved{.path = "alpha.md", .anchor = std::nullopt}));
    EXPECT_EQ(index_->root(), root_.string());
    EXPECT_TRUE(index_->uses_portable_db());
    EXPECT_EQ(index_->db_path(), (root_ / ".Quillet" / "index.db").string());
    // An index failure arrives converted.
    EXPECT_TRUE(index_->list_children("missing").error().is<FfiError::Storage>());
}

// Random bytes over the page of the full-text table's configuration: the
// open finds them and starts a new index.
TEST_F(WorkspaceIndexTest, AnIndexWithRandomBytesInItsMiddleIsRebuiltAtTheNextOpen) {
    const auto hits = [&] {
        auto page = index_->search("findme", 10, std::nullopt);
        EXPECT_TRUE(page.has_value()) << page.error().description();
        return page ? page->hits.size() : 0;
    };
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    ASSERT_EQ(hits(), 1u);
    close();
    const fs::path db_path = root_ / ".Quillet" / "index.db";
    std::int64_t config_page = 0;
    {
        auto conn = db::Connection::open(db_path.string());
        ASSERT_TRUE(conn.has_value());
        auto stmt = conn->prepare("SELECT rootpage FROM sqlite_master WHERE name = 'fts_config'");
        ASSERT_TRUE(stmt.has_value() && stmt->step().value_or(false));
        config_page = stmt->get_int64(0).value_or(0);
        ASSERT_GT(config_page, 1);
    }
    {
        // The whole page, whatever the page size.
        std::fstream file(db_path, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char size_bytes[2] = {};
        file.seekg(16);
        file.read(reinterpret_cast<char*>(size_bytes), 2);
        const std::streamoff page_size = (size_bytes[0] << 8) | size_bytes[1];
        ASSERT_GT(page_size, 0);
        file.seekp((config_page - 1) * page_size);
        std::mt19937 random(55);
        for (std::streamoff i = 0; i < page_size; ++i) {
            file.put(static_cast<char>(random() & 0xff));
        }
        ASSERT_TRUE(file.good());
    }
    open();
    EXPECT_FALSE(core_index_->needs_rebuild());
    EXPECT_EQ(hits(), 0u); // a new, empty index
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    EXPECT_EQ(index_->last_report(), report(2));
    EXPECT_EQ(hits(), 1u);
}

TEST_F(WorkspaceIndexTest, CancelReachesOnlyTheLatestRun) {
    EXPECT_TRUE(index_->cancel()); // nothing started: nothing happens
    {
        // Both runs wait for the gate, so the cancel finds them unstarted.
        auto held = gate_->acquire();
        ASSERT_TRUE(index_->reindex({(root_ / "alpha.md").string()}));
        ASSERT_TRUE(index_->reindex({(root_ / "beta.md").string()}));
        ASSERT_TRUE(index_->cancel());
        ASSERT_TRUE(index_->cancel()); // the slot is empty now
        EXPECT_TRUE(index_->is_indexing());
    }
    wait_idle();
    // The first run indexed its file; the second, cancelled, ended last.
    EXPECT_EQ(index_->file_count(), 1u);
    EXPECT_EQ(index_->last_report(), report(0, true));
}

TEST_F(WorkspaceIndexTest, FailedResetKeepsTheLastReportAndClearsIndexing) {
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    // The database's folder becomes a file: no database can be made there.
    fs::remove_all(root_ / ".Quillet");
    quillet::test::write_file(root_ / ".Quillet", "in the way");
    EXPECT_FALSE(index_->reset());
    ASSERT_TRUE(index_->rebuild());
    wait_idle();
    EXPECT_EQ(index_->last_report(), report(2));
}

TEST_F(WorkspaceIndexTest, HookPathsJoinTheRunStillWaitingForItsTurn) {
    {
        auto held = gate_->acquire();
        index_->schedule_reindex((root_ / "alpha.md").string());
        index_->schedule_reindex((root_ / "beta.md").string());
        index_->schedule_reindex((root_ / "alpha.md").string());
    }
    wait_idle();
    // One run over both paths; three runs would end with a report of one file.
    EXPECT_EQ(index_->last_report(), report(2));
}

TEST_F(WorkspaceIndexTest, RunsThatWillNeverExecuteDoNotLeaveIndexingSet) {
    {
        auto held = gate_->acquire();
        ASSERT_TRUE(index_->index_now());
        EXPECT_TRUE(index_->is_indexing());
        runtime_->shutdown_timeout(std::chrono::seconds(2));
    }
    // The waiting run was dropped when the gate passed it on.
    EXPECT_TRUE(eventually([&] { return !index_->is_indexing(); }));
    ASSERT_TRUE(index_->reindex({}));
    EXPECT_FALSE(index_->is_indexing());
    // Hook paths neither join the dropped run nor wait for one.
    index_->schedule_reindex((root_ / "alpha.md").string());
    index_->schedule_reindex((root_ / "beta.md").string());
    EXPECT_FALSE(index_->is_indexing());
    EXPECT_EQ(index_->last_report(), std::nullopt);
}

TEST_F(WorkspaceIndexTest, ApplyRenameIsRefusedOnAThreadOfTheRuntime) {
    auto outcome = runtime_->handle()
                       .spawn([index = index_] { return index->apply_rename({}, {}, {}); })
                       .wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::unexpected(FfiError(FfiError::Panic{runtime::kBlockOnRefused})));
    // From an ordinary thread, an empty plan applies.
    EXPECT_TRUE(index_->apply_rename({}, {root_.string()}, {}));
}

TEST_F(WorkspaceIndexTest, ApplyRenameAfterShutdownMovesAndLeavesTheIndexToARebuild) {
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    auto plan = index_->plan_rename("alpha.md", "gamma.md", {});
    ASSERT_TRUE(plan.has_value());
    runtime_->shutdown_timeout(std::chrono::seconds(2));
    // The move is done, so the rename is; the reindex the runtime can no
    // longer run is left to a rebuild instead of being waited for.
    EXPECT_TRUE(index_->apply_rename(*plan, {root_.string()}, {}));
    EXPECT_TRUE(fs::exists(root_ / "gamma.md"));
    EXPECT_FALSE(fs::exists(root_ / "alpha.md"));
    EXPECT_TRUE(core_index_->needs_rebuild());
}

// A file whose links cannot be rewritten for its encoding reaches the app by
// name, and a plan the app sends back keeps it.
TEST_F(WorkspaceIndexTest, RenamePlanNamesTheFilesItCannotRewrite) {
    quillet::test::write_file(root_ / "latin.md", "caf\xE9 [A](alpha.md)\n");
    ASSERT_TRUE(index_->index_now());
    wait_idle();
    auto plan = index_->plan_rename("alpha.md", "gamma.md", {});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unreadable, std::vector<std::string>{"latin.md"});
    EXPECT_EQ(from_api(*plan).unreadable, std::vector<std::string>{"latin.md"});
}

// Moves that would collide are refused before any of them is made.
TEST_F(WorkspaceIndexTest, ApplyRenameRefusesTwoMovesToOnePlaceWithNothingMoved) {
    api::FfiRenamePlan plan;
    plan.moves = {{.oldPath = "alpha.md", .newPath = "t.md"},
                  {.oldPath = "beta.md", .newPath = "t.md"}};
    EXPECT_EQ(index_->apply_rename(plan, {root_.string()}, {}),
              std::unexpected(FfiError(FfiError::Io{"two moves of the plan meet at t.md"})));
    EXPECT_TRUE(fs::exists(root_ / "alpha.md"));
    EXPECT_TRUE(fs::exists(root_ / "beta.md"));
    EXPECT_FALSE(fs::exists(root_ / "t.md"));
}

TEST(WorkspaceIndexConversionTest, NegativeBacklinkPositionsBecomeZero) {
    struct Case {
        std::int64_t line, offset;
        std::uint32_t api_line;
        std::uint64_t api_offset;
    };
    for (auto c : {Case{-3, -1, 0, 0}, Case{7, 40, 7, 40}, Case{(1ll << 32) + 5, 2, 5, 2}}) {
        auto backlink = to_api(index::links::Backlink{
            .from_path = "a.md", .line = c.line, .context = "x", .utf16_offset = c.offset});
        EXPECT_EQ(backlink.line, c.api_line) << c.line;
        EXPECT_EQ(backlink.utf16Offset, c.api_offset) << c.offset;
    }
}

} // namespace
} // namespace quillet::ffi
