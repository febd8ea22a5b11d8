// Settings text files from untrusted bytes: parsed into the cache and scanned line by line
// without it, with lookups of a few sections and keys.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/support/ksettings_file.h"

namespace {

// The settings folder is found through the environment: point it at a scratch folder once.
std::string SettingsFile() {
    static const std::string path = [] {
        const std::string root = "/tmp/trevane_fuzz_settings_" + std::to_string(getpid());
        std::filesystem::create_directories(root + "/Trevane");
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        return root + "/Trevane/fuzz.txt";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = SettingsFile();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const char* const sections[] = {"", "General", "a", "[x]"};
    const char* const keys[] = {"", "Key", "a", "=", " "};
    for (bool cached : {true, false}) {
        KSettingsFile settings("fuzz.txt", cached);
        for (const char* section : sections) {
            for (const char* key : keys) settings.GetValue(section, key, "default");
        }
    }
    return 0;
}
