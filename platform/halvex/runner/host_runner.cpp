// Plays the host: loads a plug-in library by path, finds its entry points by name, builds a scene,
// runs plug-in commands, prints what happened and the host log, and unloads the plug-in.
//
//   halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--expect FILE]
//                      [--dump-scene FILE] [COMMAND...]
//
// A command is a script name followed by its arguments, one command per script line or per
// command-line argument ("VIZExportScaleFactor 2.5"); "double quotes" keep blanks in an argument
// (runner::ScriptWords).
// With --exports, every name of the file (one a line) must be an export of the plug-in; with
// --expect, the printed output must equal the file's text; with --dump-scene, the host scene as
// the commands left it is written to the file in the form --scene reads.
#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/halvex/halvex_host.h"
#include "platform/runner/runner_kit.h"
#include "scene_description.h"

using namespace Halvex;

namespace {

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

int Run(const runner::Options& options, void* library, std::ostream& out) {
    if (!options.exports.empty() && !runner::CheckExports(options.exports, library, out)) return 1;
    if (!Host::LoadPlugin([library](const std::string& name) { return dlsym(library, name.c_str()); })) {
        out << "the plug-in did not load\n";
        return 1;
    }
    out << "loaded " << Host::Registrar().GetName().ToUtf8() << " " << Host::Registrar().GetMajor() << "."
        << Host::Registrar().GetMinor() << ": " << Host::Commands().size() << " commands, " << Host::Menus().size()
        << " menus\n";
    std::size_t printed = 0;
    Application host;
    for (const std::string& line : options.lines) {
        const std::vector<std::string> words = runner::ScriptWords(line);
        if (words.empty()) continue;
        CValueArray arguments;
        for (std::size_t i = 1; i < words.size(); ++i) arguments.Add(ScriptValue(words[i]));
        CValue returned;
        const CStatus status = host.ExecuteCommand(CString::FromUtf8(words[0]), arguments, returned);
        out << "> " << line << "\n  " << (status.Succeeded() ? "ok" : "failed") << ", returned " << Quoted(returned) << "\n";
        PrintLog(out, printed);
    }
    if (!options.value("--dump-scene").empty()) {
        const std::string error = DumpHostScene(options.value("--dump-scene"));
        if (!error.empty()) {
            out << error << "\n";
            return 1;
        }
    }
    const bool unloaded = Host::UnloadPlugin();
    out << (unloaded ? "unloaded" : "unload failed") << "\n";
    PrintLog(out, printed);
    return unloaded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    runner::Options options;
    if (!runner::ParseOptions(argc, argv, {"--scene", "--dump-scene"}, options)) {
        std::cerr << "usage: halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--expect FILE] [--dump-scene FILE] [COMMAND...]\n";
        return 2;
    }
    Host::Reset();
    std::string summary;
    if (!options.value("--scene").empty()) {
        const std::string error = BuildHostScene(options.value("--scene"), summary);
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
    const int result = Run(options, library, out);
    dlclose(library);
    return runner::Finish(out.str(), options.expect, result);
}
