/*
 * Runs the whole indexing pipeline over real files in a temporary workspace and checks the
 * reports, the progress values and the rows left in the database. A test writes its files, opens
 * the index, and then starts runs through a harness that receives the pipeline's callbacks and
 * counts started and ended runs. Results are read only after the harness is idle, because runs go
 * on in the background on the runtime. Two tests also keep a second index, a twin in a sibling
 * folder, and compare both databases after different histories of runs.
 */
#include "index/index.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/pipeline.h"
#include "index/workspace/workspace_fixture.h"
#include "index/workspace/write_gate.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quillet::index::workspace {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Settings a test may change for one run. before_batch receives the number of the batch about to
// be written, counted from 0; returning an error from it makes the run fail at that point, which
// is how the tests stand in for a failing disk.
struct RunOptions {
    std::size_t parse_concurrency = 2;
    std::function<std::expected<void, IndexError>(std::size_t)> before_batch;
};

// Plays the workspace index object of the API: starts runs with a child
// token and a progress channel of 64, cancels the latest run, keeps the last
// report and the failures, and tells when every run has ended.
class RunHarness : public RunOwner, public std::enable_shared_from_this<RunHarness> {
public:
    RunHarness(runtime::Handle handle, std::shared_ptr<Index> index)
        : handle_(std::move(handle)), index_(std::move(index)) {}

    // Starts a run; its progress values are read from the returned index.
    std::size_t start_run(IndexScope scope, RunOptions options = {}) {
        auto token = root_.child_token();
        auto [tx, rx] = runtime::channel<IndexProgress>(kProgressCapacity);
        std::size_t run;
        {
            // The run is counted before it starts, so that wait_idle() cannot see it end
            // uncounted. The lock is released before start_indexing() because the callbacks of the
            // run take the same mutex, which is not recursive.
            std::lock_guard lock(mutex_);
            current_ = token;
            run = progress_.size();
            progress_.push_back(std::move(rx));
            ++started_;
            indexing_ = true;
        }
        RunContext context{handle_,
                           index_,
                           token,
                           std::move(tx),
                           options.parse_concurrency,
                           std::move(options.before_batch)};
        start_indexing(shared_from_this(), std::move(scope), std::move(context));
        return run;
    }

    // Drops the token once it is cancelled, so a second call does nothing. Tests rely on this when
    // they cancel from before_batch, which may be called for several batches.
    void cancel() {
        std::lock_guard lock(mutex_);
        if (current_) {
            current_->cancel();
            current_.reset();
        }
    }

    // Waits until every run started has ended.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        // A run that ended before the call satisfies the condition at once. After 60 seconds the
        // test is marked as failed, but ASSERT_TRUE leaves only this function, so the caller still
        // goes on.
        ASSERT_TRUE(ended_cv_.wait_for(lock, 60s, [&] { return ended_ == started_; }));
    }

    // Drains the receiver until recv() gives nothing more, so it is meant for a run that has
    // ended. The mutex is held only to find the receiver, because recv() may block. No run may be
    // started meanwhile: push_back in start_run() can move the receivers and leave the pointer
    // dangling.
    std::vector<IndexProgress> progress_of(std::size_t run) {
        std::vector<IndexProgress> values;
        runtime::Receiver<IndexProgress>* rx;
        {
            std::lock_guard lock(mutex_);
            rx = &progress_[run];
        }
        while (auto value = rx->recv()) {
            values.push_back(*value);
        }
        return values;
    }

    std::optional<IndexReport> last_report() {
        std::lock_guard lock(mutex_);
        return report_;
    }
    std::vector<IndexError> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    bool is_indexing() {
        std::lock_guard lock(mutex_);
        return indexing_;
    }

    void store_report(const IndexReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
    }
    // Counts the end of a run, whether it succeeded or failed; store_report() could not do this,
    // as a failed run stores no report. Tests read reports and failures right after wait_idle(),
    // so this callback has to come after the other two.
    void clear_indexing() override {
        {
            std::lock_guard lock(mutex_);
            indexing_ = false;
            ++ended_;
        }
        // Notified after the lock is released, so the woken thread does not have to wait for it
        // again.
        ended_cv_.notify_all();
    }
    void run_failed(const IndexError& error) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
    }

