#include "platform/process/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The longest the parent sleeps between two looks at a child that has closed its output.
constexpr std::chrono::milliseconds kLongestNap{20};
// The longest the parent waits for output before it looks whether the child has ended.
constexpr std::chrono::milliseconds kLongestPoll{50};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return mFd; }
    void Close() {
        if (mFd >= 0) close(mFd);
        mFd = -1;
    }

private:
    int mFd;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&mActions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&mActions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &mActions; }

private:
    posix_spawn_file_actions_t mActions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&mAttributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&mAttributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &mAttributes; }

private:
    posix_spawnattr_t mAttributes;
};

// The child starts with no signal blocked and the usual ones at their default action, whatever
// the host process did with them.
int SetSignals(posix_spawnattr_t* attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    int error = posix_spawnattr_setsigmask(attributes, &none);
    if (!error) error = posix_spawnattr_setsigdefault(attributes, &defaults);
    // A group of its own, so that the time limit can end whatever the child started as well.
    if (!error) error = posix_spawnattr_setpgroup(attributes, 0);
    if (!error)
        error = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    return error;
}

// While any run is under way, SIGCHLD is not ignored (nor set to leave no zombie): the system would
// then reap the child itself and its outcome would be lost. The host's own setting comes back when
// the last run ends.
class ChildSignalGuard {
public:
    ChildSignalGuard() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Runs()++ > 0) return;
        struct sigaction current {};
        if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
        if (current.sa_handler != SIG_IGN && !(current.sa_flags & SA_NOCLDWAIT)) return;
        Saved() = current;
        Changed() = true;
        struct sigaction reaping = current;
        if (reaping.sa_handler == SIG_IGN) reaping.sa_handler = SIG_DFL;
        reaping.sa_flags &= ~SA_NOCLDWAIT;
        sigaction(SIGCHLD, &reaping, nullptr);
    }
    ~ChildSignalGuard() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (--Runs() > 0 || !Changed()) return;
        sigaction(SIGCHLD, &Saved(), nullptr);
        Changed() = false;
    }
    ChildSignalGuard(const ChildSignalGuard&) = delete;
    ChildSignalGuard& operator=(const ChildSignalGuard&) = delete;

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static int& Runs() {
        static int runs = 0;
        return runs;
    }
    static bool& Changed() {
        static bool changed = false;
        return changed;
    }
    static struct sigaction& Saved() {
        static struct sigaction saved {};
        return saved;
    }
};

// Standard input from /dev/null, output and errors into the pipe (or output where asked), and
// no other descriptor of the host process.
int SetFiles(posix_spawn_file_actions_t* actions, int pipeEnd, int outputDescriptor) {
    int error = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(actions, outputDescriptor >= 0 ? outputDescriptor : pipeEnd, 1);
    if (!error) error = posix_spawn_file_actions_adddup2(actions, pipeEnd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(actions, 3);
#endif
    return error;
}

int Spawn(const ProcessRun& run, int pipeEnd, pid_t& pid) {
    if (run.program.empty() || run.program[0] != '/') return EINVAL;
    SpawnActions actions;
    SpawnAttributes attributes;
    int error = SetFiles(actions.Get(), pipeEnd, run.outputDescriptor);
    if (!error) error = SetSignals(attributes.Get());
    if (error) return error;
    std::vector<std::string> words;
    words.reserve(run.arguments.size() + 1);
    words.push_back(run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, run.program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
}

class OutputReader {
public:
    OutputReader(int fd, std::size_t limit, ProcessResult& result) : mFd(fd), mLimit(limit), mResult(result) {}

    bool IsOpen() const { return mFd.Get() >= 0; }
    // Waits up to the time given for output and takes what came.
    void Wait(std::chrono::milliseconds time) {
        pollfd entry{mFd.Get(), POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(time.count()));
        if (ready > 0) ReadOnce();
    }
    // Takes whatever is left without waiting (after the child ended: a process it started may
    // still hold the pipe open).
    void Drain() {
        if (!IsOpen()) return;
        fcntl(mFd.Get(), F_SETFL, fcntl(mFd.Get(), F_GETFL) | O_NONBLOCK);
        while (IsOpen() && ReadOnce()) {
        }
        mFd.Close();
    }

private:
    // False at the end of the output or when nothing more can be read now.
    bool ReadOnce() {
        char buffer[4096];
        const ssize_t count = read(mFd.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) return true;
            if (errno != EAGAIN && errno != EWOULDBLOCK) mFd.Close();
            return false;
        }
        if (count == 0) {
            mFd.Close();
            return false;
        }
        const std::size_t room = mLimit - std::min(mLimit, mResult.output.size());
        const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
        mResult.output.append(buffer, kept);
        if (kept < static_cast<std::size_t>(count)) mResult.truncated = true;
        return true;
    }

    Descriptor mFd;
    std::size_t mLimit;
    ProcessResult& mResult;
};

void SetStatus(int status, ProcessResult& result) {
    if (WIFEXITED(status)) {
        result.outcome = ProcessResult::Outcome::kExited;
        result.code = WEXITSTATUS(status);
    } else {
        result.outcome = ProcessResult::Outcome::kSignalled;
        result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

// Reaps the child when it has ended; true then (also when the system lost it, which happens only
// when something else in the host reaped it first: the run then counts as failed).
bool Reaped(pid_t pid, ProcessResult& result) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    if (done == pid) {
        SetStatus(status, result);
    } else {
        result.outcome = ProcessResult::Outcome::kSignalled;
        result.code = 0;
    }
    return true;
}

// Ends the child's whole group (the child is not reaped yet, so its group still exists), then
// reaps the child.
void KillAndReap(pid_t pid) {
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Now plus the limit, without overflow: a limit beyond what the clock can count waits for ever,
// a negative one counts as none.
Clock::time_point Deadline(std::chrono::milliseconds timeout) {
    const Clock::time_point now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (timeout >= room) return Clock::time_point::max();
    return now + std::max(timeout, std::chrono::milliseconds(0));
}

}  // namespace

std::string ProcessResult::Describe() const {
    switch (outcome) {
    case Outcome::kExited:
        return "exit status " + std::to_string(code);
    case Outcome::kSignalled:
        return "ended by signal " + std::to_string(code);
    case Outcome::kTimedOut:
        return "stopped after its time limit";
    case Outcome::kNotStarted:
        break;
    }
    return std::string("could not be started (") + std::strerror(code) + ")";
}

ProcessResult PlatformRunProcess(const ProcessRun& run) {
    ProcessResult result;
    ChildSignalGuard reaping;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        result.code = errno;
        return result;
    }
    Descriptor writeEnd(ends[1]);
    OutputReader reader(ends[0], run.maxOutput, result);
    pid_t pid = 0;
    if (const int error = Spawn(run, writeEnd.Get(), pid)) {
        result.code = error;
        return result;
    }
    // Only the child holds the writing end now, so the pipe ends when the child's output does.
    writeEnd.Close();
    const Clock::time_point deadline = Deadline(run.timeout);
    std::chrono::milliseconds nap{1};
    while (!Reaped(pid, result)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            KillAndReap(pid);
            result.outcome = ProcessResult::Outcome::kTimedOut;
            result.code = 0;
            break;
        }
        if (reader.IsOpen()) {
            reader.Wait(std::min({left, kLongestPoll}));
        } else {
            std::this_thread::sleep_for(std::min({left, nap}));
            nap = std::min(nap * 2, kLongestNap);
        }
    }
    reader.Drain();
    return result;
}
