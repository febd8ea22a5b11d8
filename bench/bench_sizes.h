#pragma once
// The sizes a benchmark runs at: its default pair, which keeps the program within two minutes, or
// its larger pair when the environment sets TREVANE_BENCH_LARGE (to anything but "0").
#include <cstdlib>
#include <cstring>

inline bool BenchLargeSizes() {
    const char* large = std::getenv("TREVANE_BENCH_LARGE");
    return large && *large && std::strcmp(large, "0") != 0;
}

// The size of argument index (0 or 1) of a benchmark with these default and larger sizes.
inline int BenchSize(const int (&defaults)[2], const int (&large)[2], long index) {
    return BenchLargeSizes() ? large[index] : defaults[index];
}
