#pragma once

#include <ostream>
#include <string>
#include <vector>

// The pieces every host runner (a program playing a host application) is built of.
namespace runner {

// PLUGIN.so [--exports FILE] [--script FILE] [--expect FILE] [--OPTION VALUE...] [LINE...]: the
// lines to run, in the order given, those of a script (blank lines and '#' comments left out) in
// its place.
struct Options {
    std::string plugin;
    std::string exports;
    std::string expect;
    std::vector<std::pair<std::string, std::string>> values;  // the runner's own --OPTION VALUE
    std::vector<std::string> lines;

    std::string value(const std::string& option) const;
};

// False on a bad command line (an option the runner does not know, or one without its value) or an
// unreadable script (said on the standard error stream).
bool ParseOptions(int argc, char** argv, const std::vector<std::string>& ownOptions, Options& options);

// Words split at blanks; "double quotes" keep blanks, and inside them \" \\ \n stand for a quote,
// a backslash and a line break.
std::vector<std::string> ScriptWords(const std::string& line);

// Every name of the file (one a line) must be an export of the loaded library.
bool CheckExports(const std::string& path, void* library, std::ostream& out);

// Prints the output; with an expected file, a differing output makes the result 1.
int Finish(const std::string& output, const std::string& expect, int result);

}  // namespace runner
