// Appending to a growable array of block 16 must cost time linear in the count and stay close to
// std::vector, its floor, measured in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "core/support/kitem_array.h"

namespace {
// Freed memory stays in the process and large blocks come from the heap, so that the floor does
// not pay a fresh mapping (and its page faults) at every growth while the SDK's realloc does not.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();
}  // namespace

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

static void BM_KArrayTemplateAdd(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        KArrayTemplate<std::int64_t> array;
        for (std::int64_t i = 0; i < count; ++i) array.Add(i);
        benchmark::DoNotOptimize(array.GetArray());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

static void BM_StdVectorPushBack(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    for (auto _ : state) {
        std::vector<std::int64_t> array;
        for (std::int64_t i = 0; i < count; ++i) array.push_back(i);
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_StdVectorPushBack)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KItemArrayAppend)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KArrayTemplateAdd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
