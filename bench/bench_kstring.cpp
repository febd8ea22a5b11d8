// Appending single characters must cost time linear in the final length.
#include <benchmark/benchmark.h>

#include "core/support/kstring.h"

namespace {

void BM_KStringAppendChars(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KString s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.Buffer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_KStringAppendChars)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
