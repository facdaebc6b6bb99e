// Indexing generated workspaces of 10,000 and 50,000 notes (about 50 and
// 250 MB): a full pass on a fresh index with 2 and with 8 parse workers, an
// incremental rerun that finds nothing changed, and the reindex of one saved
// note. Each size is written once; the later benchmarks of a size use the
// index its full pass left. The yardstick: the same notes read and put into
// a bare FTS5 table on one thread, alternately with our full pass
// (BM_FullIndexAgainstPlain).
#include "db/sqlite.h"
#include "index/index.h"
#include "index/workspace/pipeline.h"
#include "io/mmap.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

using namespace quillet;
using namespace quillet::index::workspace;
namespace fs = std::filesystem;

// A note of about 4.6 KB: front matter with tags, a title and six sections
// of prose, six links (three wiki links and two relative links to other
// notes, one wiki link that names no note), inline tags, a list and a code
// block.
std::string note_text(int i, int notes) {
    auto n = [&](int v) { return std::to_string(v % notes); };
    auto rel = [&](int v) {
        return "../d" + std::to_string(v % notes % 100) + "/note" + n(v) + ".md";
    };
    static const char* kProse =
        "The quick brown fox jumps over the lazy dog while the committee reviews the "
        "quarterly figures, and nobody remembers who moved the meeting to Thursday. ";
    std::string text = "---\ntitle: Note " + std::to_string(i) + "\ntags: [bench, n" +
                       std::to_string(i % 50) + "]\n---\n\n# Note " + std::to_string(i) + "\n\n";
    for (int section = 0; section < 6; ++section) {
        text += "## Part " + std::to_string(section) + "\n\n";
        for (int para = 0; para < 3; ++para) {
            text += std::string("Topic ") + std::to_string((i + para) % 97) + ": " + kProse +
                    "Then it rained again, and the minutes were filed under miscellaneous where "
                    "nobody reads them. ";
            if (para == 0 && section < 3) {
                text += "See [[note" + n(i * 7 + section + 1) + "]]. ";
            }
            if (para == 1 && section < 2) {
                text += "Also [this](" + rel(i * 13 + section + 1) + "#part-1). ";
            }
            text += "\n\n";
        }
    }
    text += "Open questions for [[missing" + std::to_string(i) + "]] #todo #n" +
            std::to_string(i % 7) +
            "\n\n- one\n- two with `code`\n\n```cpp\nint main() { return 0; }\n```\n";
    return text;
}

