/*
 * Turns a runner's command line into a plugin path, options and an ordered list of lines, splits
 * such a line into words, checks a loaded library against a list of exports, and prints the
 * output, comparing it with an expected file. The functions share no state: what ParseOptions
 * stores in Options is for the caller to hand on. A file that cannot be read is reported on a
 * stream and turned into a false or non-zero result.
 */
#include "platform/runner/runner_kit.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace runner {

namespace {

// Appends to lines without clearing them, so a script's lines land among those of the command line
// at the place where --script stood. Only a '#' in the first column marks a comment.
bool ReadScript(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read the script " << path << "\n";
        return false;
    }
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return true;
}

}  // namespace

std::string Options::value(const std::string& option) const {
    // The first match wins when an option was given twice. An option that was not given and one
    // given an empty value both answer "".
    for (const auto& [name, text] : values)
        if (name == option) return text;
    return "";
}

bool ParseOptions(int argc, char** argv, const std::vector<std::string>& ownOptions, Options& options) {
    if (argc < 2) return false;
    options.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool own = std::find(ownOptions.begin(), ownOptions.end(), argument) != ownOptions.end();
        const bool takesValue = own || argument == "--exports" || argument == "--script" || argument == "--expect";
        // Tested before any ++i below, so argv[++i] stays inside argc: with argc 3 and "--scene"
        // at i = 2, 3 >= 3 fails here. The value itself is not examined and may begin with "--".
        if (takesValue && i + 1 >= argc) {
            std::cerr << argument << " needs a value\n";
            return false;
        }
        // No command or script line begins with "--": such a word is an option the runner lacks.
        if (!takesValue && argument.compare(0, 2, "--") == 0) {
            std::cerr << "unknown option " << argument << "\n";
            return false;
        }
        // The --script condition does the reading itself: it is true only when the read fails, and
        // a script that was read leaves nothing more to store.
        if (!takesValue)
            options.lines.push_back(argument);
        else if (argument == "--exports")
            options.exports = argv[++i];
        else if (argument == "--expect")
            options.expect = argv[++i];
        else if (argument == "--script" && !ReadScript(argv[++i], options.lines))
            return false;
        else if (own)
            options.values.emplace_back(argument, argv[++i]);
    }
    return true;
}

std::vector<std::string> ScriptWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // any tells that a word has begun, even one without characters, so "" in a line gives an empty
    // word while a run of blanks gives none. A quote does not end a word: a"b c"d is the single
    // word ab cd.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (quoted && c == '\\' && i + 1 < line.size()) {
            // Takes the escaped character out of the loop's sight, so \" does not close the
            // quotes. Characters other than n stand for themselves.
            const char next = line[++i];
            word += next == 'n' ? '\n' : next;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no blank after it to push it; an unclosed quote ends with the line too.
    if (any) words.push_back(word);
    return words;
}

// The library must be an open dlopen handle. dlsym searches the library's dependencies as well, so
// a name that one of them defines counts as found.
bool CheckExports(const std::string& path, void* library, std::ostream& out) {
    std::ifstream in(path);
    if (!in) {
        out << "cannot read the export list " << path << "\n";
        return false;
    }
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
    // A list without names fails, so an empty file cannot pass as a successful check.
    return listed > 0 && found == listed;
}

// Prints before comparing, so the output can be seen when it differs. A match returns the caller's
// result unchanged and does not hide an earlier failure.
int Finish(const std::string& output, const std::string& expect, int result) {
    std::cout << output;
    if (expect.empty()) return result;
    std::ifstream in(expect);
    if (!in) {
        std::cerr << "cannot read the expected output " << expect << "\n";
        return 1;
    }
    std::stringstream expected;
    // An empty file sets the fail bit of expected, but str() still answers "", which equals an
    // empty output.
    expected << in.rdbuf();
    if (expected.str() != output) {
        std::cerr << "the output differs from " << expect << "\n";
        return 1;
    }
    return result;
}

}  // namespace runner
