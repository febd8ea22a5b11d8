#pragma once
// Process CPU time of a piece of work, and the best (least) of a few runs of a piece of work and
// of its floor at two sizes 10x apart, taken in turn so that both see the same machine. Process
// CPU time counts what the kernel does for the process too (an fwrite's copy into the page
// cache), so a floor that is mostly a system call is charged in full, as the work is.
#include <time.h>

#include <algorithm>

inline double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU seconds run() takes; false from run is passed on through ok.
template <class Run>
double CpuSecondsOf(Run&& run, bool& ok) {
    const double start = ProcessCpuSeconds();
    ok = run() && ok;
    return ProcessCpuSeconds() - start;
}

// The least CPU time of runs[k] runs of mine(k) and floor(k) at each size k (0 and 1), taken in
// turn; false as soon as one of them answers false.
template <class Mine, class Floor>
bool BestCpuSeconds(const int (&runs)[2], Mine&& mine, Floor&& floor, double (&mineSeconds)[2],
                    double (&floorSeconds)[2]) {
    for (int k = 0; k < 2; ++k) {
        mineSeconds[k] = floorSeconds[k] = 1e30;
        for (int run = 0; run < runs[k]; ++run) {
            bool ok = true;
            mineSeconds[k] = std::min(mineSeconds[k], CpuSecondsOf([&] { return mine(k); }, ok));
            floorSeconds[k] = std::min(floorSeconds[k], CpuSecondsOf([&] { return floor(k); }, ok));
            if (!ok) return false;
        }
    }
    return true;
}
