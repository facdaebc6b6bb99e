// The file watcher on inotify: starting a recursive watch of a large tree
// (time, and the heap the watch state takes), and delivering a burst of
// changes to many files, from the first write to the last delivery.
#include "io/watcher.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillet;
using io::watcher::FileChange;
using io::watcher::Watcher;

// Owns one temporary folder for the length of a benchmark run. Both benchmarks declare it before
// their watcher, so the watcher is gone by the time the destructor removes the tree. It must not
// be copied, since both copies would remove the same folder.
struct BenchDir {
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX");
        // mkdtemp writes the real name over the X's in the string's own buffer, so `pattern` names
        // the new folder afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = fs::canonical(pattern);
    }
    ~BenchDir() { fs::remove_all(path); }
    fs::path path;
};

// `folders` folders in two levels under `root`, 100 per parent.
std::vector<fs::path> make_tree(const fs::path& root, int folders) {
    std::vector<fs::path> made;
    for (int top = 0; static_cast<int>(made.size()) < folders; ++top) {
        fs::path parent = root / ("d" + std::to_string(top));
        fs::create_directory(parent);
        made.push_back(parent);
        // The parent counts as one of its hundred, hence 99 below it. For 250 folders this makes
        // d0 and d1 with 99 each and d2 with 49: 100 + 100 + 50.
        for (int sub = 0; sub < 99 && static_cast<int>(made.size()) < folders; ++sub) {
            made.push_back(parent / ("s" + std::to_string(sub)));
            fs::create_directory(made.back());
        }
    }
    return made;
}

std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

std::unique_ptr<Watcher> start_watcher(io::watcher::ChangeCallback callback,
                                       std::chrono::milliseconds debounce) {
    auto watcher =
        Watcher::create(std::move(callback), std::make_shared<io::watcher::OwnWrites>(), debounce);
    if (!watcher) {
        std::abort();
    }
    return std::move(*watcher);
}

void BM_WatchTree(benchmark::State& state) {
    BenchDir dir;
    const int folders = static_cast<int>(state.range(0));
    make_tree(dir.path, folders);
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto watcher = start_watcher([](const FileChange&) {}, 150ms);
        // The baseline is read once the watcher exists, so the difference taken below leaves out
        // the idle watcher.
        const std::size_t before = heap_in_use();
        state.ResumeTiming();

        auto watched = watcher->watch_workspace(dir.path);

        state.PauseTiming();
        if (!watched) {
            state.SkipWithError(watched.error().text().c_str());
            break;
        }
        // Read before the reset frees the watch state. Each iteration overwrites the value, so the
        // counters report the last one.
        heap = static_cast<double>(heap_in_use() - before);
        watcher.reset();
        state.ResumeTiming();
    }
    // The root is counted too: 10,000 folders made are reported as 10,001.
    state.counters["folders"] = folders + 1;
    state.counters["heap_bytes"] = heap;
    state.counters["heap_bytes_per_folder"] = heap / (folders + 1);
}
BENCHMARK(BM_WatchTree)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects distinct delivered paths until a count is reached.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    std::unordered_set<std::string> paths;

    bool wait_for(std::size_t count, std::chrono::seconds limit) {
        // The count is tested under the lock before sleeping, so paths that arrived before this
        // call are seen at once. False means the limit passed with too few paths.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return paths.size() >= count; });
    }
};

void BM_DeliverBurst(benchmark::State& state) {
    BenchDir dir;
    const auto files_count = static_cast<std::size_t>(state.range(0));
    const auto debounce = std::chrono::milliseconds(state.range(1));
    std::vector<fs::path> files;
    // 10,000 files give 100 folders of 100 files. They are written before the watch starts, so
    // creating them is not part of the burst.
    for (const fs::path& folder : make_tree(dir.path, static_cast<int>(files_count / 100))) {
        for (int i = 0; i < 100 && files.size() < files_count; ++i) {
            files.push_back(folder / ("note" + std::to_string(i) + ".md"));
            std::ofstream(files.back()) << "# Note\n";
        }
    }
    auto arrivals = std::make_shared<Arrivals>();
    auto watcher = start_watcher(
        [arrivals](const FileChange& change) {
            {
                // The inner scope releases the mutex before the notify, so the woken waiter does
                // not run straight into a held lock.
                std::lock_guard lock(arrivals->mutex);
                arrivals->paths.insert(change.path.native());
            }
            arrivals->arrived.notify_all();
        },
        debounce);
    if (!watcher->watch_workspace(dir.path)) {
        state.SkipWithError("watch failed");
        return;
    }
    for (auto _ : state) {
        for (const fs::path& file : files) {
            // The temporary stream closes at the end of the statement, so each file's change is
            // written out before the next file is opened.
            std::ofstream(file, std::ios::app) << "more\n";
        }
        // The set holds distinct paths, so two deliveries for one file count once and every file
        // must arrive. The wait includes the debounce time.
        if (!arrivals->wait_for(files.size(), 60s)) {
            state.SkipWithError("changes were lost");
            break;
        }
        state.PauseTiming();
        {
            std::lock_guard lock(arrivals->mutex);
            arrivals->paths.clear();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_DeliverBurst)
    ->ArgNames({"files", "debounce_ms"})
    ->Args({10'000, 150})
    ->Args({10'000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
