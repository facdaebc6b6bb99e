// Indexing a generated workspace of 10,000 notes (about 50 MB): a full pass
// on a fresh index with 2 and with 8 parse workers, and an incremental
// rerun that finds nothing changed.
#include "index/index.h"
#include "index/workspace/pipeline.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using namespace quillet;
using namespace quillet::index::workspace;
namespace fs = std::filesystem;

// QUILLET_BENCH_NOTES overrides the count for quick looks.
const int kNotes =
    std::getenv("QUILLET_BENCH_NOTES") ? std::atoi(std::getenv("QUILLET_BENCH_NOTES")) : 10'000;

// A note of about 4.6 KB: front matter with tags, a title and six sections
// of prose, six links (three wiki links and two relative links to other
// notes, one wiki link that names no note), inline tags, a list and a code
// block.
std::string note_text(int i) {
    auto n = [](int v) { return std::to_string(v % kNotes); };
    auto rel = [&](int v) {
        return "../d" + std::to_string(v % kNotes % 100) + "/note" + n(v) + ".md";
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

// The generated workspace, made once for the whole program and removed
// (with its index) when the program ends.
struct TempFolder {
    fs::path path;
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& workspace() {
    static TempFolder folder;
    static fs::path root = [] {
        std::string base = (fs::temp_directory_path() / "quillet-index-bench-XXXXXX").string();
        if (::mkdtemp(base.data()) == nullptr) {
            std::abort();
        }
        folder.path = base;
        ::setenv("HOME", base.c_str(), 1);
        fs::path ws = fs::path(base) / "ws";
        std::uint64_t bytes = 0;
        for (int i = 0; i < kNotes; ++i) {
            std::string folder = "d";
            folder += std::to_string(i % 100);
            fs::path dir = ws / folder;
            fs::create_directories(dir);
            std::string text = note_text(i);
            bytes += text.size();
            std::ofstream(dir / ("note" + std::to_string(i) + ".md"), std::ios::binary) << text;
        }
        std::fprintf(stderr, "workspace: %d notes, %.1f MB\n", kNotes, double(bytes) / 1e6);
        return ws;
    }();
    return root;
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

std::shared_ptr<index::Index> open_index() {
    auto index = index::Index::open(workspace(), false);
    if (!index) {
        std::abort();
    }
    return *index;
}

void BM_FullIndex(benchmark::State& state) {
    auto rt = *runtime::Runtime::start({});
    auto index = open_index();
    auto workers = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto report = run(rt, index, {IndexScope::Rebuild{}}, workers);
        if (report.indexed != static_cast<std::uint64_t>(kNotes)) {
            state.SkipWithError("not every note was indexed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_FullIndex)
    ->Arg(2)
    ->Arg(8)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IncrementalUnchanged(benchmark::State& state) {
    auto rt = *runtime::Runtime::start({});
    auto index = open_index();
    if (run(rt, index, {IndexScope::Full{}}, 8).skipped +
            run(rt, index, {IndexScope::Full{}}, 8).skipped ==
        0) {
        state.SkipWithError("nothing indexed");
    }
    for (auto _ : state) {
        auto report = run(rt, index, {IndexScope::Full{}}, 8);
        if (report.skipped != static_cast<std::uint64_t>(kNotes)) {
            state.SkipWithError("a note was not skipped");
        }
    }
}
BENCHMARK(BM_IncrementalUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
