// Encoding and decoding of the preview's markup window, the largest value
// that crosses between the core and the interface on every visible change.
// A decode is timed together with releasing the window it made.
#include "api/codec.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quillet::api;

FfiInlineRun run(std::string text, bool strong, std::optional<std::string> link = {}) {
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // field moved there has to move here too.
    return {.text = std::move(text),
            .emphasis = false,
            .strong = strong,
            .strikethrough = false,
            .code = false,
            .link = std::move(link),
            .image = {},
            .footnote = {}};
}

// Paragraphs of a few styled runs, with a small table every 25 blocks.
std::vector<FfiBlockMarkup> markup_window(std::size_t blocks) {
    std::vector<FfiBlockMarkup> window;
    window.reserve(blocks);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        // Ids start at 1. The offsets are nominal and do not measure the text of the runs: each
        // block spans 180 units and the next starts 182 after it, so the first is 0 to 180 and the
        // second 182 to 362.
        FfiBlockMarkup block{.id = i + 1,
                             .utf16Start = offset,
                             .utf16End = offset + 180,
                             .runs = {run("The quick brown fox jumps over the lazy dog, ", false),
                                      run("again and again", true),
                                      run(" and then reads the ", false),
                                      run("manual", false, "docs/manual.md#usage"),
                                      run(" about caf\xC3\xA9 tables \xE2\x80\x94 twice.", false)},
                             .table = {},
                             .footnoteDefinition = {},
                             .items = {},
                             .text = {},
                             .textStart = offset};
        // True for i = 24, 49, 74 and 99, which gives 4 tables in 100 blocks and 40 in 1000.
        if (i % 25 == 24) {
            std::vector<std::vector<FfiInlineRun>> row = {{run("cell", false)}, {run("42", true)}};
            block.table = FfiTableMarkup{.alignments = {FfiAlignment::left, FfiAlignment::right},
                                         .header = {{run("Name", true)}, {run("Count", true)}},
                                         .rows = {row, row, row},
                                         .omittedRows = 0,
                                         .omittedColumns = 0};
        }
        offset += 182;
        window.push_back(std::move(block));
    }
    return window;
}

void BM_EncodeMarkupWindow(benchmark::State& state) {
    // Built before the loop, so that only encoding and freeing the result are timed.
    auto window = markup_window(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        Bytes encoded = encode(window);
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    // The window never changes, so the size from the last iteration holds for each of them.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeMarkupWindow)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The policy is a template parameter, so both decoders read bytes made in the same way and their
// times at 1000 blocks can be compared directly.
template <class Policy> void BM_DecodeMarkupWindow(benchmark::State& state) {
    Bytes encoded = encode(markup_window(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto window = decode<std::vector<FfiBlockMarkup>, Policy>(encoded);
        benchmark::DoNotOptimize(window.data());
    }
}
BENCHMARK(BM_DecodeMarkupWindow<ClientLenient>)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMarkupWindow<CoreStrict>)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
