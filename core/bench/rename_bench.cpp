// Rename with link rewrites: planning and applying the move of a folder of
// 1,000 notes that 10,000 other notes link to (each links two of them, one
// relative link and one wiki link, and shows a figure that stays where it
// is), and the rename of one note that 1,000 notes in 10 folders link to.
// The workspaces live under TMPDIR; every rewrite is an atomic replacement
// that reaches stable storage.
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
#include <vector>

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

// Indexes every document of the workspace at `root` in one batch.
Workspace* index_workspace(const fs::path& base, const fs::path& root) {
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
        auto extraction = index::links::extract(read(c.absolute_path));
        f.links = std::move(extraction.links);
        f.image_keys = index::workspace::image_keys(f.path, extraction.images);
        f.mtime = c.mtime;
        f.size = c.size;
        batch.push_back(std::move(f));
    }
    if (!index::workspace::write_batch(*w->index->pool_snapshot(), batch)) {
        std::abort();
    }
    return w;
}

// A fresh folder under TMPDIR, removed when the program ends; HOME points
// into it so that no index lands elsewhere.
fs::path temp_base() {
    std::string pattern = (fs::temp_directory_path() / "quillet-rename-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    static std::vector<fs::path> made;
    if (made.empty()) {
        std::atexit([] {
            for (const auto& dir : made) {
                std::error_code ec;
                fs::remove_all(dir, ec);
            }
        });
    }
    fs::path base = fs::canonical(pattern);
    made.push_back(base);
    ::setenv("HOME", base.c_str(), 1);
    return base;
}

Workspace& workspace() {
    static Workspace* ws = [] {
        fs::path base = temp_base();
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
                << "- [[note" << (i * 7) % kNotes << "]]\n\n![Figure](../figures/fig" << i % 100
                << ".png)\n\nMore text.\n";
        }
        return index_workspace(base, root);
    }();
    return *ws;
}

// Plans the rename of `from` to `to` once per iteration and reports how many
// files the plan edits.
void plan_each_iteration(benchmark::State& state, Workspace& ws, const std::string& from,
                         const std::string& to) {
    std::size_t edits = 0;
    for (auto _ : state) {
        auto plan = index::refactor::plan_rename(*ws.index, from, to);
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        edits = plan->file_edits.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["file_edits"] = static_cast<double>(edits);
}

void BM_PlanFolderMove(benchmark::State& state) {
    Workspace& ws = workspace();
    plan_each_iteration(state, ws, ws.moved ? "archive/notes" : "notes",
                        ws.moved ? "notes" : "archive/notes");
}
BENCHMARK(BM_PlanFolderMove)->Unit(benchmark::kMillisecond);

// Planning the rename of one note that ten pages link to, among the 11,001
// files of the same workspace: the cost of what a rename reads beyond the
// files that link to the note.
void BM_PlanNoteRename(benchmark::State& state) {
    Workspace& ws = workspace();
    const std::string from = ws.moved ? "archive/notes/note1.md" : "notes/note1.md";
    const std::string to = ws.moved ? "archive/notes/renamed.md" : "notes/renamed.md";
    plan_each_iteration(state, ws, from, to);
}
BENCHMARK(BM_PlanNoteRename)->Unit(benchmark::kMillisecond);

// Planning the rename of one note while a 27 MB note is open and unsaved: its
// text is planned in place of its file. Arg(0): it holds no link to the note
// (the cost of reading it for links); Arg(1): it holds 300,000 links to it.
void BM_PlanRenameWithOpenText(benchmark::State& state) {
    Workspace& ws = workspace();
    const bool linking = state.range(0) != 0;
    const std::string note = ws.moved ? "archive/notes/note2.md" : "notes/note2.md";
    const std::string target = ws.moved ? "archive/notes/renamed.md" : "notes/renamed.md";
    std::string text;
    for (std::size_t line = 0; text.size() < (27U << 20); ++line) {
        text += linking && line % 2 == 0
                    ? "See [the note](../" + note + ") for line " + std::to_string(line) + ".\n\n"
                    : "Some plain words about line " + std::to_string(line) + " of the note.\n\n";
    }
    const std::vector<index::refactor::OpenText> open{{"pages/open.md", std::move(text)}};
    std::size_t replacements = 0;
    for (auto _ : state) {
        auto plan = index::refactor::plan_rename(*ws.index, note, target, open);
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        replacements = 0;
        for (const auto& edit : plan->file_edits) {
            replacements += edit.replacements.size();
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["replacements"] = static_cast<double>(replacements);
}
BENCHMARK(BM_PlanRenameWithOpenText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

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

namespace {

constexpr int kHubLinks = 1000;

// hub.md, linked from 1,000 notes in 10 folders (a relative link and a
// wiki link each); hub.md is renamed to hub2.md and back in turn.
Workspace& hub_workspace() {
    static Workspace* ws = [] {
        fs::path base = temp_base();
        fs::path root = base / "ws";
        for (int i = 0; i < kHubLinks; ++i) {
            fs::path dir = root / ("links" + std::to_string(i % 10));
            fs::create_directories(dir);
            std::ofstream(dir / ("note" + std::to_string(i) + ".md"))
                << "# Note " << i << "\n\nSome text about the topic of this note.\n\n"
                << "- [Hub](../hub.md)\n- [[hub]]\n\nMore text.\n";
        }
        std::ofstream(root / "hub.md") << "# Hub\n";
        return index_workspace(base, root);
    }();
    return *ws;
}

// One iteration plans and applies the rename, reindex included.
void BM_ApplyNoteRename(benchmark::State& state) {
    Workspace& ws = hub_workspace();
    std::vector<fs::path> roots{ws.root};
    index::refactor::ApplyOptions options;
    options.runtime = ws.runtime.handle();
    std::size_t edits = 0;
    for (auto _ : state) {
        auto plan = ws.moved ? index::refactor::plan_rename(*ws.index, "hub2.md", "hub.md")
                             : index::refactor::plan_rename(*ws.index, "hub.md", "hub2.md");
        if (!plan) {
            state.SkipWithError(plan.error().to_string().c_str());
            return;
        }
        edits = plan->file_edits.size();
        auto done = index::refactor::apply_rename(ws.index, *plan, roots, {}, options);
        if (!done) {
            state.SkipWithError(done.error().to_string().c_str());
            return;
        }
        ws.moved = !ws.moved;
    }
    state.counters["file_edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_ApplyNoteRename)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
