/*
 * Gives a test its own directory whose lifetime is the object's, with helpers that write and read
 * whole files in it byte for byte.
 */
#pragma once
// Test helper: a fresh folder under /tmp for one test, removed with everything in it afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/trevane_file_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        mFolder = made ? made : "/tmp";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // After a failed mkdtemp the folder is the shared /tmp, which must not be deleted.
        if (mFolder != "/tmp") std::filesystem::remove_all(mFolder, ignored);
    }
    // A copy's destructor would delete the folder while the other still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return mFolder; }
    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes here, so a following Read sees all bytes.
        std::ofstream(mFolder / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(mFolder / name, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path mFolder;
};
