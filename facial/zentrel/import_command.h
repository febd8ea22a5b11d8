#pragma once

#include "platform/maya/maya_command.h"
#include "platform/maya/maya_status.h"
#include "platform/maya/maya_string.h"

// zentrelImport <FileName>: imports a facial-rig scene into the rig's namespace through the
// scene-interchange converter's importer, then hides the neutral poses and assembles the controls.
// A file name holding a NUL character is refused with an error before any MEL runs.
class zentrelImport : public MPxCommand {
public:
    ~zentrelImport() override;

    MStatus doIt(const MArgList& args) override;

    static void* creator();

private:
    MStatus run(const MArgList& args);
    MStatus printUsage();
    MStatus importScene(const MString& fileName);
    void hideNeutralPoses();
    MStatus assembleControls();
};

// The MEL text of a double-quoted string holding the text as it is: quotes, backslashes and line
// breaks escaped, so that the text cannot end the string.
MString MelQuoted(const MString& text);

// Runs one MEL text through a modifier; the status of the run.
MStatus RunMel(const MString& text);
