// A recovery buffer written whole (its first write, and each compaction of
// its journal): the CPU the write costs its thread (the system's part, the
// copy into the file and the sync, included), and the longest wait of one
// key (its edit, lock included) while the interface goes on typing into the
// same document during the write.
#include "ffi/document.h"
#include "ffi/recovery.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace quillet;
using Clock = std::chrono::steady_clock;

std::string note_text(std::size_t bytes) {
    const std::string paragraph =
        "## A heading\n\nSome prose with *emphasis*, a [link](other.md), caf\xC3\xA9 and "
        "\xE2\x82\xAC 12, running on for a while as prose does.\n\n";
    std::string s;
    s.reserve(bytes + paragraph.size());
    while (s.size() < bytes) {
        s += paragraph;
    }
    return s;
}

struct BenchDir {
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = fs::canonical(pattern);
    }
    ~BenchDir() { fs::remove_all(path); }
    fs::path path;
};

// A note of some megabytes opened by the core, and a recovery folder beside it.
struct OpenNote {
    explicit OpenNote(std::int64_t megabytes) {
        const fs::path note = dir.path / "note.md";
        std::ofstream(note) << note_text(static_cast<std::size_t>(megabytes) << 20);
        document = ffi::FfiDocument::open(note.string(), {dir.path.string()}).value();
        recovery = ffi::FfiRecovery::open((dir.path / "recovery").string()).value();
    }
    BenchDir dir;
    ffi::Ref<ffi::FfiDocument> document;
    ffi::Ref<ffi::FfiRecovery> recovery;
};

// Keys typed every millisecond at the end of the note while `write` runs on
// a thread of its own; gives the longest key in milliseconds.
template <class Write> double longest_key_during(const ffi::FfiDocument& document, Write write) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        write();
        done = true;
    });
    double longest = 0;
    while (!done) {
        const std::uint64_t end = document.len_utf16().value();
        const auto before = Clock::now();
        (void)document.apply_edits({{.start = end, .end = end, .text = "x"}});
        longest = std::max(
            longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    writer.join();
    return longest;
}

void BM_WholeRecoveryWriteWhileTyping(benchmark::State& state) {
    const OpenNote note(state.range(0));
    const auto& [dir, document, recovery] = note;
    double longest = 0;
    int id = 0;
    for (auto _ : state) {
        // A new id: the buffer is written whole.
        const std::string buffer = "b" + std::to_string(++id);
        longest = std::max(longest, longest_key_during(*document, [&] {
                               (void)recovery->save_document(buffer, "head\n", document);
                           }));
    }
    state.counters["longest_key_ms"] = longest;
}
BENCHMARK(BM_WholeRecoveryWriteWhileTyping)
    ->ArgName("MB")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first write of a note's buffer after it opened: head and text read
// from the core's own copy and written whole, synced.
void BM_WholeRecoveryWrite(benchmark::State& state) {
    const OpenNote note(state.range(0));
    const auto& [dir, document, recovery] = note;
    int id = 0;
    for (auto _ : state) {
        // A new id: the buffer is written whole.
        const std::string buffer = "b" + std::to_string(++id);
        benchmark::DoNotOptimize(recovery->save_document(buffer, "file:///note.md\n", document));
        state.PauseTiming();
        (void)recovery->discard(buffer);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}
BENCHMARK(BM_WholeRecoveryWrite)
    ->ArgName("MB")
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace
