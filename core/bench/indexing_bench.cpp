// Indexing generated workspaces of 10,000 and 50,000 notes (about 50 and
// 250 MB): a full pass on a fresh index with 2 and with 8 parse workers, an
// incremental rerun that finds nothing changed, and the reindex of one saved
// note. Each size is written once; the later benchmarks of a size use the
// index its full pass left. The yardstick: the same notes read and put into
// a bare FTS5 table on one thread (BM_PlainFts5Index).
#include "db/sqlite.h"
#include "index/index.h"
#include "index/workspace/pipeline.h"
#include "io/mmap.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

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

// The yardstick of a full pass: every note read and inserted whole, path and
// text, into a fresh FTS5 table with the index's tokenizer, in one
// transaction on one thread, with SQLite's default settings. Reports the
// database's size against the notes' bytes.
void BM_PlainFts5Index(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    const fs::path& ws = workspace(notes);
    const fs::path db_path = base_folder() / "plain-fts5.db";
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(db_path, ec);
        auto conn = db::Connection::open(db_path.string());
        if (!conn ||
            !conn->exec("CREATE VIRTUAL TABLE notes USING fts5(path, body, "
                        "tokenize = 'porter unicode61')") ||
            !conn->exec("BEGIN")) {
            state.SkipWithError("could not make the table");
            break;
        }
        auto insert = conn->prepare("INSERT INTO notes(path, body) VALUES (?1, ?2)");
        bytes = 0;
        for (int i = 0; insert && i < notes; ++i) {
            const fs::path path = note_path(ws, i);
            auto text = io::mmap::read_file_bytes(path);
            if (!text) {
                state.SkipWithError("could not read a note");
                break;
            }
            bytes += text->size();
            insert->reset();
            if (!insert->bind_all(fs::relative(path, ws).string(), std::string_view(*text)) ||
                !insert->execute()) {
                state.SkipWithError("insert failed");
                break;
            }
        }
        if (!conn->exec("COMMIT")) {
            state.SkipWithError("commit failed");
        }
    }
    std::error_code ec;
    state.counters["db_per_byte"] = double(fs::file_size(db_path, ec)) / double(bytes);
    fs::remove(db_path, ec);
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_PlainFts5Index)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
