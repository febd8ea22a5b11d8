#pragma once

// The counters of a benchmark timed at two sizes 10x apart against a floor: both times at each
// size, the growth per 10x and the ratio to the floor (sizes named by their power of ten).
#include <benchmark/benchmark.h>

#include <string>

inline void SetSizeRatioCounters(benchmark::State& state, const double mine[2], const double floor[2],
                                 const std::string& small, const std::string& large) {
    state.counters["ms_" + small] = mine[0] * 1e3;
    state.counters["ms_" + large] = mine[1] * 1e3;
    state.counters["floor_ms_" + small] = floor[0] * 1e3;
    state.counters["floor_ms_" + large] = floor[1] * 1e3;
    state.counters["per_10x"] = mine[1] / mine[0];
    state.counters["floor_per_10x"] = floor[1] / floor[0];
    state.counters["x_floor_" + small] = mine[0] / floor[0];
    state.counters["x_floor_" + large] = mine[1] / floor[1];
}
