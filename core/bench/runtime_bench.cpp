// The task runtime's costs per operation: a spawn with its join on either
// pool, a join set of many small jobs, channel and broadcast throughput.
#include "runtime/broadcast.h"
#include "runtime/channel.h"
#include "runtime/join_set.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>
#include <thread>

namespace {

using namespace quillet::runtime;

Runtime& shared_runtime() {
    // Created on first use and never deleted, so the benchmarks share one set of four workers and
    // no runtime shutdown runs at program exit.
    static auto* rt = new Runtime(*Runtime::start({.workers = 4}));
    return *rt;
}

void BM_SpawnAndJoin(benchmark::State& state) {
    auto handle = shared_runtime().handle();
    bool blocking = state.range(0) != 0;
    for (auto _ : state) {
        // Both branches need a common type for the conditional, so both jobs return int.
        auto job =
            blocking ? handle.spawn_blocking([] { return 1; }) : handle.spawn([] { return 1; });
        benchmark::DoNotOptimize(job.wait());
    }
    state.SetLabel(blocking ? "blocking pool" : "workers");
}
// The jobs run on other threads, so wall time is used; the CPU time of this thread would miss
// their work.
BENCHMARK(BM_SpawnAndJoin)->Arg(0)->Arg(1)->UseRealTime();

void BM_JoinSet(benchmark::State& state) {
    auto handle = shared_runtime().handle();
    for (auto _ : state) {
        JoinSet<int> set;
        for (int i = 0; i < state.range(0); ++i) {
            // Captures i by value because a job may run after the loop has moved on.
            set.spawn(handle, [i] { return i; });
        }
        benchmark::DoNotOptimize(set.wait_all());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JoinSet)->Arg(100)->Arg(10000)->UseRealTime();

// One producer thread pushing through a bounded channel to one consumer.
void BM_ChannelThroughput(benchmark::State& state) {
    const std::int64_t count = 100'000;
    for (auto _ : state) {
        // Each round needs a new channel, since the sender moves into the producer and goes away
        // with it.
        auto [tx, rx] = channel<std::int64_t>(static_cast<std::size_t>(state.range(0)));
        std::thread producer([tx = std::move(tx), count]() mutable {
            for (std::int64_t i = 0; i < count; ++i) {
                (void)tx.send(i);
            }
        });
        std::int64_t sum = 0;
        // The loop ends when recv returns empty, once the producer has finished and its sender is
        // gone.
        while (auto value = rx.recv()) {
            sum += *value;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ChannelThroughput)->Arg(64)->Arg(1000)->UseRealTime();

void BM_TrySendFull(benchmark::State& state) {
    // One value fills this channel and nothing reads it, so each timed try_send meets a full
    // channel.
    auto [tx, rx] = channel<int>(1);
    (void)tx.try_send(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tx.try_send(1));
    }
}
BENCHMARK(BM_TrySendFull);

void BM_BroadcastSendRecv(benchmark::State& state) {
    auto [tx, rx] = broadcast<int>(256);
    for (auto _ : state) {
        tx.send(1);
        // Taking each value right after it is sent keeps the receiver from falling behind the 256
        // slots.
        benchmark::DoNotOptimize(rx.try_recv());
    }
}
BENCHMARK(BM_BroadcastSendRecv);

} // namespace
