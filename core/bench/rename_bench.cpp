// Rename with link rewrites: planning and applying the move of a folder of
// 1,000 notes that 10,000 other notes link to (each links two of them, one
// relative link and one wiki link). The workspace lives under TMPDIR; every
// rewrite is an atomic replacement that reaches stable storage.
#include "index/index.h"
#include "index/links.h"
#include "index/refactor/apply.h"
#include "index/refactor/plan.h"
#include "index/workspace/discovery.h"
#include "index/workspace/index_writes.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quillet;

constexpr int kNotes = 1000;
constexpr int kLinking = 10000;

struct Workspace {
    fs::path base;
    fs::path root;
    std::shared_ptr<index::Index> index;
    runtime::Runtime runtime;
    bool moved = false; // notes/ lives at archive/notes/
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Workspace& workspace() {
    static Workspace* ws = [] {
        std::string pattern = (fs::temp_directory_path() / "quillet-rename-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        fs::path base = fs::canonical(pattern);
        static fs::path cleanup = base;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(cleanup, ec);
        });
        ::setenv("HOME", base.c_str(), 1);
        fs::path root = base / "ws";
        fs::create_directories(root / "notes");
        fs::create_directories(root / "pages");
        for (int i = 0; i < kNotes; ++i) {
            std::ofstream(root / ("notes/note" + std::to_string(i) + ".md"))
                << "# Note " << i << "\n\nSee [home](../home.md) and [[note" << (i + 1) % kNotes
                << "]].\n";
        }
        std::ofstream(root / "home.md") << "# Home\n";
        for (int i = 0; i < kLinking; ++i) {
            std::ofstream(root / ("pages/page" + std::to_string(i) + ".md"))
                << "# Page " << i << "\n\nSome text about the topic of this page.\n\n"
                << "- [Note](../notes/note" << i % kNotes << ".md \"title\")\n"
                << "- [[note" << (i * 7) % kNotes << "]]\n\nMore text.\n";
        }
        auto opened = index::Index::open(root, false);
        auto rt = runtime::Runtime::start();
        if (!opened || !rt) {
            std::abort();
        }
        auto* w = new Workspace{base, root, std::move(*opened), std::move(*rt)};
        auto found = index::workspace::walk(root, false);
        std::vector<index::workspace::ParsedFile> batch;
        for (const auto& c : *found) {
            index::workspace::ParsedFile f;
            f.path = c.relative_path;
            f.links = index::links::extract(read(c.absolute_path)).links;
            f.mtime = c.mtime;
            f.size = c.size;
            batch.push_back(std::move(f));
        }
        if (!index::workspace::write_batch(*w->index->pool_snapshot(), batch)) {
            std::abort();
        }
        return w;
    }();
    return *ws;
}

void BM_PlanFolderMove(benchmark::State& state) {
    Workspace& ws = workspace();
    std::size_t edits = 0;
    for (auto _ : state) {
        auto plan = ws.moved ? index::refactor::plan_rename(*ws.index, "archive/notes", "notes")
                             : index::refactor::plan_rename(*ws.index, "notes", "archive/notes");
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        edits = plan->file_edits.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["file_edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_PlanFolderMove)->Unit(benchmark::kMillisecond);

// One iteration plans and applies the move (back and forth in turn),
// reindex through the indexing pipeline included.
void BM_ApplyFolderMove(benchmark::State& state) {
    Workspace& ws = workspace();
    std::vector<fs::path> roots{ws.root};
    index::refactor::ApplyOptions options;
    options.runtime = ws.runtime.handle();
    for (auto _ : state) {
        auto plan = ws.moved ? index::refactor::plan_rename(*ws.index, "archive/notes", "notes")
                             : index::refactor::plan_rename(*ws.index, "notes", "archive/notes");
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        auto done = index::refactor::apply_rename(ws.index, *plan, roots, {}, options);
        if (!done) {
            state.SkipWithError(done.error().to_string().c_str());
            return;
        }
        ws.moved = !ws.moved;
    }
}
BENCHMARK(BM_ApplyFolderMove)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
