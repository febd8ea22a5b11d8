/*
 * Plays a script against the host one line at a time: the comment is cut off, the first word picks
 * the statement, and the rest of the line supplies its arguments. Whatever a statement logs is
 * printed right after it, with the caller's printed counter passed through to every printing call.
 * The first statement that yields an error text ends the run.
 */
#include "rig_script.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"
#include "runner_text.h"

using namespace Halvex;

namespace {

// One line for all clips in the host's order, each as two spaces, its name and its weight to four
// significant digits: a weight of 1/3 reads 0.3333.
std::string Weights() {
    std::string line;
    for (const Clip& clip : Host::Clips()) {
        char number[32];
        std::snprintf(number, sizeof number, "%.4g", static_cast<double>(clip.GetParameter(L"weight").GetValue()));
        line += "  " + clip.GetName().ToUtf8() + " " + number;
    }
    return line;
}

// Answers an error text, empty when the statement was understood.
std::string Move(std::istringstream& words, std::ostream& out) {
    std::string name;
    double position[3];
    // Both checks come before the first PutValue, so a refused statement leaves the object where
    // it was.
    if (!(words >> name >> position[0] >> position[1] >> position[2])) return "expected \"move <object> <x> <y> <z>\"";
    const X3DObject object(ReferenceOf(CValue(CString::FromUtf8(name))));
    if (!object.IsValid()) return "no object \"" + name + "\"";
    const wchar_t* axes[3] = {L"posx", L"posy", L"posz"};
    for (int k = 0; k < 3; ++k) object.GetLocalTransform().GetParameter(axes[k]).PutValue(CValue(position[k]));
    // Evaluated once, after all three axes are set and before Weights reads the clips, so the
    // weights belong to the finished position and not to a half-made move.
    Host::EvaluateOperators();
    out << "> move " << name << " " << position[0] << " " << position[1] << " " << position[2] << "\n"
        << Weights() << "\n";
    return std::string();
}

}  // namespace

bool RunRigScript(const std::string& path, std::ostream& out, std::size_t& printed) {
    std::ifstream in(path);
    if (!in) {
        out << "cannot read the rig script " << path << "\n";
        return false;
    }
    std::string line;
    // Blank and comment lines count too, so the number in an error message is the line's place in
    // the script.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = line.substr(0, line.find('#'));
        std::istringstream words(text);
        std::string first, error;
        if (!(words >> first)) continue;
        if (first == "clips") {
            for (std::string name; words >> name;) Host::AddShapeClip(CString::FromUtf8(name));
        } else if (first == "run") {
            std::string command;
            // Takes the rest of the line unsplit, so the command keeps its own quotes and spacing.
            std::getline(words >> std::ws, command);
            RunCommandLine(command, out, printed);
        } else if (first == "move") {
            error = Move(words, out);
        } else {
            error = "unknown statement \"" + first + "\"";
        }
        PrintLog(out, printed);
        if (!error.empty()) {
            out << path << ":" << number << ": " << error << "\n";
            return false;
        }
    }
    return true;
}
