// How much N threads get done on this machine against one thread alone: the ceiling on what
// any build on N threads can gain. Each thread does the same work per iteration. "Time" is the
// wall time per iteration of all threads together, so Time at one thread over Time at N is
// what N threads gain (N where the processors are wholly this program's); "CPU" is each
// thread's own time per iteration, which rises as threads share caches, the host's cores or
// memory.
//
// Two kinds of work: dependent loads and stores in a 256 KiB working set per thread, as in the
// route search (its heap, its distances, the graph), and arithmetic alone.
//
//   build-rel/bench/kestrel_machine_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

void cacheBound(benchmark::State& state)
{
    constexpr std::size_t kWords = 32768;  // 256 KiB of doubles
    std::vector<double> a(kWords);
    for (std::size_t i = 0; i < kWords; ++i)
        a[i] = static_cast<double>(i) * 0.5;
    std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(state.thread_index() + 1);
    double sum = 0;
    for (auto _ : state) {
        for (int k = 0; k < 200000; ++k) {
            x = x * 1664525u + 1013904223u;
            sum += a[(x >> 8) & (kWords - 1)];
            a[(x >> 12) & (kWords - 1)] = sum * 1e-9;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void arithmetic(benchmark::State& state)
{
    std::uint32_t x = static_cast<std::uint32_t>(state.thread_index() + 1);
    double sum = 0;
    for (auto _ : state) {
        for (int k = 0; k < 200000; ++k) {
            x = x * 1664525u + 1013904223u;
            sum += (x >> 16) * 1e-9;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// 1, 2, 4, 8 threads and one per processor.
void threadCounts(benchmark::internal::Benchmark* b)
{
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int t = 1; t < all; t *= 2)
        b->Threads(t);
    b->Threads(all > 0 ? all : 1);
}

BENCHMARK(cacheBound)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(arithmetic)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
