#pragma once
// CPU time of one piece of work in a child process forked for it, as a fresh process pays it:
// the benchmarks that compare a write or an export with its floor "in a fresh process per run"
// time each run this way.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace bench_child {

inline double CpuSecondsSoFar() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one piece of work cost its child: CPU seconds (negative when it failed), the minor page
// faults it took, and how far it raised the child's peak resident memory (KB).
struct ChildUsage {
    double seconds = -1.0;
    double faults = 0.0;
    double peakKilobytes = 0.0;
};

inline ChildUsage UsageSoFar() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {CpuSecondsSoFar(), static_cast<double>(usage.ru_minflt), static_cast<double>(usage.ru_maxrss)};
}

// Runs prepare (untimed) and then work in a child; what work cost there, handed back through a
// pipe, with negative seconds when either failed or the child did not end well. The child ends
// with _exit: this process's static objects (a scratch folder) are not its to destroy.
inline ChildUsage ChildWorkUsage(const std::function<bool()>& prepare, const std::function<bool()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return ChildUsage{};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return ChildUsage{};
    }
    if (child == 0) {
        ::close(ends[0]);
        ChildUsage used;
        if (prepare()) {
            const ChildUsage start = UsageSoFar();
            if (work()) {
                const ChildUsage end = UsageSoFar();
                used = {end.seconds - start.seconds, end.faults - start.faults,
                        end.peakKilobytes - start.peakKilobytes};
            }
        }
        const bool sent = ::write(ends[1], &used, sizeof used) == static_cast<ssize_t>(sizeof used);
        ::_exit(sent && used.seconds >= 0.0 ? 0 : 1);
    }
    ::close(ends[1]);
    ChildUsage used;
    const bool received = ::read(ends[0], &used, sizeof used) == static_cast<ssize_t>(sizeof used);
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received)
        return ChildUsage{};
    return used;
}

// The CPU seconds alone.
inline double ChildCpuSeconds(const std::function<bool()>& prepare, const std::function<bool()>& work) {
    return ChildWorkUsage(prepare, work).seconds;
}

}  // namespace bench_child
