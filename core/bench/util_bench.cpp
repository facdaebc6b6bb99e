// Throughput of the helpers that run over whole paths and file contents.
#include "util/fnv.h"
#include "util/utf8.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string mixed_text(std::size_t bytes) {
    const std::string unit = "Plain ASCII words, caf\xC3\xA9, \xE2\x82\xAC and \xF0\x9F\x98\x80.\n";
    std::string s;
    while (s.size() < bytes) {
        s += unit;
    }
    // The cut counts bytes, not characters: 1024 leaves 24 bytes of the last 40-byte unit, ending
    // just after the two-byte é, while a size of 1023 would split it.
    s.resize(bytes);
    return s;
}

void BM_Fnv1a64(benchmark::State& state) {
    std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The hash is otherwise unused, so without this the compiler could drop the call.
        benchmark::DoNotOptimize(quillet::util::fnv1a64(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Fnv1a64)->Arg(1 << 10)->Arg(1 << 20);

// Both sizes below end on a character boundary, so the input is valid UTF-8 and no run times
// malformed bytes.
void BM_Utf8Lossy(benchmark::State& state) {
    std::string text = mixed_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::util::to_utf8_lossy(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Utf8Lossy)->Arg(1 << 10)->Arg(1 << 20);

} // namespace
