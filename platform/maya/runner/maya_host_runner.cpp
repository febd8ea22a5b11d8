// Plays Maya: loads a plug-in library by path through its entry points, runs a script of node
// evaluations and commands (runner_script.h), prints what happened with the MEL the plug-in had
// the host run, and unloads the plug-in.
//
//   maya_host_runner PLUGIN.so [--exports FILE] [--script FILE] [--expect FILE] [LINE...]
//
// With --exports, every name of the file (one a line) must be an export of the plug-in; with
// --expect, the printed output must equal the file's text. A plug-in named without a folder is
// taken from the current folder. The runner exits with 1 when a line fails (runner_script.h).
#include <dlfcn.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maya/maya_host.h"
#include "platform/runner/runner_kit.h"
#include "runner_script.h"

namespace {

constexpr const char* kUsage =
    "usage: maya_host_runner PLUGIN.so [--exports FILE] [--script FILE] [--expect FILE] [LINE...]\n"
    "  PLUGIN.so  the plug-in library; a name without a folder is taken from the current folder\n"
    "  LINE       a script line (a leading \"!\" marks a line that must fail):\n"
    "               plugin NAME                  a plug-in loaded by other means (for findPlugin)\n"
    "               node TYPE                    makes a node of a registered type\n"
    "               set ATTRIBUTE VALUE...       sets an attribute of the node\n"
    "               control TX TY TZ [RX RY RZ]  sets inTransform and prints the node's output\n"
    "               compute ATTRIBUTE            computes a plug of the node\n"
    "               COMMAND ARGUMENT...          runs a registered command\n"
    "  --script   lines, one a line (# begins a comment)\n"
    "  --exports  names the plug-in must export, one a line\n"
    "  --expect   the output the run must print\n"
    "Exits with 0 when every line did as expected, 1 otherwise, 2 for bad usage (an option it does not\n"
    "know) or a library that cannot be loaded.\n";

// dlopen searches the library path for a name without a folder; the runner means the file.
std::string PluginPath(const std::string& given) {
    return given.find('/') == std::string::npos ? "./" + given : given;
}

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return true;
    return false;
}

// Maya names a plug-in after its file: no folder, no "lib", no extension.
std::string PluginName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.rfind("lib", 0) == 0) name.erase(0, 3);
    return name.substr(0, name.find('.'));
}

void PrintPlugin(const std::string& name, std::ostream& out) {
    MayaHost::PluginInfo info;
    if (!MayaHost::FindPlugin(name, info)) return;
    out << "loaded " << info.name << ": vendor " << info.vendor << ", version " << info.version
        << ", API " << info.apiVersion << " (needs " << info.requiredApiVersion << ")\n";
    for (const std::string& command : MayaHost::CommandNames()) out << "  command " << command << "\n";
}

void PrintNodeType(const std::string& name, std::ostream& out) {
    MayaHost::NodeClassInfo info;
    if (!MayaHost::FindNodeClass(name, info)) return;
    out << "  node " << info.name << " id 0x" << std::hex << info.id << std::dec << "\n";
    for (const auto& a : info.attributes)
        out << "    " << a.longName << " (" << a.shortName << ") " << (a.matrix ? "matrix " : "numeric ")
            << a.type << (a.writable ? " writable" : "") << (a.storable ? " storable" : "") << "\n";
    for (const auto& [cause, effect] : info.affects) out << "    " << cause << " affects " << effect << "\n";
}

int Run(const runner::Options& options, void* library, std::ostream& out) {
    if (!options.exports.empty() && !runner::CheckExports(options.exports, library, out)) return 1;
    const std::string name = PluginName(options.plugin);
    ScriptRunner script(out);
    const MStatus loaded = MayaHost::LoadPlugin(name, [library](const std::string& symbol) {
        return dlsym(library, symbol.c_str());
    });
    if (!loaded) {
        out << "the plug-in did not load (status " << loaded.statusCode() << ")\n";
        script.PrintJournal();
        return 1;
    }
    PrintPlugin(name, out);
    for (const std::string& type : MayaHost::NodeTypeNames()) PrintNodeType(type, out);
    script.PrintJournal();
    bool ran = true;
    for (const std::string& line : options.lines) ran = script.Run(line) && ran;
    script.Release();
    const MStatus unloaded = MayaHost::UnloadPlugin(name);
    out << (unloaded ? "unloaded" : "unload failed") << "\n";
    script.PrintJournal();
    return ran && unloaded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::cout << kUsage;
        return 0;
    }
    runner::Options options;
    if (!runner::ParseOptions(argc, argv, {}, options)) {
        std::cerr << kUsage;
        return 2;
    }
    MayaHost::Reset();
    // The library stays mapped after it is closed, as the host keeps its plug-in modules: what a
    // plug-in that failed to unload still registers needs its code.
    void* library = dlopen(PluginPath(options.plugin).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::cerr << "cannot load " << options.plugin << ": " << dlerror() << "\n";
        return 2;
    }
    if (!dlsym(library, "initializePlugin")) {
        std::cerr << "cannot load " << options.plugin << ": not a Maya plug-in (it exports no initializePlugin)\n";
        dlclose(library);
        return 2;
    }
    std::ostringstream out;
    const int result = Run(options, library, out);
    MayaHost::Reset();
    dlclose(library);
    return runner::Finish(out.str(), options.expect, result);
}