private:
    runtime::Handle handle_;
    std::shared_ptr<Index> index_;
    // Parent of the token of each run. It is never cancelled itself, so cancelling one run leaves
    // later ones unaffected.
    runtime::CancellationToken root_;
    // Guards the members below it. The receivers are the exception: they are found under the lock
    // but read without it.
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    // Token of the run started last; empty before the first run and after cancel().
    std::optional<runtime::CancellationToken> current_;
    std::vector<runtime::Receiver<IndexProgress>> progress_;
    std::optional<IndexReport> report_;
    std::vector<IndexError> failures_;
    // The harness is idle when started_ equals ended_. Counting, rather than looking at indexing_,
    // lets wait_idle() cover two runs started one after the other.
    std::size_t started_ = 0;
    std::size_t ended_ = 0;
    bool indexing_ = false;
};

class PipelineTest : public testing::TempWorkspace {
protected:
    void SetUp() override {
        TempWorkspace::SetUp();
        auto rt = runtime::Runtime::start({.workers = 2});
        ASSERT_TRUE(rt.has_value());
        runtime_.emplace(std::move(*rt));
    }
    // Undoes the setup backwards: the harness holds the index and a runtime handle, so it goes
    // first, and the runtime goes after both.
    void TearDown() override {
        harness_.reset();
        index_.reset();
        runtime_.reset();
        TempWorkspace::TearDown();
    }

