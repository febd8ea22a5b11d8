/*
 * Runs script lines as host commands and prints what came of them. RunCommandLine splits a line
 * into words, ScriptArguments types those after the first through ScriptValue, and the command is
 * executed only when each of them could be held. The index of the next log entry to print belongs
 * to the caller and carries over between calls, so entries already printed are not printed again.
 */
#include "runner_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/halvex/halvex_host.h"
#include "platform/runner/runner_kit.h"

using namespace Halvex;

bool ScriptValue(const std::string& word, CValue& value) {
    if (word == "true" || word == "false") {
        value = CValue(word == "true");
        return true;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE has to go
    // first.
    errno = 0;
    const long long integer = std::strtoll(word.c_str(), &end, 10);
    if (!word.empty() && *end == '\0') {
        // A whole number the script engine's integer cannot hold is refused: wrapped, it would
        // reach the command as another number.
        if (errno == ERANGE || integer < INT_MIN || integer > INT_MAX) return false;
        value = CValue(static_cast<int>(integer));
        return true;
    }
    // What strtoll could not use up is tried as a real: 2.5 becomes a double, while 2.5cm and an
    // empty word stay text.
    const double real = std::strtod(word.c_str(), &end);
    value = !word.empty() && *end == '\0' ? CValue(real) : CValue(CString::FromUtf8(word));
    return true;
}

bool ScriptArguments(const std::string& line, const std::vector<std::string>& words, CValueArray& arguments,
                     std::ostream& out) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        CValue value;
        if (!ScriptValue(words[i], value)) {
            out << "> " << line << "\n  refused: the whole number " << words[i] << " is beyond what the runner holds (" << INT_MIN << " to "
                << INT_MAX << "); the command is not run\n";
            return false;
        }
        arguments.Add(value);
    }
    return true;
}

std::string Quoted(const CValue& value) {
    return value.GetType() == CValue::siString ? "\"" + value.GetAsText().ToUtf8() + "\"" : value.GetAsText().ToUtf8();
}

void PrintLog(std::ostream& out, std::size_t& printed) {
    const auto& log = Host::Log();
    for (; printed < log.size(); ++printed) out << "  log[" << log[printed].severity << "] " << log[printed].text.ToUtf8() << "\n";
}

bool RunCommandLine(const std::string& line, std::ostream& out, std::size_t& printed) {
    const std::vector<std::string> words = runner::ScriptWords(line);
    // A line without words succeeds and prints nothing.
    if (words.empty()) return true;
    CValueArray arguments;
    if (!ScriptArguments(line, words, arguments, out)) return false;
    CValue returned;
    const CStatus status = Application().ExecuteCommand(CString::FromUtf8(words[0]), arguments, returned);
    out << "> " << line << "\n  " << (status.Succeeded() ? "ok" : "failed") << ", returned " << Quoted(returned) << "\n";
    // Printed after a failure too, since the log may tell the reason.
    PrintLog(out, printed);
    return status.Succeeded();
}
