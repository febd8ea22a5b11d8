#pragma once

#include "platform/maya/maya_node.h"
#include "platform/maya/maya_object.h"
#include "platform/maya/maya_status.h"
#include "platform/maya/maya_string.h"

class MSyntax;
using MCreatorFunction = void* (*)();
using MCreateSyntaxFunction = MSyntax (*)();
using MInitializeFunction = MStatus (*)();

// Registration of a plug-in's commands and node types, on the plug-in object the host passed to
// its entry points.
class MFnPlugin {
public:
    MFnPlugin(MObject& plugin, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* status = nullptr);

    // Fails when the name is taken (by any plug-in) or no creator is given.
    MStatus registerCommand(const MString& name, MCreatorFunction creator,
                            MCreateSyntaxFunction syntaxCreator = nullptr);
    // Fails when this plug-in has no such command.
    MStatus deregisterCommand(const MString& name);
    // Runs the type's initialize function; fails when the name or id is taken or the function
    // fails, and the type is then not registered.
    MStatus registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creator,
                         MInitializeFunction initialize, MPxNode::Type type = MPxNode::kDependNode,
                         const MString* classification = nullptr);
    // Fails when this plug-in has no node type of the id.
    MStatus deregisterNode(const MTypeId& typeId);

    // The object of a loaded plug-in, or a null object.
    static MObject findPlugin(const MString& name);

private:
    MObject plugin_;
};

// Every plug-in exports these two with C linkage; the host finds them by name. They return a
// Maya status, which C cannot spell, so clang's warning about it says nothing here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" MStatus initializePlugin(MObject plugin);
extern "C" MStatus uninitializePlugin(MObject plugin);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