// The generated workspaces, each made once for the whole program and
// removed (with its index) when the program ends.
struct TempFolder {
    fs::path path;
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& base_folder() {
    static TempFolder folder;
    static fs::path base = [] {
        std::string pattern = (fs::temp_directory_path() / "quillet-index-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder.path = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return base;
}

fs::path note_path(const fs::path& ws, int i) {
    return ws / ("d" + std::to_string(i % 100)) / ("note" + std::to_string(i) + ".md");
}

std::map<int, std::uint64_t>& workspace_bytes() {
    static std::map<int, std::uint64_t> bytes;
    return bytes;
}

const fs::path& workspace(int notes) {
    static std::map<int, fs::path> made;
    auto& ws = made[notes];
    if (ws.empty()) {
        ws = base_folder() / ("ws" + std::to_string(notes));
        for (int d = 0; d < 100; ++d) {
            fs::create_directories(ws / ("d" + std::to_string(d)));
        }
        std::uint64_t bytes = 0;
        for (int i = 0; i < notes; ++i) {
            std::string text = note_text(i, notes);
            bytes += text.size();
            std::ofstream(note_path(ws, i), std::ios::binary) << text;
        }
        workspace_bytes()[notes] = bytes;
        std::fprintf(stderr, "workspace: %d notes, %.1f MB\n", notes, double(bytes) / 1e6);
    }
    return ws;
}

class Owner final : public RunOwner {
public:
    void store_report(const IndexReport& report) override {
        std::lock_guard lock(mutex_);
        report_ = report;
    }
    void clear_indexing() override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    void run_failed(const quillet::IndexError& error) override {
        std::fprintf(stderr, "run failed: %s\n", error.to_string().c_str());
        std::abort();
    }
    IndexReport wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
        return report_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    IndexReport report_;
    bool done_ = false;
};

IndexReport run(runtime::Runtime& rt, const std::shared_ptr<index::Index>& index, IndexScope scope,
                std::size_t workers) {
    auto owner = std::make_shared<Owner>();
    RunContext context{rt.handle(), index, runtime::CancellationToken{}, std::nullopt, workers, {}};
    start_indexing(owner, std::move(scope), std::move(context));
    return owner->wait();
}

// The index of a workspace, opened once; `indexed` once a full pass has
// filled it.
struct OpenIndex {
    std::shared_ptr<index::Index> index;
    bool indexed = false;
};

OpenIndex& open_index(int notes) {
    static std::map<int, OpenIndex> opened;
    auto& slot = opened[notes];
    if (!slot.index) {
        auto index = index::Index::open(workspace(notes), false);
        if (!index) {
            std::abort();
        }
        slot.index = *index;
    }
    return slot;
}

runtime::Runtime& bench_runtime() {
    static runtime::Runtime rt = *runtime::Runtime::start({});
    return rt;
}

// The index of `notes` notes, filled by a full pass when no benchmark has
// filled it yet.
std::shared_ptr<index::Index> indexed(int notes) {
    auto& slot = open_index(notes);
    if (!slot.indexed) {
        run(bench_runtime(), slot.index, {IndexScope::Full{}}, 8);
        slot.indexed = true;
    }
    return slot.index;
}

// Arguments: notes, parse workers.
void BM_FullIndex(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    auto& slot = open_index(notes);
    auto workers = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        auto report = run(bench_runtime(), slot.index, {IndexScope::Rebuild{}}, workers);
        if (report.indexed != static_cast<std::uint64_t>(notes)) {
            state.SkipWithError("not every note was indexed");
        }
    }
    slot.indexed = true;
    // The database against the notes' bytes, its log emptied by the run.
    std::error_code ec;
    const auto db_bytes = fs::file_size(slot.index->db_path(), ec);
    state.counters["db_per_byte"] = double(db_bytes) / double(workspace_bytes()[notes]);
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_FullIndex)
    ->Args({10'000, 2})
    ->Args({10'000, 8})
    ->Args({50'000, 2})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A workspace where one linked name is shared: each of the 100 folders holds
// an "index.md", and every note links [[index]] besides its usual links.
// Each index file that comes may be a better target for the [[index]]
// links resolved before it (it is in their folder, or has a shorter path).
void BM_FullIndexSharedNames(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    static std::map<int, std::shared_ptr<index::Index>> opened;
    auto& index = opened[notes];
    if (!index) {
        const fs::path ws = base_folder() / ("shared" + std::to_string(notes));
        for (int i = 0; i < notes; ++i) {
            const fs::path path = note_path(ws, i);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << note_text(i, notes) << "Up: [[index]]\n";
        }
        for (int d = 0; d < 100; ++d) {
            std::ofstream(ws / ("d" + std::to_string(d)) / "index.md", std::ios::binary)
                << "# Index " << d << "\n";
        }
        auto made = index::Index::open(ws, false);
        if (!made) {
            std::abort();
        }
        index = *made;
    }
    for (auto _ : state) {
        auto report = run(bench_runtime(), index, {IndexScope::Rebuild{}}, 2);
        if (report.indexed != static_cast<std::uint64_t>(notes + 100)) {
            state.SkipWithError("not every note was indexed");
        }
    }
    state.SetItemsProcessed(state.iterations() * (notes + 100));
}
BENCHMARK(BM_FullIndexSharedNames)
    ->Arg(10'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The processor time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timed {
    double seconds = 0;
    double cpu_seconds = 0;
};

// The yardstick of a full pass: every note read and inserted whole, path and
// text, into a fresh FTS5 table with the index's tokenizer, in one
// transaction on one thread, with SQLite's default settings (the commit
// syncs, as the end of our full pass does). Leaves the database's size in
// `db_bytes`; none on failure.
std::optional<Timed> plain_fts5_build(int notes, const fs::path& db_path, std::uint64_t& db_bytes) {
    const fs::path& ws = workspace(notes);
    std::error_code ec;
    fs::remove(db_path, ec);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    auto conn = db::Connection::open(db_path.string());
    if (!conn ||
        !conn->exec("CREATE VIRTUAL TABLE notes USING fts5(path, body, "
                    "tokenize = 'porter unicode61')") ||
        !conn->exec("BEGIN")) {
        return std::nullopt;
    }
    auto insert = conn->prepare("INSERT INTO notes(path, body) VALUES (?1, ?2)");
    if (!insert) {
        return std::nullopt;
    }
    for (int i = 0; i < notes; ++i) {
        auto text = io::mmap::read_file_bytes(note_path(ws, i));
        const std::string relative =
            "d" + std::to_string(i % 100) + "/note" + std::to_string(i) + ".md";
        insert->reset();
        if (!text || !insert->bind_all(relative, std::string_view(*text)) || !insert->execute()) {
            return std::nullopt;
        }
    }
    if (!conn->exec("COMMIT")) {
        return std::nullopt;
    }
    *conn = db::Connection();
    Timed timed{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                process_cpu_seconds() - cpu_start};
    db_bytes = fs::file_size(db_path, ec);
    fs::remove(db_path, ec);
    return timed;
}

// Our full pass on a fresh index against the yardstick above, on the same
// notes, alternately in every iteration so that both meet the same load on
// a shared machine. The time is ours (wall clock, the run's parse workers
// and its writer together); the counters give both sides' wall and
// processor times (every thread of ours, the one thread of the plain
// build), the ratios of ours over the plain build's, and each database's
// size against the notes' bytes. Arguments: notes, parse workers.
void BM_FullIndexAgainstPlain(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    auto& slot = open_index(notes);
    auto workers = static_cast<std::size_t>(state.range(1));
    const fs::path plain_db = base_folder() / "plain-fts5.db";
    Timed ours_total;
    Timed plain_total;
    std::uint64_t plain_bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        auto report = run(bench_runtime(), slot.index, {IndexScope::Rebuild{}}, workers);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours_total.seconds += seconds;
        ours_total.cpu_seconds += process_cpu_seconds() - cpu_start;
        if (report.indexed != static_cast<std::uint64_t>(notes)) {
            state.SkipWithError("not every note was indexed");
            break;
        }
        auto plain = plain_fts5_build(notes, plain_db, plain_bytes);
        if (!plain) {
            state.SkipWithError("the plain build failed");
            break;
        }
        plain_total.seconds += plain->seconds;
        plain_total.cpu_seconds += plain->cpu_seconds;
        state.SetIterationTime(seconds);
    }
    slot.indexed = true;
    const double runs = double(state.iterations());
    const double note_bytes = double(workspace_bytes()[notes]);
    std::error_code ec;
    state.counters["db_per_byte"] = double(fs::file_size(slot.index->db_path(), ec)) / note_bytes;
    state.counters["plain_db_per_byte"] = double(plain_bytes) / note_bytes;
    if (runs > 0 && plain_total.seconds > 0 && plain_total.cpu_seconds > 0) {
        state.counters["cpu_s"] = ours_total.cpu_seconds / runs;
        state.counters["plain_s"] = plain_total.seconds / runs;
        state.counters["plain_cpu_s"] = plain_total.cpu_seconds / runs;
        state.counters["ratio"] = ours_total.seconds / plain_total.seconds;
        state.counters["cpu_ratio"] = ours_total.cpu_seconds / plain_total.cpu_seconds;
    }
}
BENCHMARK(BM_FullIndexAgainstPlain)
    ->Args({10'000, 2})
    ->Args({10'000, 8})
    ->Args({50'000, 2})
    ->Args({50'000, 8})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IncrementalUnchanged(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    auto index = indexed(notes);
    if (run(bench_runtime(), index, {IndexScope::Full{}}, 8).skipped == 0) {
        state.SkipWithError("nothing indexed");
    }
    for (auto _ : state) {
        auto report = run(bench_runtime(), index, {IndexScope::Full{}}, 8);
        if (report.skipped != static_cast<std::uint64_t>(notes)) {
            state.SkipWithError("a note was not skipped");
        }
    }
}
BENCHMARK(BM_IncrementalUnchanged)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A note saved with new text (a link to another note and one to no note),
// then reindexed by path as the editor asks after a save; a different note
// each time. The first save after the full pass is left out.
void BM_IndexOneSavedFile(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    auto index = indexed(notes);
    const fs::path& ws = workspace(notes);
    int k = 0;
    auto save_one = [&] {
        const int i = (k++ * 7919) % notes;
        fs::path path = note_path(ws, i);
        std::ofstream(path, std::ios::binary)
            << note_text(i, notes) << "Edited: see [[note" << (i + k) % notes << "]] and [[draft"
            << k << "]].\n";
        return run(bench_runtime(), index, {IndexScope::Paths{{path}}}, 2);
    };
    save_one();
    for (auto _ : state) {
        if (save_one().indexed != 1) {
            state.SkipWithError("the note was not indexed");
        }
    }
}
BENCHMARK(BM_IndexOneSavedFile)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
