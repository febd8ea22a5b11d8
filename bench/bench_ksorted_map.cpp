// Random insertions into the sorted maps must cost O(log n) each, amortised: each size runs next
// to std::multimap taking the same keys, its floor, checked once per run to hold the same keys in
// the same order as the map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/support/ksorted_map.h"
#include "bench_sizes.h"

namespace {

// The seed is fixed, so each call with the same count returns the same keys in the same order. The
// check and both timed sides call this separately and rely on that to work on equal input.
std::vector<std::uintptr_t> RandomKeys(int count) {
    std::mt19937_64 random(5);
    std::vector<std::uintptr_t> keys(static_cast<std::size_t>(count));
    for (auto& key : keys) key = static_cast<std::uintptr_t>(random());
    return keys;
}

// The digits are not padded, so names sort as text and not by number: "Name10" comes before
// "Name9". The shared prefix makes each comparison of two names pass four equal characters first.
std::vector<std::string> RandomNames(int count) {
    std::vector<std::string> names;
    for (std::uintptr_t key : RandomKeys(count)) names.push_back("Name" + std::to_string(key));
    return names;
}

// Both sides hold the keys in the same order.
bool SameKeys(int count) {
    // The result is kept per count because the library may call a benchmark function several times
    // while it settles the number of iterations.
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KSortedMap map(20);
    std::multimap<std::uintptr_t, void*> floor;
    for (std::uintptr_t key : RandomKeys(count)) {
        map.Add(key, nullptr);
        floor.emplace(key, nullptr);
    }
    // Equal counts are required before the walk, so index i stays within the map while the
    // iterator runs through the multimap. Only keys are compared; the order among equal keys is
    // not checked, as all values are null.
    bool same = map.GetCount() == static_cast<int>(floor.size());
    int i = 0;
    for (auto at = floor.begin(); same && at != floor.end(); ++at, ++i) {
        KSortedMap::Key key = 0;
        map.GetAt(i, &key);
        same = key == at->first;
    }
    return checked[count] = same;
}

bool SameNames(int count) {
    static std::map<int, bool> checked;
    const auto known = checked.find(count);
    if (known != checked.end()) return known->second;
    KSortedNameMap map(20);
    std::multimap<std::string, void*> floor;
    for (const std::string& name : RandomNames(count)) {
        map.Insert(name.c_str(), nullptr);
        floor.emplace(name, nullptr);
    }
    bool same = map.GetCount() == static_cast<int>(floor.size());
    int i = 0;
    for (auto at = floor.begin(); same && at != floor.end(); ++at, ++i) {
        char* name = nullptr;
        map.GetAt(i, &name);
        // The null test must come first, since comparing a std::string with a null char pointer is
        // undefined. The comparison is by text, not by address.
        same = name && at->first == name;
    }
    return checked[count] = same;
}

// The keys are made before the timed loop, but building and destroying the map falls inside it, so
// each iteration starts from an empty map and also pays for the teardown.
void BM_KSortedMapAdd(benchmark::State& state) {
    const std::vector<std::uintptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KSortedMap map(20);
        for (std::uintptr_t key : keys) map.Add(key, nullptr);
        benchmark::DoNotOptimize(map.GetAt(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMultimapAdd(benchmark::State& state) {
    // This runs ahead of the timed loop, so its cost is not measured; on a mismatch no time is
    // reported for the floor.
    if (!SameKeys(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's keys are not the map's");
        return;
    }
    const std::vector<std::uintptr_t> keys = RandomKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::multimap<std::uintptr_t, void*> map;
        for (std::uintptr_t key : keys) map.emplace(key, nullptr);
        // Reading through begin() needs at least one key in the map.
        benchmark::DoNotOptimize(map.begin()->second);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KSortedNameMapInsert(benchmark::State& state) {
    const std::vector<std::string> names = RandomNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KSortedNameMap map(20);
        for (const std::string& name : names) map.Insert(name.c_str(), nullptr);
        benchmark::DoNotOptimize(map.GetAt(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMultimapInsertNames(benchmark::State& state) {
    if (!SameNames(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the floor's names are not the map's");
        return;
    }
    const std::vector<std::string> names = RandomNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::multimap<std::string, void*> map;
        // Each emplace copies the name into a std::string owned by the new node, and that copy is
        // part of the measured time.
        for (const std::string& name : names) map.emplace(name, nullptr);
        benchmark::DoNotOptimize(map.begin()->second);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// For two counts ten times apart, 10000 and 100000, n log n growth predicts about 12.5 times the
// time (10 * 5 / 4), while quadratic growth would give 100 times.
BENCHMARK(BM_StdMultimapAdd)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KSortedMapAdd)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMultimapInsertNames)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KSortedNameMapInsert)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
