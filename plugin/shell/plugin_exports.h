/*
 * Declares the C-linkage callbacks that the host looks up by name: loading and unloading, the
 * separator menu, the definitions of the two option sets, and a pair for each command. One list
 * macro names the command stems, and a declaring macro applied to it produces the prototypes.
 */
#pragma once

#include "platform/halvex/halvex_host.h"

// Every callback the host finds by name in the plug-in library.
#define TREVANE_COMMAND_STEMS(X)                                                                 \
    X(VIZFileImport) X(VIZFileExport) X(VIZExportScaleFactor) X(VIZExportGeometries)           \
    X(VIZExportShapes) X(VIZExportSkins) X(VIZExportCameras) X(VIZExportLights)                 \
    X(VIZExportEmbedMedias) X(VIZExportConvert2Tif) X(VIZExportAnimation) X(VIZExportFrameRate) \
    X(VIZExportKeepHalvexEffectors) X(VIZImportMode) X(VIZImportScaleFactor) X(VIZImportCameras) \
    X(VIZImportLights) X(VIZImportAnimation) X(VIZImportProtectExprDriven)                      \
    X(VIZImportSkeletonAsNulls) X(VIZImportKeepHalvexEffectors) X(VIZImportSetEnvelopes)        \
    X(VIZImportForceNormEnvelope) X(VIZImportNamespaceReplacement)

extern "C" {
Halvex::CStatus HalvexLoadPlugin(Halvex::PluginRegistrar& registrar);
Halvex::CStatus HalvexUnloadPlugin(Halvex::PluginRegistrar& registrar);
Halvex::CStatus VIZSeparator_Init(Halvex::CRef& context);
Halvex::CStatus ExportVIZOptions_Define(Halvex::CRef& context);
Halvex::CStatus ImportVIZOptions_Define(Halvex::CRef& context);
// For VIZImportMode this declares VIZImportMode_Init and VIZImportMode_Execute. A stem added to
// the list also needs its RegisterCommand call in plugin_entry.cpp, and both callbacks need a
// definition.
#define TREVANE_DECLARE_COMMAND(stem)                        \
    Halvex::CStatus stem##_Init(Halvex::CRef& context);      \
    Halvex::CStatus stem##_Execute(Halvex::CRef& context);
TREVANE_COMMAND_STEMS(TREVANE_DECLARE_COMMAND)
#undef TREVANE_DECLARE_COMMAND
}
