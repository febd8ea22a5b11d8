// Plays the host: loads a plug-in library by path, finds its entry points by name, builds a scene,
// runs plug-in commands, prints what happened and the host log, and unloads the plug-in.
//
//   halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--rig FILE]
//                      [--expect FILE] [--dump-scene FILE] [--browse PATH] [--dialog STEPS]
//                      [--round-trip FILE] [COMMAND...]
//
// A command is a script name followed by its arguments, one command per script line or per
// command-line argument ("VIZExportScaleFactor 2.5"); "double quotes" keep blanks in an argument
// (runner::ScriptWords).
// A command line beginning with "!" is one that must fail. The runner exits with 1 when a command
// fails that should not (or succeeds where it must fail).
// The user's answers come in order with the commands: "--browse PATH" (script line
// "@browse PATH") answers the next file browser, "--dialog STEPS" ("@dialog STEPS") plays the
// next dialog. STEPS are words: text:ID=TEXT, check:ID=0|1, row:ID=N, press:ID[=NOTIFICATION].
// With --exports, every name of the file (one a line) must be an export of the plug-in; with
// --expect, the printed output must equal the file's text; with --dump-scene, the host scene as
// the commands left it is written to the file in the form --scene reads. A plug-in named without
// a folder is looked for in the current folder. A rig script (--rig, rig_script.h) runs after the
// commands. "--round-trip FILE" (and the script lines of round_trip.h) exports the scene, imports
// the file into a new scene and prints what differs.
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_dialog.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_ui.h"
#include "host_runner.h"
#include "platform/runner/runner_kit.h"
#include "rig_script.h"
#include "round_trip.h"
#include "runner_text.h"
#include "scene_description.h"

using namespace Halvex;

