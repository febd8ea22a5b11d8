#pragma once
// A scratch folder of the fuzzing process, in memory when /dev/shm is writable: made on first use
// and removed with everything in it when the process ends, so that runs leave nothing behind.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_scratch {

class Folder {
public:
    explicit Folder(const char* tag)
        : mPath(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/trevane_fuzz_" +
                tag + "_" + std::to_string(getpid())) {
        std::error_code ignored;
        std::filesystem::create_directories(mPath, ignored);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};

}  // namespace fuzz_scratch
