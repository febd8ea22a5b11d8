#pragma once
// The sizes a benchmark runs at: its default pair, which keeps the program within two minutes, or
// its larger pair when the environment sets TREVANE_BENCH_LARGE (to anything but "0"). With
// TREVANE_BENCH_CHECK set (the same way) a benchmark only checks its results: tiny sizes, one run,
// its figures meaningless; the test build runs every benchmark program so (no timing).
#include <algorithm>
#include <cstdlib>
#include <cstring>

inline bool BenchVariableSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

inline bool BenchLargeSizes() {
    return BenchVariableSet("TREVANE_BENCH_LARGE");
}

inline bool BenchChecksOnly() {
    return BenchVariableSet("TREVANE_BENCH_CHECK");
}

// A size as the run asks for it: a hundredth of it (at least one) when only checking.
inline int BenchScaled(int size) {
    return BenchChecksOnly() ? std::max(1, size / 100) : size;
}

// The size of argument index (0 or 1) of a benchmark with these default and larger sizes.
inline int BenchSize(const int (&defaults)[2], const int (&large)[2], long index) {
    return BenchScaled(BenchLargeSizes() ? large[index] : defaults[index]);
}
