#pragma once
// Test helper: VIZ files written and read back in a fresh folder (binary, text or enciphered),
// and the hand-written fixtures of the testdata folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "file/kviz.h"

namespace viz_test {

enum class Form { kBinary, kAscii, kEncrypted };

inline const char* FormName(Form form) {
    return form == Form::kBinary ? "Binary" : form == Form::kAscii ? "Ascii" : "Encrypted";
}

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/trevane_animation_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        mFolder = made ? made : "";
    }
    ~Folder() {
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string Path(const std::string& name) const { return (mFolder / name).string(); }

private:
    std::filesystem::path mFolder;
};

// Writes a file through write, then opens it and hands the open main section to read.
inline void RoundTrip(Form form, const std::function<void(KViz&)>& write,
                      const std::function<void(KViz&)>& read) {
    Folder folder;
    const std::string path = folder.Path("round.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.CreateFile(path.c_str(), form != Form::kAscii, form == Form::kEncrypted,
                                   nullptr));
        write(viz);
        ASSERT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
        viz.CloseFile();
    }
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr)) << viz.GetLastErrorString();
    read(viz);
}

inline std::string Fixture(const std::string& name) {
    return std::string(TREVANE_TESTDATA_DIR) + "/" + name;
}

}  // namespace viz_test
