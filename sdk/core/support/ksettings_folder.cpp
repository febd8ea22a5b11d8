/*
 * Builds the settings folder path from environment variables, falling back from one to the other,
 * without checking that the folder exists.
 */
#include "core/support/ksettings_folder.h"

#include <cstdlib>
#include <string>

namespace {

// The SDK's own folder under the configuration root, so its files stay apart from other tools'.
constexpr const char* kSdkFolderName = "Trevane";

// Unset (null), empty and relative values all fail here.
bool IsAbsoluteFolder(const char* text) {
    return text && text[0] == '/';
}

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Callers append "/" themselves, so a root of "/" must become empty to give "/Trevane", not
    // "//Trevane".
    if (folder == "/") folder.clear();
    return folder;
}

std::string FindSettingsFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsoluteFolder(configHome)) {
        return WithoutTrailingSlashes(configHome) + "/" + kSdkFolderName;
    }
    const char* home = std::getenv("HOME");
    if (IsAbsoluteFolder(home)) return WithoutTrailingSlashes(home) + "/.config/" + kSdkFolderName;
    return std::string();
}

}  // namespace

const char* GetSettingsFolder() {
    // Static, so the returned pointer outlives the call.
    static std::string folder;
    folder = FindSettingsFolder();
    return folder.c_str();
}
