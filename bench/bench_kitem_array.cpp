// Appending to a growable array of block 16: the total cost must grow linearly with the count.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>

#include "core/support/kitem_array.h"

static void BM_KItemArrayAppend(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        KItemArray array(16, sizeof(std::int64_t));
        for (std::int64_t i = 0; i < count; ++i) array.InsertAt(INT_MAX, &i);
        benchmark::DoNotOptimize(array.GetBuffer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_KItemArrayAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
