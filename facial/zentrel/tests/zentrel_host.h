#pragma once

#include <string>

#include "platform/maya/maya_host.h"
#include "platform/maya/maya_plugin.h"

// The plug-in's entry points by name, as Maya's loader finds them in the library.
inline void* ZentrelExport(const std::string& name) {
    if (name == "initializePlugin") return reinterpret_cast<void*>(&initializePlugin);
    if (name == "uninitializePlugin") return reinterpret_cast<void*>(&uninitializePlugin);
    return nullptr;
}

// A fresh host with the plug-in loaded.
inline MStatus LoadZentrel() {
    MayaHost::Reset();
    return MayaHost::LoadPlugin("ZentrelImporter", ZentrelExport);
}
