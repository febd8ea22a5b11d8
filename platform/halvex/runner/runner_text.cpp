#include "runner_text.h"

#include <cstdlib>

#include "platform/halvex/halvex_host.h"
#include "platform/runner/runner_kit.h"

using namespace Halvex;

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

bool RunCommandLine(const std::string& line, std::ostream& out, std::size_t& printed) {
    const std::vector<std::string> words = runner::ScriptWords(line);
    if (words.empty()) return true;
    CValueArray arguments;
    for (std::size_t i = 1; i < words.size(); ++i) arguments.Add(ScriptValue(words[i]));
    CValue returned;
    const CStatus status = Application().ExecuteCommand(CString::FromUtf8(words[0]), arguments, returned);
    out << "> " << line << "\n  " << (status.Succeeded() ? "ok" : "failed") << ", returned " << Quoted(returned) << "\n";
    PrintLog(out, printed);
    return status.Succeeded();
}