namespace {

constexpr const char* kUsage =
    "usage: halvex_host_runner PLUGIN.so [--exports FILE] [--scene FILE] [--script FILE] [--rig FILE]\n"
    "                          [--expect FILE] [--dump-scene FILE] [--browse PATH] [--dialog STEPS] [COMMAND...]\n"
    "  COMMAND      a script name and its arguments, e.g. \"VIZExportScaleFactor 2.5\"; a leading\n"
    "               \"!\" marks a command that must fail\n"
    "  --script     commands, one a line (# begins a comment; @browse and @dialog lines answer)\n"
    "  --browse     the path the next file browser answers\n"
    "  --dialog     the steps of the next dialog: text:ID=TEXT check:ID=0|1 row:ID=N press:ID[=CODE]\n"
    "               (ID: a control of the dialog; every dialog has 1 = OK and 2 = Cancel)\n"
    "  --scene      the host scene to build first\n"
    "  --rig        a rig script: clips to add, commands to run, objects to move\n"
    "  --dump-scene where to write the host scene as the commands left it\n"
    "  --round-trip FILE  export the scene to FILE, import it into a new scene, print what differs\n"
    "               (script lines: @round-trip FILE [FORMAT] [strict], @dump FILE, @option SET NAME VALUE,\n"
    "               @import-compare FILE DUMP [FORMAT] [strict])\n"
    "  --exports    names the plug-in must export, one a line\n"
    "  --expect     the output the run must print\n"
    "A plug-in named without a folder is taken from the current folder. An interactive command's\n"
    "dialog without a scripted answer is closed with Cancel; the lines of the dialogs closed are printed.\n"
    "Exits with 0 when every command did as expected, 1 otherwise (a failed command, a marked one that\n"
    "succeeded, an unknown command or script line, a dialog step for a control the dialog lacks, a whole\n"
    "number beyond a 32-bit integer, memory running short), 2 for bad usage (an option it does not know)\n"
    "or a library that cannot be loaded as a plug-in.\n";

// The lines a dialog showed when it closed: the rows of its list boxes and the text of its edit
// boxes beside them (the warnings dialog's messages and the description of the selected one).
void PrintDialogLines(std::ostream& out, const HeadlessDialog::Record& record) {
    bool listed = false;
    for (const auto& [id, kind] : record.kinds) {
        if (kind != HeadlessDialog::kListBox) continue;
        const auto state = record.atEnd.find(id);
        if (state == record.atEnd.end()) continue;
        for (const std::string& row : state->second.rows) out << "    | " << row << "\n";
        listed = listed || !state->second.rows.empty();
    }
    if (!listed) return;
    for (const auto& [id, state] : record.atEnd) {
        const auto kind = record.kinds.find(id);
        if (kind == record.kinds.end() || kind->second != HeadlessDialog::kEdit || state.text.empty()) continue;
        std::size_t start = 0;
        while (start < state.text.size()) {
            std::size_t end = state.text.find('\n', start);
            if (end == std::string::npos) end = state.text.size();
            std::string line = state.text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out << "    | " << line << "\n";
            start = end + 1;
        }
    }
}

// What the user was asked during the last command: file browsers and dialogs shown since. False
// when a scripted step named a control its dialog does not have.
bool PrintAsked(std::ostream& out, std::size_t& browsers, std::size_t& dialogs) {
    const auto& shows = CComAPIHandler::FileBrowserShows();
    for (; browsers < shows.size(); ++browsers) {
        const auto method = shows[browsers].find(CString(L"Method"));
        out << "  file browser shown: "
            << (method == shows[browsers].end() ? std::string() : method->second.GetAsText().ToUtf8()) << "\n";
    }
    bool answered = true;
    const auto& shown = HeadlessDialog::Shown();
    for (; dialogs < shown.size(); ++dialogs) {
        const HeadlessDialog::Record& record = shown[dialogs];
        for (const HeadlessDialog::Step& step : record.refused) {
            out << "  dialog " << record.resourceId << " has no control " << step.control << ": the step is refused\n";
            answered = false;
        }
        out << "  dialog " << record.resourceId << " ended with " << record.result
            << (record.scripted ? "" : " (no answer was scripted: closed with Cancel)") << "\n";
        PrintDialogLines(out, record);
    }
    return answered;
}

// A whole number that an int holds, the whole word.
bool WholeNumber(const std::string& word, int& number) {
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
    number = static_cast<int>(read);
    return true;
}

// One dialog step word: KIND:ID[=VALUE]; false when it does not read as one.
bool ParseStep(const std::string& word, HeadlessDialog::Step& step) {
    const std::size_t colon = word.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = word.substr(0, colon);
    const std::size_t equals = word.find('=', colon);
    const std::string id = word.substr(colon + 1, equals == std::string::npos ? std::string::npos : equals - colon - 1);
    const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
    int number = 0;
    if (!WholeNumber(id, step.control)) return false;
    const bool numeric = WholeNumber(value, number);
    step.text.clear();
    step.value = 0;
    if (kind == "text") {
        step.kind = HeadlessDialog::Step::kSetText;
        step.text = value;
    } else if (kind == "check" || kind == "row") {
        if (!numeric) return false;
        step.kind = kind == "check" ? HeadlessDialog::Step::kSetChecked : HeadlessDialog::Step::kSelectRow;
        step.value = number;
    } else if (kind == "press") {
        if (!value.empty() && !numeric) return false;
        step.kind = HeadlessDialog::Step::kCommand;
        step.value = numeric ? number : 0;
    } else {
        return false;
    }
    return true;
}

// "@browse PATH" and "@dialog STEPS..." lines script the user's next answers; false for a line
// that does not read.
bool ScriptAnswer(const std::vector<std::string>& words, std::ostream& out) {
    if (words[0] == "@browse" && words.size() == 2) {
        CComAPIHandler::ScriptFileBrowser(CString::FromUtf8(words[1]));
        out << "browser will answer " << words[1] << "\n";
        return true;
    }
    if (words[0] != "@dialog") return false;
    std::vector<HeadlessDialog::Step> steps;
    for (std::size_t i = 1; i < words.size(); ++i) {
        HeadlessDialog::Step step{HeadlessDialog::Step::kCommand, 0, std::string(), 0};
        if (!ParseStep(words[i], step)) return false;
        steps.push_back(step);
    }
    out << "next dialog scripted with " << steps.size() << " steps\n";
    HeadlessDialog::Script(std::move(steps));
    return true;
}

// A command of the plug-in (by name or script name) or of the host.
bool KnownCommand(const std::string& name) {
    const CString wanted = CString::FromUtf8(name);
    for (const Host::LoadedCommand& command : Host::Commands())
        if (command.name == wanted || command.scriptName == wanted) return true;
    return Host::FindHostCommand(wanted).IsValid();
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
    std::size_t printed = 0, browsers = 0, dialogs = 0;
    Application host;
    bool asExpected = true;
    for (const std::string& line : options.lines) {
        std::vector<std::string> words = runner::ScriptWords(line);
        if (words.empty()) continue;
        if (words[0][0] == '@') {
            bool done = true;
            if (!ScriptAnswer(words, out) && !RunSceneLine(words, out, printed, done)) {
                out << "unknown or malformed script line: " << line
                    << " (the runner knows @browse PATH, @dialog STEPS, @round-trip, @dump, @option and "
                       "@import-compare; see --help)\n";
                asExpected = false;
            }
            asExpected = asExpected && done;
            continue;
        }
        const bool mustFail = words[0][0] == '!';
        if (mustFail) {
            words[0].erase(0, 1);
            if (words[0].empty()) words.erase(words.begin());
            if (words.empty()) continue;
        }
        if (!KnownCommand(words[0])) {
            // Even a line that must fail: a misspelt name would otherwise pass as a failure.
            out << "> " << line << "\n  unknown command " << words[0]
                << ": neither the plug-in nor the host defines it\n";
            asExpected = false;
            continue;
        }
        CValueArray arguments;
        if (!ScriptArguments(line, words, arguments, out)) {
            // The runner could not pass the command what the line says: no mark makes that pass.
            asExpected = false;
            continue;
        }
        CValue returned;
        const CStatus status = host.ExecuteCommand(CString::FromUtf8(words[0]), arguments, returned);
        if (status.Succeeded() == mustFail) asExpected = false;
        out << "> " << line << "\n  " << (status.Succeeded() ? "ok" : "failed") << ", returned " << Quoted(returned) << "\n";
        if (mustFail && status.Succeeded()) out << "  succeeded, but was to fail\n";
        if (!PrintAsked(out, browsers, dialogs)) asExpected = false;
        PrintLog(out, printed);
    }
    const bool rigged = options.value("--rig").empty() || RunRigScript(options.value("--rig"), out, printed);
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
    return unloaded && asExpected && rigged ? 0 : 1;
}

// The user's answers ("--browse PATH", "--dialog STEPS") keep their place among the commands: they
// become "@browse"/"@dialog" lines before the kit reads the command line.
std::vector<std::string> AnswersAsLines(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if ((argument == "--browse" || argument == "--dialog" || argument == "--round-trip") && i + 1 < arguments.size()) {
            const std::string& value = arguments[++i];
            out.push_back("@" + argument.substr(2) + " " +
                          (argument != "--dialog" ? "\"" + value + "\"" : value));
        } else {
            out.push_back(argument);
        }
    }
    return out;
}

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return true;
    return false;
}


