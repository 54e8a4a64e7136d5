#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

// Snapshots are taken around timed scopes in the performance log, so they must stay cheap.
static void BM_ReadProcessMemory(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::readProcessMemoryCounters());
}
BENCHMARK(BM_ReadProcessMemory);

BENCHMARK_MAIN();
