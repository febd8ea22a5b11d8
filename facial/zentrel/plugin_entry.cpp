// The plug-in's entry points: Maya calls them when it loads and unloads the library.
#include "facial/zentrel/import_command.h"
#include "facial/zentrel/maya_callback_guard.h"
#include "facial/zentrel/shape_mixer.h"
#include "platform/maya/maya_plugin.h"

namespace {

// Takes the steps in turn, command, node type, script, and returns at the first registration that
// fails, so the script is sourced only once both are in place.
MStatus Initialize(MObject obj) {
    MFnPlugin plugin(obj, "Morvath", "1.0", "Any");
    MStatus status = plugin.registerCommand("zentrelImport", zentrelImport::creator);
    if (!status) {
        status.perror("registerCommand");
        return status;
    }
    status = plugin.registerNode("zentrelShapeMixer", zentrelShapeMixer::id,
                                 zentrelShapeMixer::creator, zentrelShapeMixer::initialize,
                                 MPxNode::kDependNode);
    if (!status) {
        status.perror("registerNode");
        return status;
    }
    // RunMel's outcome is not looked at here: the status returned is still the one from
    // registerNode.
    RunMel("source zentrelUtils.mel;");
    return status;
}

// Undoes the registrations in the order they were made and stops at the first failure; with the
// command already gone, the node type stays registered and the MEL line is not run.
MStatus Uninitialize(MObject obj) {
    MFnPlugin plugin(obj, "Unknown", "Unknown", "Any");
    MStatus status = plugin.deregisterCommand("zentrelImport");
    if (!status) {
        status.perror("deregisterCommand");
        return status;
    }
    status = plugin.deregisterNode(zentrelShapeMixer::id);
    if (!status) {
        status.perror("deregisterNode");
        return status;
    }
    RunMel("killZTUI()");
    return status;
}

}  // namespace

MStatus initializePlugin(MObject obj) {
    return zentrel::GuardCallback("initializePlugin", [&] { return Initialize(obj); });
}

MStatus uninitializePlugin(MObject obj) {
    return zentrel::GuardCallback("uninitializePlugin", [&] { return Uninitialize(obj); });
}
