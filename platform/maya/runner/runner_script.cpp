/*
 * Plays script lines one at a time against the host and writes the outcome of each to out_. Run
 * splits a line into words, takes off a "!" mark, hands the rest to RunStep and then prints the
 * records the host has added. RunStep tries the built-in steps first and passes what is left to
 * the host as a command. The node made by a "node" line stays in node_ for the "set", "control"
 * and "compute" lines after it.
 */
#include "runner_script.h"

#include <cstdio>
#include <cstdlib>

#include "platform/maya/maya_math.h"
#include "platform/runner/runner_kit.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

bool Numbers(const std::vector<std::string>& words, std::size_t first, std::vector<double>& values) {
    for (std::size_t i = first; i < words.size(); ++i) {
        char* end = nullptr;
        values.push_back(std::strtod(words[i].c_str(), &end));
        // strtod leaves end where it stopped, so "1.5x" is refused at the x. An empty word would
        // leave end on the terminator and pass as 0, hence its own test.
        if (words[i].empty() || *end != '\0') return false;
    }
    return true;
}

std::string Number(double value) {
    char text[32];
    // Ten significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

const char* KindName(MayaHost::RecordKind kind) {
    switch (kind) {
        case MayaHost::RecordKind::Registration: return "registered";
        case MayaHost::RecordKind::Mel: return "mel";
        case MayaHost::RecordKind::Error: return "error";
        case MayaHost::RecordKind::Perror: return "perror";
    }
    return "?";
}

// Line breaks of a recorded text shown as \n, so that each record stays on its line.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

}  // namespace

bool ScriptRunner::Run(const std::string& line) {
    std::vector<std::string> words = runner::ScriptWords(line);
    if (words.empty()) return true;
    // "!" before a line: the step must fail (a line no one knows fails whatever the mark).
    const bool mustFail = words[0][0] == '!';
    if (mustFail) {
        words[0].erase(0, 1);
        // The mark may stand apart: "! node a" leaves an empty first word, which is dropped so
        // that "node" becomes the verb.
        if (words[0].empty()) words.erase(words.begin());
        if (words.empty()) return true;
    }
    out_ << "> " << line << "\n";
    // RunStep only ever sets this flag, so it must be cleared for each line.
    unknown_ = false;
    const bool ran = RunStep(words);
    PrintJournal();
    if (unknown_) return false;
    if (mustFail && ran) out_ << "  succeeded, but was to fail\n";
    // A marked step that fails gives false != true, so the line counts as good; a marked step that
    // succeeds gives false.
    return ran != mustFail;
}

void ScriptRunner::PrintJournal() {
    const auto& journal = MayaHost::Journal();
    // printed_ carries over between calls, so a record is shown once: with 5 records and printed_
    // at 3, entries 3 and 4 are printed.
    for (; printed_ < journal.size(); ++printed_)
        out_ << "  " << KindName(journal[printed_].kind) << ": " << OneLine(journal[printed_].text)
             << "\n";
}

bool ScriptRunner::RunStep(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    // The word count is part of the match: "plugin a b" falls through and is tried as a command.
    if (verb == "plugin" && words.size() == 2) {
        MayaHost::AddLoadedPlugin(words[1]);
        return true;
    }
    if (verb == "node" && words.size() == 2) {
        // The old node is replaced even when creation fails, so later steps then act on an invalid
        // node.
        node_ = MayaHost::Node::Create(words[1]);
        MayaHost::NodeClassInfo info;
        if (!node_.isValid() && !MayaHost::FindNodeClass(words[1], info)) out_ << "  no node type " << words[1] << "\n";
        else if (!node_.isValid()) out_ << "  the creator of node type " << words[1] << " gave no node\n";
        return node_.isValid();
    }
    if (verb == "set" && words.size() >= 3) {
        std::vector<double> values;
        const bool set = Numbers(words, 2, values) && node_.set(words[1], values);
        if (!set) out_ << "  cannot set " << words[1] << "\n";
        return set;
    }
    if (verb == "control") return Control(words);
    if (verb == "compute" && words.size() == 2) {
        const MStatus status = node_.compute(words[1]);
        out_ << "  status " << status.statusCode() << "\n";
        // The status is output, not a verdict: a compute that returns an error still counts as a
        // step that ran.
        return true;
    }
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const MStatus status = MayaHost::RunCommand(verb, arguments);
    if (status == MStatus::kNotFound) {
        out_ << "  unknown command " << verb << " (not a script step nor a registered command)\n";
        unknown_ = true;
        return false;
    }
    out_ << "  " << (status ? "ok" : "failed") << " (status " << status.statusCode() << ")\n";
    return static_cast<bool>(status);
}

bool ScriptRunner::Control(const std::vector<std::string>& words) {
    std::vector<double> values;
    if (!Numbers(words, 1, values) || (values.size() != 3 && values.size() != 6)) {
        out_ << "  control takes a translation and perhaps a rotation\n";
        return false;
    }
    MTransformationMatrix control;
    if (values.size() == 6) {
        // The script gives degrees and setRotation takes radians: 90 becomes about 1.5708.
        const double radians[3] = {values[3] * kRadiansPerDegree, values[4] * kRadiansPerDegree,
                                   values[5] * kRadiansPerDegree};
        control.setRotation(radians, MTransformationMatrix::kXYZ);
    }
    control.setTranslation(MVector(values[0], values[1], values[2]), MSpace::kTransform);
    if (!node_.setMatrix("inTransform", control.asMatrix())) {
        out_ << "  the node has no inTransform\n";
        return false;
    }
    MStatus status;
    // Reading the output comes after inTransform is set, so the value answers to this control. A
    // failed read is printed with a mark, and the step still counts as run.
    const double weight = node_.get("output", &status);
    out_ << "  output " << Number(weight) << (status ? "" : " (failed)") << "\n";
    return true;
}
