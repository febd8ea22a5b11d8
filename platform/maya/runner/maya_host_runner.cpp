// Plays Maya: loads a plug-in library by path through its entry points, runs a script of node
// evaluations and commands (runner_script.h), prints what happened with the MEL the plug-in had
// the host run, and unloads the plug-in.
//
//   maya_host_runner PLUGIN.so [--exports FILE] [--script FILE] [--expect FILE] [LINE...]
//
// With --exports, every name of the file (one a line) must be an export of the plug-in; with
// --expect, the printed output must equal the file's text.
#include <dlfcn.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maya/maya_host.h"
#include "runner_script.h"

namespace {

struct Options {
    std::string plugin;
    std::string exports;
    std::string expect;
    std::vector<std::string> lines;
};

bool ReadScript(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 2) return false;
    options.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--exports" || argument == "--script" || argument == "--expect";
        if (takesValue && i + 1 >= argc) return false;
        if (argument == "--exports") {
            options.exports = argv[++i];
        } else if (argument == "--expect") {
            options.expect = argv[++i];
        } else if (argument == "--script") {
            if (!ReadScript(argv[++i], options.lines)) {
                std::cerr << "cannot read the script " << argv[i] << "\n";
                return false;
            }
        } else {
            options.lines.push_back(argument);
        }
    }
    return true;
}

bool CheckExports(const std::string& path, void* library, std::ostream& out) {
    std::ifstream in(path);
    std::string name;
    int listed = 0, found = 0;
    while (std::getline(in, name)) {
        if (name.empty()) continue;
        ++listed;
        if (dlsym(library, name.c_str()))
            ++found;
        else
            out << "missing export " << name << "\n";
    }
    out << found << " of " << listed << " exports found by name\n";
    return listed > 0 && found == listed;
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

int Run(const Options& options, void* library, std::ostream& out) {
    if (!options.exports.empty() && !CheckExports(options.exports, library, out)) return 1;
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
    PrintNodeType("zentrelShapeMixer", out);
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
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: maya_host_runner PLUGIN.so [--exports FILE] [--script FILE] [--expect FILE] [LINE...]\n";
        return 2;
    }
    MayaHost::Reset();
    // The library stays mapped after it is closed, as the host keeps its plug-in modules: what a
    // plug-in that failed to unload still registers needs its code.
    void* library = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::cerr << "cannot load " << options.plugin << ": " << dlerror() << "\n";
        return 2;
    }
    std::ostringstream out;
    int result = Run(options, library, out);
    MayaHost::Reset();
    dlclose(library);
    std::cout << out.str();
    if (!options.expect.empty()) {
        std::ifstream in(options.expect);
        std::stringstream expected;
        expected << in.rdbuf();
        if (!in || expected.str() != out.str()) {
            std::cerr << "the output differs from " << options.expect << "\n";
            result = 1;
        }
    }
    return result;
}