    // Kept apart from SetUp() so that a test can write its files before or after opening. Opening
    // alone indexes nothing; the first run does that.
    void open_index() {
        auto opened = Index::open(root_, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        index_ = *opened;
        harness_ = std::make_shared<RunHarness>(runtime_->handle(), index_);
    }

    // n notes, each with a heading, a wiki link to the next one and a tag.
    void generate(int n, const std::string& folder = "notes") {
        for (int i = 0; i < n; ++i) {
            file(folder + "/note" + std::to_string(i) + ".md",
                 "# Note " + std::to_string(i) + "\n\nSee [[note" + std::to_string(i + 1) +
                     "]] #t" + std::to_string(i % 3) + "\n");
        }
    }

    // Runs to the end and returns the report. A failed run leaves the previous report in place, so
    // the report alone could hide a failure; comparing the number of failures before and after
    // reveals it. Tests that expect a failure call start_run() directly instead.
    IndexReport run(IndexScope scope, RunOptions options = {}) {
        auto before = harness_->failures().size();
        auto id = harness_->start_run(std::move(scope), std::move(options));
        harness_->wait_idle();
        last_progress_ = harness_->progress_of(id);
        EXPECT_EQ(harness_->failures().size(), before);
        return harness_->last_report().value_or(IndexReport{});
    }

    // Returns the first column of the first row. Any failure gives -1, which no COUNT(*) can
    // return, so a broken query cannot pass for an expected 0.
    std::int64_t count(const std::string& sql) {
        auto value = index_->with_connection(
            [&](db::Connection& conn) -> std::expected<std::int64_t, IndexError> {
                auto stmt = conn.prepare(sql);
                if (!stmt || !stmt->step().value_or(false)) {
                    return std::unexpected(IndexError::Message{"count failed"});
                }
                return stmt->get_int64(0).value_or(-1);
            });
        return value.value_or(-1);
    }

    void touch(const std::string& rel) {
        auto path = root_ / rel;
        // Moves the time 5 seconds on from the file's own time, not from now, so the stamp differs
        // even where the file system keeps coarse times.
        fs::last_write_time(path, fs::last_write_time(path) + 5s);
    }

    std::optional<runtime::Runtime> runtime_;
    std::shared_ptr<Index> index_;
    std::shared_ptr<RunHarness> harness_;
    std::vector<IndexProgress> last_progress_;
};

// Reduces progress values to done and total for a short comparison, and checks on the way that
// none of them names a current file.
std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs(const std::vector<IndexProgress>& v) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& p : v) {
        EXPECT_EQ(p.current, std::nullopt);
        out.emplace_back(p.done, p.total);
    }
    return out;
}

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(PipelineTest, FirstRunWritesBatchesOfTwoHundredAndASecondRunSkipsEverything) {
    generate(450);
    open_index();
    // The report lists, in this order, files indexed, found unchanged, removed and failed, and
    // whether the run was cancelled.
    EXPECT_EQ(run({IndexScope::Full{}}), (IndexReport{450, 0, 0, 0, false}));
    // One value goes out before parsing and one after each batch: 450 files make batches of 200,
    // 200 and 50.
    EXPECT_EQ(pairs(last_progress_), (Pairs{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));
    // The batches let the write-ahead log grow; the run leaves it copied and empty.
    EXPECT_EQ(fs::file_size(index_->db_path().string() + "-wal"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 450);
    EXPECT_EQ(count("SELECT COUNT(*) FROM headings"), 450);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts"), 450);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 450);
    // Every link but the last one's (note450 does not exist) found its file,
    // also those whose target was written in a later batch.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE to_file IS NULL"), 1);
    EXPECT_FALSE(harness_->is_indexing());

    EXPECT_EQ(run({IndexScope::Full{}}), (IndexReport{0, 450, 0, 0, false}));
    // The total counts files that need parsing, not files found, so a run with nothing to do sends
    // 0 of 0 and writes no batch.
    EXPECT_EQ(pairs(last_progress_), (Pairs{{0, 0}}));
}

TEST_F(PipelineTest, TouchedDeletedHiddenAndIgnoredFiles) {
    generate(10);
    generate(3, "sub");
    open_index();
    ASSERT_EQ(run({IndexScope::Full{}}).indexed, 13u);

    touch("notes/note1.md");
    fs::remove(root_ / "notes/note2.md");
    // Written again within the same moment (or with its time kept, as a copy
    // may keep it): the size alone tells it changed.
    const fs::path note4 = root_ / "notes/note4.md";
    const auto note4_time = fs::last_write_time(note4);
    file("notes/note4.md", "# Note 4, longer now\n");
    fs::last_write_time(note4, note4_time);
    // Of 13 files, note2 is gone, the touched note1 and the resized note4 are indexed again, and
    // the other 10 are unchanged.
    EXPECT_EQ(run({IndexScope::Full{}}), (IndexReport{2, 10, 1, 0, false}));
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM fts WHERE path = 'notes/note4.md' AND fts MATCH 'longer'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE path = 'notes/note2.md'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts WHERE path = 'notes/note2.md'"), 0);
    // The rewritten link into the deleted file now finds the other note2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links JOIN files t ON t.id = links.to_file "
                    "WHERE to_target = 'note2' AND t.path = 'sub/note2.md'"),
              2);

    fs::create_directories(root_ / ".hidden");
    fs::rename(root_ / "notes/note3.md", root_ / ".hidden/note3.md");
    file(".ignore", "sub/\n");
    // Files that still exist on disk leave the index too once they are hidden or ignored: the
    // moved note3 and the three files under sub/ make 4, and 12 - 4 leaves 8.
    EXPECT_EQ(run({IndexScope::Full{}}), (IndexReport{0, 8, 4, 0, false}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 8);
}

TEST_F(PipelineTest, RebuildAndPathRuns) {
    generate(5);
    open_index();
    run({IndexScope::Full{}});
    // Nothing has changed on disk, yet all five files count as indexed and none as unchanged,
    // because a rebuild does not compare stamps with the old rows.
    EXPECT_EQ(run({IndexScope::Rebuild{}}), (IndexReport{5, 0, 0, 0, false}));

    // A saved file is written again even with an unchanged stamp; no progress
    // goes out before parsing.
    EXPECT_EQ(run({IndexScope::Paths{{root_ / "notes/note0.md"}}}),
              (IndexReport{1, 0, 0, 0, false}));
    EXPECT_EQ(pairs(last_progress_), (Pairs{{1, 1}}));
    fs::remove(root_ / "notes/note4.md");
    // A named path that no longer exists is taken as a deletion, not as a failure. The four other
    // files do not appear in the report, since a path run looks only at what it was given.
    EXPECT_EQ(run({IndexScope::Paths{{root_ / "notes/note4.md"}}}),
              (IndexReport{0, 0, 1, 0, false}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 4);
    file("../outside.md", "# Out\n");
    file(".hidden/in.md", "# In\n");
    // Paths outside the workspace or in a hidden folder are passed over without counting as
    // failed, and so the report stays empty. An empty list of paths does the same and does not
    // turn into a full run.
    EXPECT_EQ(run({IndexScope::Paths{{base_ / "outside.md", root_ / ".hidden/in.md"}}}),
              IndexReport{});
    EXPECT_EQ(run({IndexScope::Paths{{}}}), IndexReport{});
}

// An index marked damaged is emptied and filled again by whatever run comes next.
TEST_F(PipelineTest, AnyRunRebuildsAnIndexMarkedDamaged) {
    generate(5);
    open_index();
    run({IndexScope::Full{}});
    index_->mark_for_rebuild();
    EXPECT_TRUE(index_->needs_rebuild());
    // Only one path is named, but all five files are indexed: filling just that one would leave
    // the emptied index with a single file.
    EXPECT_EQ(run({IndexScope::Paths{{root_ / "notes/note0.md"}}}),
              (IndexReport{5, 0, 0, 0, false}));
    EXPECT_FALSE(index_->needs_rebuild());
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 5);
}

TEST_F(PipelineTest, UnreadableAndOversizedFilesCountAsFailed) {
    generate(3);
    file("notes/bad.md", "# Bad\n");
    file("notes/huge.md");
    fs::resize_file(root_ / "notes/huge.md", kMaxIndexedFileSize + 1);
    open_index();
    fs::permissions(root_ / "notes/bad.md", fs::perms::none);
    // Permissions do not stop root from reading, so the expected numbers depend on the user. The
    // oversized file fails either way; bad.md is the second failure for a normal user and the
    // fourth indexed file for root.
    bool can_block_reads = ::access((root_ / "notes/bad.md").c_str(), R_OK) != 0; // not as root
    auto report = run({IndexScope::Full{}});
    EXPECT_EQ(report.indexed, can_block_reads ? 3u : 4u);
    EXPECT_EQ(report.failed, can_block_reads ? 2u : 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE path = 'notes/huge.md'"), 0);
}

TEST_F(PipelineTest, WhenEveryFileFailsOnlyTheFirstProgressGoesOut) {
    generate(3);
    for (int i = 0; i < 3; ++i) {
        fs::resize_file(root_ / ("notes/note" + std::to_string(i) + ".md"),
                        kMaxIndexedFileSize + 1);
    }
    open_index();
    EXPECT_EQ(run({IndexScope::Full{}}), (IndexReport{0, 0, 0, 3, false}));
    // Further values follow written batches, and with no parsed file there is no batch, so the
    // value 3 of 3 is never sent.
    EXPECT_EQ(pairs(last_progress_), (Pairs{{0, 3}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
}

TEST_F(PipelineTest, CancellingMidwayWritesWhatWasParsed) {
    // More files than the first batch plus a full message channel: however far
    // parsing runs ahead of the writer, some files are still unparsed when the
    // first batch cancels the run.
    constexpr std::size_t files = kBatchSize + kMessageCapacity + 300;
    generate(static_cast<int>(files));
    open_index();
    RunOptions options;
    // With one parser at a time, the number of files parsed ahead of the writer stays within the
    // bound the file count is built on.
    options.parse_concurrency = 1;
    options.before_batch = [this](std::size_t) -> std::expected<void, IndexError> {
        harness_->cancel();
        return {};
    };
    auto report = run({IndexScope::Full{}}, options);
    EXPECT_TRUE(report.cancelled);
    // Cancelling stops the parsing but does not throw away the batch in hand, so at least one full
    // batch is written. The rows in the database must match the reported number exactly, or the
    // next run would skip or repeat files.
    EXPECT_GE(report.indexed, kBatchSize);
    EXPECT_LT(report.indexed, files);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), static_cast<std::int64_t>(report.indexed));
    // The next run picks up the rest.
    EXPECT_EQ(run({IndexScope::Full{}}).indexed, files - report.indexed);
}

TEST_F(PipelineTest, AWriteFailureKeepsEarlierBatchesAndStoresNoReport) {
    generate(450);
    open_index();
    generate(2, "first");
    // Gives the harness a report to keep and the index one row, so the failing run below starts on
    // an index that is not empty.
    auto earlier = run({IndexScope::Paths{{root_ / "first/note0.md"}}});
    fs::remove_all(root_ / "first");

    RunOptions options;
    options.before_batch = [](std::size_t batch) -> std::expected<void, IndexError> {
        // Batches count from 0, so the first 200 files are written and the second batch fails.
        if (batch == 1) {
            return std::unexpected(IndexError::Message{"disk on fire"});
        }
        return {};
    };
    harness_->start_run({IndexScope::Full{}}, options);
    harness_->wait_idle();
    ASSERT_EQ(harness_->failures().size(), 1u);
    EXPECT_EQ(harness_->failures()[0], IndexError(IndexError::Message{"disk on fire"}));
    EXPECT_EQ(harness_->last_report(), earlier);
    EXPECT_FALSE(harness_->is_indexing());
    // first/note0.md was deleted before parsing; one batch of 200 stays.
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 200);
}

// A run filling an empty index builds the indexes for readers at its end;
// cut short by a failed batch, it still leaves them in place.
TEST_F(PipelineTest, AFillingRunCutShortLeavesEveryIndex) {
    generate(450);
    open_index();
    auto indexes = [&] {
        return count(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx%'");
    };
    // Counted on the open but still empty index, as the state the failed run has to restore. The
    // exact 8 guards against a name pattern that matches nothing, which would make the later
    // comparison pass with 0 on both sides.
    const auto fresh = indexes();
    ASSERT_EQ(fresh, 8);
    RunOptions options;
    options.before_batch = [&](std::size_t batch) -> std::expected<void, IndexError> {
        if (batch == 1) {
            return std::unexpected(IndexError::Message{"disk on fire"});
        }
        return {};
    };
    harness_->start_run({IndexScope::Full{}}, options);
    harness_->wait_idle();
    ASSERT_EQ(harness_->failures().size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 200);
    EXPECT_EQ(indexes(), fresh);
    // The targets the written batch found are all set.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links JOIN files AS t ON t.name_lower = "
                    "lower(links.to_target) WHERE links.to_file IS NULL"),
              0);
    EXPECT_GT(count("SELECT COUNT(*) FROM links WHERE to_file IS NOT NULL"), 0);
}

TEST_F(PipelineTest, RunsOfOneIndexNeverWriteAtOnce) {
    generate(300);
    open_index();
    harness_->start_run({IndexScope::Full{}});
    harness_->start_run({IndexScope::Full{}});
    harness_->wait_idle();
    // The second run waited for the first and found nothing left to do.
    EXPECT_EQ(harness_->last_report(), (IndexReport{0, 300, 0, 0, false}));
    EXPECT_TRUE(harness_->failures().empty());
}

// A run that fills an empty index (its own settings, see RunWriter) writes
// what runs over a filled index write: a twin that took one file first and
// then the rest holds the same rows, links and full-text matches.
TEST_F(PipelineTest, FillingAnEmptyIndexWritesWhatLaterRunsWrite) {
    generate(450);
    file("notes/front.md", "---\ntags: [x]\n---\n# Front\n\n[up](../top.md#a) [[note7]]\n");
    file("top.md", "# A\n\nbody #top [[front]] [[nowhere]]\n## B\nmore words\n");
    open_index();
    // The twin lies beside root_, not inside it, so the main index does not pick up its files.
    const fs::path twin_root = base_ / "twin";
    fs::create_directories(twin_root / "notes");
    fs::copy(root_ / "notes/note0.md", twin_root / "notes/note0.md");
    auto twin = Index::open(twin_root, false);
    ASSERT_TRUE(twin.has_value());
    auto twin_harness = std::make_shared<RunHarness>(runtime_->handle(), *twin);
    auto twin_run = [&] {
        twin_harness->start_run({IndexScope::Full{}});
        twin_harness->wait_idle();
        ASSERT_TRUE(twin_harness->failures().empty());
    };
    // The first run fills the empty twin with note0 alone, so the second run writes the remaining
    // 451 files into an index that already has rows.
    twin_run();
    for (const char* part : {"notes", "top.md"}) {
        // note0.md is skipped because it is already there; copying it again could change its time
        // and have it indexed a second time.
        fs::copy(root_ / part, twin_root / part,
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    twin_run();
    ASSERT_EQ(run({IndexScope::Full{}}).indexed, 452u);

    // Turns the database into sorted lines of text. Row ids and row order depend on the order of
    // writing, so ids are replaced by paths through joins and the rows are sorted. File times are
    // left out, since the copies have their own. A null is written as "-", and a line with the
    // query and its row count separates the results.
    auto dump = [](Index& index) {
        std::vector<std::string> out;
        for (const char* sql : {
                 "SELECT type, name, tbl_name, sql FROM sqlite_master",
                 "SELECT path, size, frontmatter, name_lower FROM files",
                 "SELECT f.path, level, text, byte_offset FROM headings JOIN files f ON f.id = "
                 "file_id",
                 "SELECT f.path, tag FROM tags JOIN files f ON f.id = file_id",
                 "SELECT f.path, to_target, anchor, line, kind, utf16_offset, context, t.path "
                 "FROM links l JOIN files f ON f.id = l.from_file LEFT JOIN files t ON t.id = "
                 "l.to_file",
                 "SELECT path, heading, body, offset_utf16 FROM fts",
                 "SELECT path, heading FROM fts WHERE fts MATCH 'words OR note7 OR front'",
             }) {
            auto rows = index.with_connection(
                [&](db::Connection& conn) -> std::expected<std::vector<std::string>, IndexError> {
                    auto stmt = conn.prepare(sql);
                    if (!stmt) {
                        return std::unexpected(IndexError::Message{stmt.error().message});
                    }
                    std::vector<std::string> found;
                    while (stmt->step().value_or(false)) {
                        std::string row;
                        for (int c = 0; c < stmt->column_count(); ++c) {
                            row += "|" + (stmt->is_null(c) ? std::string("-") : stmt->bytes(c));
                        }
                        found.push_back(row);
                    }
                    return found;
                });
            EXPECT_TRUE(rows.has_value()) << sql;
            std::sort(rows->begin(), rows->end());
            out.push_back(std::string(sql) + ": " + std::to_string(rows->size()) + " rows");
            out.insert(out.end(), rows->begin(), rows->end());
        }
        return out;
    };
    EXPECT_EQ(dump(*index_), dump(**twin));
    // The two are note449's link to note450 and [[nowhere]] in top.md.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE to_file IS NULL"), 2);
}

// The link targets a writer keeps between runs must stay what a reload from
// the database gives, and leave the links exactly as a twin index that
// reloads them for every run: through additions, deletions (one in a run
// without any batch), renames and saved files.
TEST_F(PipelineTest, KeptLinkTargetsMatchAReloadForEveryRun) {
    const fs::path twin_root = base_ / "twin";
    auto write = [&](const std::string& rel, const std::string& text) {
        for (const fs::path& r : {root_, twin_root}) {
            fs::create_directories((r / rel).parent_path());
            std::ofstream(r / rel, std::ios::binary) << text;
        }
    };
    auto remove = [&](const std::string& rel) {
        for (const fs::path& r : {root_, twin_root}) {
            fs::remove(r / rel);
        }
    };
    auto rename = [&](const std::string& from, const std::string& to) {
        for (const fs::path& r : {root_, twin_root}) {
            fs::rename(r / from, r / to);
        }
    };
    // The files are chosen for unsettled links: [[n]] can mean x/n.md or y/deep/n.md, while
    // missing, gone, sub/d.md and dir/c2.md do not exist yet, so links to them have to wait for
    // later steps.
    write("a.md", "[[b]] [[dir/c]] [[missing]] [x](sub/d.md) [[n]]");
    write("sub/b.md", "[[b]] [y](../a.md) [[gone]]");
    write("dir/c.md", "[[a]] [z](./c2.md)");
    write("e.md", "[[gone]] [[Gone.md]]");
    write("x/n.md", "# N");
    write("y/deep/n.md", "[[n]]");
    write("f.md", "[[n]] [w](x/n.md)");

    open_index();
    fs::create_directories(twin_root);
    auto twin = Index::open(twin_root, false);
    ASSERT_TRUE(twin.has_value());
    auto twin_harness = std::make_shared<RunHarness>(runtime_->handle(), *twin);
    auto twin_pool = *(*twin)->pool_snapshot();
    auto pool = *index_->pool_snapshot();

    // An empty list stands for a full run here, so a step cannot ask for a path run without paths.
    // Names are relative because each index needs them under its own root.
    auto scope_of = [](const fs::path& r, const std::vector<std::string>& paths) {
        if (paths.empty()) {
            return IndexScope{IndexScope::Full{}};
        }
        IndexScope::Paths named;
        for (const auto& p : paths) {
            named.paths.push_back(r / p);
        }
        return IndexScope{named};
    };
    // Reads links as "from|target|to", with "-" for an unresolved one. Paths stand in for ids,
    // which makes the rows of the two databases comparable.
    auto links_of = [](const db::PoolHandle& p) {
        auto conn = p->get();
        auto stmt = conn->get().prepare(
            "SELECT f.path, l.to_target, t.path FROM links l JOIN files f ON f.id = l.from_file "
            "LEFT JOIN files t ON t.id = l.to_file ORDER BY f.path, l.to_target");
        std::vector<std::string> out;
        while (stmt->step().value_or(false)) {
            out.push_back(stmt->bytes(0) + "|" + stmt->bytes(1) + "|" +
                          (stmt->is_null(2) ? std::string("-") : stmt->bytes(2)));
        }
        return out;
    };
    using Waiting = std::vector<std::tuple<std::int64_t, std::string, std::string>>;
    // Ids may be included here, because the kept and the reloaded targets describe the same
    // database.
    auto waiting_of = [](const LinkTargets& t) {
        Waiting out;
        for (const auto& w : t.waiting_links()) {
            out.emplace_back(w.id, w.from_path, w.target);
        }
        return out;
    };
    // Runs both indexes, the twin without kept targets, and compares.
    auto step = [&](const std::string& what, std::vector<std::string> paths = {}) {
        SCOPED_TRACE(what);
        run(scope_of(root_, paths));
        (void)take_kept_targets(twin_pool);
        twin_harness->start_run(scope_of(twin_root, paths));
        twin_harness->wait_idle();
        ASSERT_TRUE(twin_harness->failures().empty());
        EXPECT_EQ(links_of(pool), links_of(twin_pool));

        auto kept = take_kept_targets(pool);
        ASSERT_TRUE(kept.has_value());
        auto conn = pool->get();
        auto loaded = LinkTargets::load(conn->get());
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(kept->files(), loaded->files());
        // A kept cache has no first pass left: its waiting links are those
        // of the reload that no file could resolve.
        EXPECT_EQ(waiting_of(*kept), waiting_of(*loaded));
        // Taking the targets out for the comparison removed them from the pool. Without putting
        // them back, the next run of the main index would reload too, and the test would compare
        // two reloads.
        keep_targets(pool, std::move(*kept));
    };

    step("first run");
    write("gone.md", "# Gone");
    write("sub/d.md", "[[b]]");
    step("additions resolve waiting links");
    remove("x/n.md");
    step("a deletion alone hands its links on: no batch");
    {
        // f.md itself was not touched: its [[n]] has to move to y/deep/n.md through the deletion
        // alone, in a run that writes no batch.
        auto handed_on = links_of(pool);
        EXPECT_NE(std::find(handed_on.begin(), handed_on.end(), "f.md|n|y/deep/n.md"),
                  handed_on.end());
    }
    write("z.md", "[[nowhere]]");
    step("a batch after a deletion");
    rename("dir/c.md", "dir/c2.md");
    write("a.md", "[[c2]] [[newer]] [[n]]");
    // Both the old and the new path are named, as a path run learns of the removal only from the
    // old one.
    step("a rename and a saved file", {"dir/c.md", "dir/c2.md", "a.md"});
    write("a.md", "[[newer]]");
    write("newer.md", "[[a]]");
    step("a saved file drops its old links", {"a.md", "newer.md"});
    // a.md linked to missing.md in the first step but has been saved twice since without that
    // link. A kept waiting link that outlived those saves would now be resolved by mistake and
    // differ from the reload.
    write("missing.md", "# Missing");
    step("a link removed earlier is not resolved", {"missing.md"});
    remove("gone.md");
    remove("sub/b.md");
    write("other/b.md", "# B");
    step("deletions and additions in one run");
    auto final_links = links_of(pool);
    // After the last run, sub/d.md follows its [[b]] from the deleted sub/b.md to the new
    // other/b.md, and e.md's link to the deleted gone.md is open again, though neither source file
    // changed in that step.
    for (const char* row : {"f.md|n|y/deep/n.md", "sub/d.md|b|other/b.md", "e.md|gone|-"}) {
        EXPECT_NE(std::find(final_links.begin(), final_links.end(), row), final_links.end()) << row;
    }
}

} // namespace
} // namespace quillet::index::workspace
