#pragma once
// A folder of its own under /tmp for the files a benchmark writes, removed with all it holds when
// the program ends; empty when it could not be made.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = "/tmp/trevane_bench_" + name + "_XXXXXX";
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
    std::string mFolder;
};
