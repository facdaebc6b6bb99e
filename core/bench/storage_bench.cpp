// Storage costs: recents bookkeeping, a history prune over thousands of
// snapshots, and opening the app-wide store (the goal: under 20 ms).
#include "history/snapshots.h"
#include "store/store.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quillet;

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_AddRecent10000(benchmark::State& state) {
    ScratchDir dir;
    auto store = store::Store::open(dir.path() / "global.db").value();
    std::int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10'000; ++i) {
            // Half re-adds, half new paths, so the trim keeps working.
            auto path = "/notes/file-" + std::to_string((n++ * 7) % 120) + ".md";
            if (!store.add_recent(path)) {
                state.SkipWithError("add_recent failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_AddRecent10000)->Unit(benchmark::kMillisecond);

// Fills the snapshot table with `rows` rows spread over `files` files, all
// taken within the last day, each with a small blob on disk.
void fill_history(const history::snapshots::History& history, const store::Store& store,
                  std::int64_t now, int rows, int files) {
    auto conn = store.pool()->get().value();
    (void)conn->exec("DELETE FROM snapshots");
    auto tx = db::Transaction::immediate(*conn).value();
    auto insert = conn->prepare("INSERT INTO snapshots(path, taken_at, reason, blob_name, bytes, "
                                "compressed) VALUES (?1, ?2, 'manual', ?3, 64, 0)")
                      .value();
    for (int i = 0; i < rows; ++i) {
        std::string path = "/bench/doc-" + std::to_string(i % files) + ".md";
        std::int64_t taken = now - 1000 - i;
        std::string name = std::to_string(taken) + "-manual.md";
        insert.reset();
        (void)insert.bind_all(path, taken, name);
        (void)insert.execute();
        auto blob = history.blob_path(path, name);
        std::filesystem::create_directories(blob.parent_path());
        std::ofstream(blob) << std::string(64, 'x');
    }
    (void)tx.commit();
}

// A prune that finds nothing to do: the steady state after every snapshot.
void BM_PruneSteady(benchmark::State& state) {
    ScratchDir dir;
    util::ManualClock clock(1'700'000'000'000);
    auto store = store::Store::open(dir.path() / "global.db", clock).value();
    history::snapshots::History history(dir.path() / "history", store.pool(),
                                        {.max_per_file = 1000}, clock);
    const int rows = static_cast<int>(state.range(0));
    fill_history(history, store, clock.now_ms(), rows, 100);
    for (auto _ : state) {
        auto report = history.prune();
        if (!report || report->deleted != 0) {
            state.SkipWithError("unexpected prune result");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PruneSteady)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A prune whose count limit deletes half of the rows and their blobs.
void BM_PruneDeletesHalf(benchmark::State& state) {
    ScratchDir dir;
    util::ManualClock clock(1'700'000'000'000);
    auto store = store::Store::open(dir.path() / "global.db", clock).value();
    const int rows = static_cast<int>(state.range(0));
    const int files = 50;
    history::snapshots::History history(
        dir.path() / "history", store.pool(),
        {.max_per_file = static_cast<std::uint64_t>(rows / files / 2)}, clock);
    for (auto _ : state) {
        state.PauseTiming();
        fill_history(history, store, clock.now_ms(), rows, files);
        state.ResumeTiming();
        auto report = history.prune();
        if (!report || report->deleted != static_cast<std::uint64_t>(rows / 2)) {
            state.SkipWithError("unexpected prune result");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PruneDeletesHalf)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening an existing store: the cost paid at every start of the program.
void BM_OpenStore(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.path() / "global.db";
    {
        auto store = store::Store::open(path).value();
        for (int i = 0; i < 60; ++i) {
            (void)store.add_recent("/notes/" + std::to_string(i) + ".md");
        }
    }
    for (auto _ : state) {
        auto store = store::Store::open(path);
        if (!store) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(store->pool());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

// Creating the store from nothing: the first start.
void BM_CreateStore(benchmark::State& state) {
    ScratchDir dir;
    int n = 0;
    for (auto _ : state) {
        auto store = store::Store::open(dir.path() / std::to_string(n++) / "global.db");
        if (!store) {
            state.SkipWithError("open failed");
            return;
        }
    }
}
BENCHMARK(BM_CreateStore)->Unit(benchmark::kMillisecond);

} // namespace
