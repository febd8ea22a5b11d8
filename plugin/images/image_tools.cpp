#include "plugin/images/image_tools.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

namespace {

constexpr int kWarningSeverity = 2;

// The folder of the library (or program) this code is linked into, found when it is loaded, so
// that a library loaded by a relative name is placed against the folder current at that time. It
// is kept in a buffer of its own: an initialiser that allocated could end the host at load.
struct OwnFolder {
    char path[PATH_MAX] = {};

    OwnFolder() noexcept {
        static const char anchor = 0;
        Dl_info info{};
        if (!dladdr(&anchor, &info) || !info.dli_fname || !*info.dli_fname) return;
        if (!realpath(info.dli_fname, path)) {
            path[0] = 0;
            return;
        }
        char* slash = std::strrchr(path, '/');
        if (!slash)
            path[0] = 0;
        else
            slash[slash == path ? 1 : 0] = 0;
    }
};

const OwnFolder kOwnFolder;

struct ToolSettings {
    std::string folder;
    std::chrono::milliseconds timeout{60000};
};

ToolSettings& Settings() {
    static ToolSettings settings;
    return settings;
}

}  // namespace

bool SetImageToolFolder(const std::string& folder) {
    if (!folder.empty() && folder[0] != '/') return false;
    Settings().folder = folder;
    return true;
}

std::string GetImageToolFolder() {
    if (!Settings().folder.empty()) return Settings().folder;
    // A static library's own initialiser may not have run yet when another one asks.
    return *kOwnFolder.path ? kOwnFolder.path : OwnFolder().path;
}

void SetImageToolTimeout(std::chrono::milliseconds timeout) { Settings().timeout = timeout; }

ProcessResult RunImageTool(const char* name, const std::vector<std::string>& arguments, int outputDescriptor) {
    ProcessRun run;
    const std::string folder = GetImageToolFolder();
    // An empty program is refused by the process layer: no folder, no tool.
    if (!folder.empty()) run.program = folder + (folder.back() == '/' ? "" : "/") + name;
    run.arguments = arguments;
    run.timeout = Settings().timeout;
    run.outputDescriptor = outputDescriptor;
    run.maxOutput = 4096;
    return PlatformRunProcess(run);
}

std::string ImageToolArgument(const KString& path) {
    const std::string text(path.Buffer());
    return !text.empty() && text[0] == '-' ? "./" + text : text;
}

void WarnImageConversion(const std::string& text) {
    Halvex::Application().LogMessage(HostText("Texture conversion: " + text), kWarningSeverity);
}
