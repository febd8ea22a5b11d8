#include "plugin/images/image_tools.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

namespace {

constexpr int kWarningSeverity = 2;

// The folder of the library (or program) this code is linked into, found when it is loaded, so
// that a library loaded by a relative name is placed against the folder current at that time.
std::string OwnFolder() {
    static const char anchor = 0;
    Dl_info info{};
    if (!dladdr(&anchor, &info) || !info.dli_fname || !*info.dli_fname) return std::string();
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return std::string();
    std::string path(resolved);
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

const std::string kOwnFolder = OwnFolder();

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
    return kOwnFolder.empty() ? OwnFolder() : kOwnFolder;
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
