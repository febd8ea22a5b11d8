#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/maya/maya_host.h"

// The runner's script, one step a line:
//   plugin NAME                 a plug-in loaded by other means (for findPlugin)
//   node TYPE                   makes a node of a registered type, the one later lines act on
//   set ATTRIBUTE VALUE...      sets an attribute of the node
//   control TX TY TZ [RX RY RZ] sets inTransform from a translation and rotation (degrees, X then
//                               Y then Z) and prints the node's output
//   compute ATTRIBUTE           computes a plug of the node whatever its state
//   COMMAND ARGUMENT...         runs a registered command
// A line beginning with "!" is one that must fail. Its words are split as runner::ScriptWords
// does.
class ScriptRunner {
public:
    explicit ScriptRunner(std::ostream& out) : out_(out) {}
    // Runs one line and prints it with its outcome; false when the line could not run, when a
    // command failed that should not (or succeeded where it must fail), or when no step or
    // command has the line's name.
    bool Run(const std::string& line);
    // Prints the journal records not printed yet.
    void PrintJournal();
    // Lets the nodes go (before their plug-in does).
    void Release() { node_ = MayaHost::Node(); }

private:
    bool RunStep(const std::vector<std::string>& words);
    bool Control(const std::vector<std::string>& words);

    std::ostream& out_;
    MayaHost::Node node_;
    std::size_t printed_ = 0;
    bool unknown_ = false;
};
