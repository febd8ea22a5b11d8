// Appending to a growable array of block 16 must cost time linear in the count and stay close to
// std::vector, its floor, measured in the same run and checked once to hold the same items as
// both arrays.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/support/kitem_array.h"
#include "bench_sizes.h"

namespace {
// Freed memory stays in the process and large blocks come from the heap, so that the floor does
// not pay a fresh mapping (and its page faults) at every growth while the SDK's realloc does not.
const bool gHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();
}  // namespace

namespace {
// The vector holds what both arrays hold after the same appends.
bool SameItems(std::int64_t count) {
    static std::map<std::int64_t, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KItemArray items(16, sizeof(std::int64_t));
    KArrayTemplate<std::int64_t> array;
    std::vector<std::int64_t> floor;
    for (std::int64_t i = 0; i < count; ++i) {
        items.InsertAt(INT_MAX, &i);
        array.Add(i);
        floor.push_back(i);
    }
    const std::size_t bytes = floor.size() * sizeof(std::int64_t);
    return checked[count] = items.GetCount() == count && array.GetCount() == count &&
                            std::memcmp(items.GetBuffer(), floor.data(), bytes) == 0 &&
                            std::memcmp(array.GetArray(), floor.data(), bytes) == 0;
}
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
    if (!SameItems(count)) {
        state.SkipWithError("the vector's items are not the arrays'");
        return;
    }
    for (auto _ : state) {
        std::vector<std::int64_t> array;
        for (std::int64_t i = 0; i < count; ++i) array.push_back(i);
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_StdVectorPushBack)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KItemArrayAppend)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KArrayTemplateAdd)
    ->Arg(BenchScaled(100000))
    ->Arg(BenchScaled(1000000))
    ->Unit(benchmark::kMicrosecond);