// dlopen searches the library path for a name without a folder; the runner means the file.
std::string PluginPath(const std::string& given) {
    return given.find('/') == std::string::npos ? "./" + given : given;
}

}  // namespace

namespace {

int RunHost(int argc, char** argv, std::ostringstream& out) {
    if (AsksForHelp(argc, argv)) {
        std::cout << kUsage;
        return 0;
    }
    std::vector<std::string> arguments = AnswersAsLines(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    runner::Options options;
    // The answers left as options are those given without their value: bad usage, said as such.
    if (!runner::ParseOptions(static_cast<int>(pointers.size()), pointers.data(),
                              {"--scene", "--dump-scene", "--rig", "--browse", "--dialog", "--round-trip"}, options)) {
        std::cerr << kUsage;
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
    void* library = dlopen(PluginPath(options.plugin).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        std::cerr << "cannot load " << options.plugin << ": " << dlerror() << "\n";
        return 2;
    }
    if (!dlsym(library, "HalvexLoadPlugin")) {
        std::cerr << "cannot load " << options.plugin << ": not a Halvex plug-in (it exports no HalvexLoadPlugin)\n";
        dlclose(library);
        return 2;
    }
    if (!summary.empty()) out << summary << "\n";
    const int result = Run(options, library, out);
    dlclose(library);
    return runner::Finish(out.str(), options.expect, result);
}

}  // namespace

int HostRunnerMain(int argc, char** argv) {
    std::ostringstream out;
    try {
        return RunHost(argc, argv, out);
    } catch (const std::bad_alloc&) {
        // Memory ran short in the runner itself (a script, a scene, a dump): what it printed so far,
        // then the reason, and the run fails. The process ends at once: tearing the host and the
        // plug-in down would want memory there is none of.
        if (out.rdbuf()->in_avail() > 0) std::cout << out.rdbuf();
        std::cout.clear();  // an output stream that failed takes no more text
        std::cout << "halvex_host_runner: not enough memory" << std::endl;
        std::cerr.flush();
        std::_Exit(1);
    }
}
