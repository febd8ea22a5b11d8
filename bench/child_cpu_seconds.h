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

// Runs prepare (untimed) and then work in a child; the CPU seconds work took there, handed back
// through a pipe, or a negative value when either failed or the child did not end well. The child
// ends with _exit: this process's static objects (a scratch folder) are not its to destroy.
inline double ChildCpuSeconds(const std::function<bool()>& prepare, const std::function<bool()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return -1.0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return -1.0;
    }
    if (child == 0) {
        ::close(ends[0]);
        double seconds = -1.0;
        if (prepare()) {
            const double start = CpuSecondsSoFar();
            if (work()) seconds = CpuSecondsSoFar() - start;
        }
        const bool sent = ::write(ends[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
        ::_exit(sent && seconds >= 0.0 ? 0 : 1);
    }
    ::close(ends[1]);
    double seconds = -1.0;
    const bool received = ::read(ends[0], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received)
        return -1.0;
    return seconds;
}

}  // namespace bench_child
