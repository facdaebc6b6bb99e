// Workspace discovery and link extraction at the sizes the indexer meets:
// walking and classifying a generated workspace of 1,000 and 10,000 files,
// and walking one of 50,000 (with ignore files inside a Git working tree),
// and extracting links and tags from 64 KiB and 1 MiB of notes; and
// compiling ignore lines of 16,000 and 64,000 unclosed "[", whose cost
// grows with the line's length.
#include "index/links/extract.h"
#include "index/workspace/discovery.h"
#include "index/workspace/file_tree.h"
#include "index/workspace/ignore.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quillet::index;

// A workspace of `files` entries: 100 files per folder, two folders deep,
// four in five of them documents, a ".git" folder and ignore files that
// exclude a few names, so every entry meets real rules.
class GeneratedWorkspace {
public:
    // Builds the whole tree on disk, with `files` counting the notes and images but not the ignore
    // files. The numbering fixes each place: entry 4321 is "note 4321.md" in area4/folder3.
    explicit GeneratedWorkspace(std::size_t files) {
        std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / ".git/info");
        // None of the generated names matches a pattern here, in the exclude file or in the
        // folders' own ignore files, so the rules cost matching time without removing notes.
        std::ofstream(root_ / ".gitignore") << "# generated\n*.tmp.md\nbuild/\n!keep.tmp.md\n";
        std::ofstream(root_ / ".git/info/exclude") << "secret-*.md\n";
        for (std::size_t i = 0; i < files; ++i) {
            fs::path dir = root_ / ("area" + std::to_string(i / 1000)) /
                           ("folder" + std::to_string(i / 100 % 10));
            // The first entry of each hundred makes the folder, which has to exist before the
            // files below are written into it.
            if (i % 100 == 0) {
                fs::create_directories(dir);
                std::ofstream(dir / ".gitignore") << "draft-*.md\n";
            }
            // Entries 4, 9, 14 and so on become images; the other four in five are notes.
            std::string name = "note " + std::to_string(i) + (i % 5 == 4 ? ".png" : ".md");
            std::ofstream(dir / name) << "# Note " << i << "\n";
            // Kept in numbering order, so paths()[i] is entry i.
            paths_.push_back(dir / name);
        }
    }
    ~GeneratedWorkspace() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    const std::vector<fs::path>& paths() const { return paths_; }

private:
    fs::path root_;
    std::vector<fs::path> paths_;
};

// Builds the tree for a size on first use and keeps it until the program exits, because the
// library may call a benchmark function several times while it settles the iteration count.
// Benchmarks share these trees, so none may change one.
GeneratedWorkspace& workspace(std::size_t files) {
    static std::map<std::size_t, std::unique_ptr<GeneratedWorkspace>> cache;
    auto& slot = cache[files];
    if (!slot) {
        slot = std::make_unique<GeneratedWorkspace>(files);
    }
    return *slot;
}

void BM_Walk(benchmark::State& state) {
    auto& ws = workspace(static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = workspace::walk(ws.root(), false);
        found = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = static_cast<double>(found);
    // The rate counts the entries generated, images included, while the "documents" counter shows
    // how many the last walk returned.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Walk)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Classify(benchmark::State& state) {
    auto& ws = workspace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = workspace::classify(ws.root(), ws.paths(), false);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Classify)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ClassifyOneSavedFile(benchmark::State& state) {
    auto& ws = workspace(10000);
    // Entry 4321 is a note (4321 % 5 is 1), so this measures one document in a tree of 10,000
    // entries, with the list built outside the timed loop.
    std::vector<fs::path> one = {ws.paths()[4321]};
    for (auto _ : state) {
        benchmark::DoNotOptimize(workspace::classify(ws.root(), one, false));
    }
}
BENCHMARK(BM_ClassifyOneSavedFile)->Unit(benchmark::kMicrosecond);

void BM_ListChildren(benchmark::State& state) {
    auto& ws = workspace(10000);
    for (auto _ : state) {
        // This folder holds entries 3700 to 3799: 3700 / 1000 is 3 and 3700 / 100 % 10 is 7.
        benchmark::DoNotOptimize(refactor::list_children(ws.root(), "area3/folder7", false));
    }
}
BENCHMARK(BM_ListChildren)->Unit(benchmark::kMicrosecond);

void BM_IgnoreLineOfBrackets(benchmark::State& state) {
    const std::string line(static_cast<std::size_t>(state.range(0)), '[');
    for (auto _ : state) {
        benchmark::DoNotOptimize(workspace::IgnoreFile::parse(line));
    }
}
BENCHMARK(BM_IgnoreLineOfBrackets)->Arg(16000)->Arg(64000)->Unit(benchmark::kMicrosecond);

// Repeats whole copies of the sample until at least `bytes` are reached, so no construct is cut in
// half and the text may run over by less than one copy. Zero gives an empty string.
std::string notes(std::size_t bytes) {
    const std::string unit = "---\ntags: [project, 'review']\n---\n"
                             "# Weekly notes #meeting\n\n"
                             "See [the plan](plans/My%20Plan.md#Next%20steps) and [[Ideas|ideas]] "
                             "for #Project/Q3-plan.\n"
                             "A reference [link][ref] and an image ![x](img.png), caf\xC3\xA9 "
                             "\xF0\x9F\x98\x80 #caf\xC3\xA9.\n\n"
                             "```sh\necho '#not-a-tag [x](y.md)'\n```\n\n"
                             "- [ ] task with `code #x` and [[Deep/Page#Part]]\n"
                             "- item with https://example.com and [web](https://example.com)\n\n"
                             "[ref]: other.md\n\n";
    std::string s;
    while (s.size() < bytes) {
        s += unit;
    }
    return s;
}

void BM_Extract(benchmark::State& state) {
    std::string text = notes(static_cast<std::size_t>(state.range(0)));
    std::size_t links = 0;
    for (auto _ : state) {
        auto result = links::extract(text);
        links = result.links.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["links"] = static_cast<double>(links);
    // Uses the real length of the text, which may exceed the size asked for.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Extract)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

} // namespace
