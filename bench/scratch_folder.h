#pragma once
// A folder of its own under /dev/shm or /tmp for the files a benchmark writes, removed with all it
// holds when the program ends; empty when it could not be made.
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = std::string(Root()) + "/trevane_bench_" + name + "_XXXXXX";
        if (mkdtemp(pattern.data())) mFolder = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Folder() const { return mFolder; }

private:
    // In memory where the machine has room for the largest files: a benchmark times the
    // project's work, not how fast the disk takes what it writes (a container's small /dev/shm
    // falls back to /tmp).
    static const char* Root() {
        struct statvfs room {};
        const unsigned long long enough = 4ULL << 30;
        if (statvfs("/dev/shm", &room) == 0 && access("/dev/shm", W_OK) == 0 &&
            static_cast<unsigned long long>(room.f_bavail) * room.f_frsize >= enough) {
            return "/dev/shm";
        }
        return "/tmp";
    }

    std::string mFolder;
};
