// Planning the rename of one note that 1,000 notes link to (a relative link
// and a wiki link each) in a folder of 50,000 notes, indexed by a full pass
// of the indexing pipeline as the program indexes a folder it opens. The
// plan's cost should follow the 1,000 linking files, not the 50,000.
// The workspace lives under TMPDIR and is removed when the program ends.
#include "index/index.h"
#include "index/refactor/plan.h"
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

namespace fs = std::filesystem;
using namespace quillet;
using namespace quillet::index::workspace;

constexpr int kNotes = 50'000;
constexpr int kLinking = 1'000;

class Owner final : public RunOwner {
public:
    void store_report(const IndexReport&) override {}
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
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

struct Workspace {
    fs::path base;
    std::shared_ptr<index::Index> index;
};

// 50,000 notes in 100 folders; every 50th links to hub.md at the top.
Workspace& workspace() {
    static Workspace* ws = [] {
        std::string pattern = (fs::temp_directory_path() / "quillet-hub-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const fs::path base = fs::canonical(pattern);
        ::setenv("HOME", base.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(workspace().base, ec);
        });
        const fs::path root = base / "ws";
        for (int i = 0; i < kNotes; ++i) {
            const fs::path dir = root / ("d" + std::to_string(i % 100));
            if (i < 100) {
                fs::create_directories(dir);
            }
            std::ofstream out(dir / ("note" + std::to_string(i) + ".md"));
            out << "# Note " << i << "\n\nSome text about the topic of this note, see [[note"
                << (i + 1) % kNotes << "]].\n";
            if (i % (kNotes / kLinking) == 0) {
                out << "\n- [Hub](../hub.md)\n- [[hub]]\n";
            }
        }
        std::ofstream(root / "hub.md") << "# Hub\n";
        auto opened = index::Index::open(root, false);
        static runtime::Runtime rt = *runtime::Runtime::start({});
        if (!opened) {
            std::abort();
        }
        auto owner = std::make_shared<Owner>();
        start_indexing(
            owner, {IndexScope::Full{}},
            RunContext{rt.handle(), *opened, runtime::CancellationToken{}, std::nullopt, 8, {}});
        owner->wait();
        return new Workspace{base, *opened};
    }();
    return *ws;
}

void BM_PlanHubRenameIn50k(benchmark::State& state) {
    Workspace& ws = workspace();
    std::size_t edits = 0;
    for (auto _ : state) {
        auto plan = index::refactor::plan_rename(*ws.index, "hub.md", "hub2.md");
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        edits = plan->file_edits.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["file_edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_PlanHubRenameIn50k)->Unit(benchmark::kMillisecond);

} // namespace
