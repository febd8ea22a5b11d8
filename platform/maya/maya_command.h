#pragma once

#include <vector>

#include "platform/maya/maya_status.h"
#include "platform/maya/maya_string.h"

// The arguments a command was given.
class MArgList {
public:
    unsigned length() const { return static_cast<unsigned>(arguments_.size()); }
    // Leaves the text alone and fails when there is no argument at the index.
    MStatus get(unsigned index, MString& text) const;
    MString asString(unsigned index, MStatus* status = nullptr) const;
    MStatus addArg(const MString& text);

private:
    std::vector<MString> arguments_;
};

// Base of the plug-ins' commands.
class MPxCommand {
public:
    virtual ~MPxCommand() = default;
    virtual MStatus doIt(const MArgList& args) = 0;

    static void displayError(const MString& text);
};

// Collects MEL texts and runs them, in order, when told.
class MDGModifier {
public:
    MStatus commandToExecute(const MString& text);
    // Fails when one of the texts failed; every text runs.
    MStatus doIt();

private:
    std::vector<MString> pending_;
};
