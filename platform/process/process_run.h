#pragma once
// Runs a program as a child process and waits for it, without a shell: the program is named by
// an absolute path (the search path and the current folder are never consulted) and every
// argument reaches it exactly as given, whatever characters it holds. The child's output is read
// through a pipe, up to a bound. The child runs in a process group of its own: when the time limit
// passes, the whole group (the child and whatever it started and left in it) is killed and the
// child reaped, so no process is left behind. The child is reaped by its id even in a host that
// ignores SIGCHLD: while a run is under way that setting is put aside (it is process-wide, so a
// child the host starts meanwhile by other means leaves a zombie until the host's setting returns).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct ProcessRun {
    // Absolute path of the program; a relative one is refused.
    std::string program;
    // The arguments after the program's own name (which is the program path).
    std::vector<std::string> arguments;
    // A limit beyond what the clock counts means none; a negative one ends the child at once.
    std::chrono::milliseconds timeout{60000};
    // When not -1, the child's standard output goes to this descriptor instead of the pipe (its
    // error output still goes to the pipe).
    int outputDescriptor = -1;
    // Output beyond this many bytes is read and dropped.
    std::size_t maxOutput = 64 * 1024;
};

struct ProcessResult {
    enum class Outcome { kExited, kSignalled, kTimedOut, kNotStarted };

    Outcome outcome = Outcome::kNotStarted;
    // The exit status when exited, the signal when signalled, the error number when not started.
    int code = 0;
    // Standard output (unless redirected) and error output, in the order written.
    std::string output;
    bool truncated = false;

    bool Succeeded() const { return outcome == Outcome::kExited && code == 0; }
    // A short description for messages: "exit status 3", "timed out", ...
    std::string Describe() const;
};

ProcessResult PlatformRunProcess(const ProcessRun& run);
