// Plays the host: loads a plug-in library by path, finds its entry points by name, builds a scene,
// runs plug-in commands, prints what happened and the host log, and unloads the plug-in.
//
//   halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--rig FILE]
//                      [--expect FILE] [--dump-scene FILE] [COMMAND...]
//
// A command is a script name followed by its arguments, one command per script line or per
// command-line argument ("VIZExportScaleFactor 2.5"); "double quotes" keep blanks in an argument.
// With --exports, every name of the file (one a line) must be an export of the plug-in; with
// --expect, the printed output must equal the file's text; with --dump-scene, the host scene as
// the commands left it is written to the file in the form --scene reads. A rig script (--rig,
// rig_script.h) runs after the commands.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "rig_script.h"
#include "scene_description.h"

using namespace Halvex;

namespace {

struct Options {
    std::string plugin;
    std::string scene;
    std::string expect;
    std::string exports;
    std::string dump;
    std::string rig;
    std::vector<std::string> commands;
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

bool ReadScript(const std::string& path, std::vector<std::string>& commands) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') commands.push_back(line);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 2) return false;
    options.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--scene" || argument == "--script" || argument == "--expect" ||
                                 argument == "--exports" || argument == "--dump-scene" ||
                                 argument == "--rig";
        if (takesValue && i + 1 >= argc) return false;
        if (argument == "--scene") {
            options.scene = argv[++i];
        } else if (argument == "--dump-scene") {
            options.dump = argv[++i];
        } else if (argument == "--rig") {
            options.rig = argv[++i];
        } else if (argument == "--exports") {
            options.exports = argv[++i];
        } else if (argument == "--expect") {
            options.expect = argv[++i];
        } else if (argument == "--script") {
            if (!ReadScript(argv[++i], options.commands)) {
                std::cerr << "cannot read the script " << argv[i] << "\n";
                return false;
            }
        } else {
            options.commands.push_back(argument);
        }
    }
    return true;
}

// Script words become host values as a script engine would pass them: numbers and booleans typed,
// the rest as text.
CValue ScriptValue(const std::string& word) {
    if (word == "true" || word == "false") return CValue(word == "true");
    char* end = nullptr;
    const long integer = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && *end == '\0') return CValue(static_cast<int>(integer));
    const double real = std::strtod(word.c_str(), &end);
    if (!word.empty() && *end == '\0') return CValue(real);
    return CValue(CString::FromUtf8(word));
}

std::string Quoted(const CValue& value) {
    return value.GetType() == CValue::siString ? "\"" + value.GetAsText().ToUtf8() + "\"" : value.GetAsText().ToUtf8();
}

void PrintLog(std::ostream& out, std::size_t& printed) {
    const auto& log = Host::Log();
    for (; printed < log.size(); ++printed) out << "  log[" << log[printed].severity << "] " << log[printed].text.ToUtf8() << "\n";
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

int Run(const Options& options, void* library, std::ostream& out) {
    if (!options.exports.empty() && !CheckExports(options.exports, library, out)) return 1;
    if (!Host::LoadPlugin([library](const std::string& name) { return dlsym(library, name.c_str()); })) {
        out << "the plug-in did not load\n";
        return 1;
    }
    out << "loaded " << Host::Registrar().GetName().ToUtf8() << " " << Host::Registrar().GetMajor() << "."
        << Host::Registrar().GetMinor() << ": " << Host::Commands().size() << " commands, " << Host::Menus().size()
        << " menus\n";
    std::size_t printed = 0;
    Application host;
    for (const std::string& line : options.commands) {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        CValueArray arguments;
        for (std::size_t i = 1; i < words.size(); ++i) arguments.Add(ScriptValue(words[i]));
        CValue returned;
        const CStatus status = host.ExecuteCommand(CString::FromUtf8(words[0]), arguments, returned);
        out << "> " << line << "\n  " << (status.Succeeded() ? "ok" : "failed") << ", returned " << Quoted(returned) << "\n";
        PrintLog(out, printed);
    }
    const bool rigged = options.rig.empty() || RunRigScript(options.rig, out, printed);
    if (!options.dump.empty()) {
        const std::string error = DumpHostScene(options.dump);
        if (!error.empty()) {
            out << error << "\n";
            return 1;
        }
    }
    const bool unloaded = Host::UnloadPlugin();
    out << (unloaded ? "unloaded" : "unload failed") << "\n";
    PrintLog(out, printed);
    return unloaded && rigged ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--rig FILE] [--expect FILE] [--dump-scene FILE] [COMMAND...]\n";
        return 2;
    }
    Host::Reset();
    std::string summary;
    if (!options.scene.empty()) {
        const std::string error = BuildHostScene(options.scene, summary);
        if (!error.empty()) {
            std::cerr << error << "\n";
            return 2;
        }
    }
    // The SDK inside the plug-in keeps process-wide tables for the life of the process: the library
    // stays mapped after it is closed, as the host keeps its plug-in modules.
    void* library = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::cerr << "cannot load " << options.plugin << ": " << dlerror() << "\n";
        return 2;
    }
    std::ostringstream out;
    if (!summary.empty()) out << summary << "\n";
    int result = Run(options, library, out);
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
