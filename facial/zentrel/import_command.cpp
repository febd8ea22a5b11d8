/*
 * Implements a Maya command that imports a scene file and then prepares the rig, all by running
 * MEL text. The entry point doIt passes the work to run inside the exception guard. After checking
 * the file name, run calls importScene, hideNeutralPoses and assembleControls in that order and
 * returns the status of importScene. The name enters the command text only through MelQuoted, and
 * the text is run by RunMel.
 */
#include "facial/zentrel/import_command.h"
#include "facial/zentrel/maya_callback_guard.h"

#include <cstring>
#include <string>

#include "platform/maya/maya_plugin.h"

namespace {

const char kConverterPlugin[] = "dotHalvexSceneConverter";
// Ends in a space because importScene appends the quoted file name directly.
const char kImportCommand[] =
    "file -import -type \"Morvath_Passway_Importer\" -ra true -namespace \"ZentrelShapeRig\" "
    "-pr -loadReferenceDepth \"all\" ";

}  // namespace

// Each source character is handled once, so added backslashes are not escaped again: C:\a becomes
// "C:\\a", with its quotes.
MString MelQuoted(const MString& text) {
    std::string quoted = "\"";
    const char* characters = text.asChar();
    for (unsigned i = 0; i < text.length(); ++i) {
        switch (characters[i]) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            default: quoted += characters[i];
        }
    }
    quoted += '"';
    return MString(quoted.data(), static_cast<int>(quoted.size()));
}

MStatus RunMel(const MString& text) {
    MDGModifier modifier;
    // This only queues the command; doIt runs it.
    modifier.commandToExecute(text);
    return modifier.doIt();
}

zentrelImport::~zentrelImport() = default;

void* zentrelImport::creator() { return zentrel::CreateOrNothing<zentrelImport>("zentrelImport"); }

MStatus zentrelImport::doIt(const MArgList& args) {
    return zentrel::GuardCallback("zentrelImport", [&] { return run(args); });
}

MStatus zentrelImport::run(const MArgList& args) {
    MString fileName;
    args.get(0, fileName);
    if (fileName.length() == 0) return printUsage();
    // MEL text ends at a NUL: the rest of the name, and the string's closing quote, would be lost.
    if (std::memchr(fileName.asChar(), '\0', fileName.length())) {
        displayError("The file name holds a NUL character.\n");
        return MStatus::kFailure;
    }
    const MStatus status = importScene(fileName);
    // The rig's procedures run whatever became of the import.
    hideNeutralPoses();
    assembleControls();
    return status;
}

MStatus zentrelImport::printUsage() {
    displayError("Usage: zentrelImport <FileName>\nResult: Boolean\n");
    return MStatus::kFailure;
}

MStatus zentrelImport::importScene(const MString& fileName) {
    // A null object means the converter is not loaded, so the import text is not run.
    if (MFnPlugin::findPlugin(kConverterPlugin).isNull()) {
        displayError("Passway Plugin not loaded. Please install passway to continue.\n");
        return MStatus::kFailure;
    }
    RunMel(MString(kImportCommand) + MelQuoted(fileName) + ";");
    return MStatus::kSuccess;
}

void zentrelImport::hideNeutralPoses() { RunMel("ZT_HideNeutralPoses();"); }

MStatus zentrelImport::assembleControls() { return RunMel("ZT_AssembleControls();"); }
