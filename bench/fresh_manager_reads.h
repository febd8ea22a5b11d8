#pragma once
// Timed reads that each start from a new manager, as a user's first read does; making the manager
// and its scene and releasing them are not timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_scene.h"

template <class Read>
void TimeReadsInFreshManagers(benchmark::State& state, Read read) {
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<KVizSdkManager>();
        KVizScene* scene = manager->CreateKVizScene();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read(*manager, scene));
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
