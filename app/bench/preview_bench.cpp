// Building the preview's blocks: a whole document of 100,000 UTF-16 units,
// and the window around a visible range in the middle of a 10 MB document,
// each from a fresh model (as after switching tabs). Measured twice: through
// the real core (blocks, slice and markup queries included; the core has
// parsed the document before timing starts), and the model's own share
// (makeBlocks over the core's answers, fetched once beforehand).
#include "PreviewModel.h"
#include "client/proxies.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillet::api::FfiDocument;
using quillet::api::FfiDocumentProtocol;
using quillet::app::PreviewModel;
using quillet::app::Utf16Range;

// Notes of every block kind the preview draws, with inline markup, links,
// images, footnotes and a little text beyond ASCII.
std::string sampleMarkdown(std::size_t bytes) {
    std::string text = "---\ntitle: Bench\ntags: [a, b]\n---\n\n";
    for (int section = 0; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Section " + n + " ##\n\n";
        text += "Some *emphasis*, **strong**, ~~struck~~ and `code` text with a "
                "[link](https://example.com/" +
                n +
                "), a [note](My Notes/plan.md#Next) and "
                "a footnote[^" +
                n + "]. Café — naïve 😀.\nA second line of the paragraph.\n\n";
        text += "![diagram](assets/diagram-" + n + ".png)\n\n";
        text += "- item one\n- item [two](other.md)\n  continued here\n- [x] done task\n"
                "- [ ] open task\n\n";
        text += "1. first\n2. second\n\n";
        text += "```cpp\nint main() {\n    return " + n + ";\n}\n```\n\n";
        text += "| a | b | c |\n|:--|:-:|--:|\n| 1 | *2* | 3 |\n| x | y | z |\n\n";
        text += "> A quoted line\n> and **another**.\n\n";
        text += "<div class=\"note\">\nraw html\n</div>\n\n";
        text += "***\n\n";
        text += "[^" + n + "]: The footnote text.\n\n";
    }
    return text;
}

// One document written to a temporary file and opened in the core, shared by
// the benchmarks of one size.
class CoreDocument {
public:
    explicit CoreDocument(std::size_t bytes)
        : m_folder(fs::temp_directory_path() /
                   ("quillet-preview-bench-" + std::to_string(::getpid()) + "-" +
                    std::to_string(bytes))) {
        fs::create_directories(m_folder);
        const fs::path file = m_folder / "bench.md";
        std::ofstream(file, std::ios::binary) << sampleMarkdown(bytes);
        m_document = FfiDocument::open(file.string(), {m_folder.string()});
        // Parsed once before timing, as an open tab's document is.
        m_document->blocks(0, m_document->lenUtf16());
    }
    ~CoreDocument() {
        m_document.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    const std::shared_ptr<FfiDocumentProtocol>& document() const { return m_document; }
    std::uint64_t length() const { return m_document->lenUtf16(); }

private:
    fs::path m_folder;
    std::shared_ptr<FfiDocumentProtocol> m_document;
};

constexpr std::size_t wholeBytes = 100000;
constexpr std::size_t largeBytes = 10 << 20;

CoreDocument& wholeDocument() {
    static CoreDocument document(wholeBytes);
    return document;
}
CoreDocument& largeDocument() {
    static CoreDocument document(largeBytes);
    return document;
}

// The range a preview scrolled to the middle of the document shows.
Utf16Range middleScreen(std::uint64_t length) {
    return {length / 2, length / 2 + 4000};
}

void loadFreshModel(benchmark::State& state, CoreDocument& core, Utf16Range request) {
    std::size_t blocks = 0;
    for (auto _ : state) {
        PreviewModel model(core.document());
        model.ensureLoaded(request.start, request.end, 1);
        blocks = model.blocks().size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = double(blocks);
    state.counters["units"] = double(core.length());
}

void BM_PreviewLoadWholeDocument(benchmark::State& state) {
    CoreDocument& core = wholeDocument();
    // A document this short is loaded whole (PreviewModel::loadRange).
    loadFreshModel(state, core, {0, core.length()});
}
BENCHMARK(BM_PreviewLoadWholeDocument)->Unit(benchmark::kMillisecond);

void BM_PreviewLoadWindowOfLargeDocument(benchmark::State& state) {
    CoreDocument& core = largeDocument();
    loadFreshModel(state, core, middleScreen(core.length()));
}
BENCHMARK(BM_PreviewLoadWindowOfLargeDocument)->Unit(benchmark::kMillisecond);

// The model's share: the core's answers for the window, fetched once.
void makeBlocksOnly(benchmark::State& state, CoreDocument& core, Utf16Range request) {
    PreviewModel model(core.document());
    const Utf16Range window = model.window(request.start, request.end, core.length());
    const auto blocks = core.document()->blocks(window.start, window.end);
    const auto markup = core.document()->markup(window.start, window.end);
    const std::uint64_t textStart = blocks.front().utf16Start;
    const QString text =
        QString::fromStdString(core.document()->slice(textStart, blocks.back().utf16End));
    for (auto _ : state) {
        auto made = PreviewModel::makeBlocks(blocks, markup, textStart, text);
        benchmark::DoNotOptimize(made);
    }
    state.counters["blocks"] = double(blocks.size());
}

void BM_PreviewMakeBlocksWholeDocument(benchmark::State& state) {
    CoreDocument& core = wholeDocument();
    makeBlocksOnly(state, core, {0, core.length()});
}
BENCHMARK(BM_PreviewMakeBlocksWholeDocument)->Unit(benchmark::kMillisecond);

void BM_PreviewMakeBlocksWindowOfLargeDocument(benchmark::State& state) {
    CoreDocument& core = largeDocument();
    makeBlocksOnly(state, core, middleScreen(core.length()));
}
BENCHMARK(BM_PreviewMakeBlocksWindowOfLargeDocument)->Unit(benchmark::kMillisecond);

} // namespace
