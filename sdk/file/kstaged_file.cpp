#include "file/kstaged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/support/kfile_path.h"

namespace {

// A name no other writer of this process uses at the same time; other processes are kept apart
// by the process id and by the exclusive creation.
std::string StageName(const char* target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const KString folder = KVizPathGetFolder(target);
    const KString name = KVizPathGetFileName(target, true);
    std::string path = folder.IsEmpty() ? std::string() : std::string(folder.Buffer()) + "/";
    // Beside a name near the system's limit, the stage name must still fit.
    path += ".";
    path += std::string(name.Buffer()).substr(0, 100);
    path += ".";
    path += std::to_string(static_cast<long>(getpid()));
    path += "-";
    path += std::to_string(counter.fetch_add(1) + attempt);
    path += ".part";
    return path;
}

}  // namespace

KStagedFile::~KStagedFile() {
    Discard();
}

bool KStagedFile::Create(const char* target) {
    Discard();
    if (!target || !*target) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string path = StageName(target, attempt);
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        mStream = fdopen(fd, "wb");
        if (!mStream) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        mTarget = target;
        mStagePath = path.c_str();
        // A name the strings could not take (short of memory) would leave the stage file where
        // nothing finds it again: it goes now.
        if (std::strcmp(mStagePath.Buffer(), path.c_str()) != 0 || std::strcmp(mTarget.Buffer(), target) != 0) {
            std::fclose(mStream);
            mStream = nullptr;
            unlink(path.c_str());
            return false;
        }
        mStaged = true;
        return true;
    }
    return false;
}

bool KStagedFile::Close() {
    if (!mStream) return true;
    const bool written = std::fflush(mStream) == 0 && !std::ferror(mStream);
    const bool closed = std::fclose(mStream) == 0;
    mStream = nullptr;
    if (written && closed) return true;
    Discard();
    return false;
}

bool KStagedFile::Commit() {
    if (!mStaged || !Close()) return false;
    if (std::rename(mStagePath.Buffer(), mTarget.Buffer()) != 0) {
        Discard();
        return false;
    }
    mStaged = false;
    return true;
}

void KStagedFile::Discard() {
    if (mStream) {
        std::fclose(mStream);
        mStream = nullptr;
    }
    if (mStaged) unlink(mStagePath.Buffer());
    mStaged = false;
}
