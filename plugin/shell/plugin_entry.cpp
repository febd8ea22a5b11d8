/*
 * Introduces the plug-in to the host and answers its load and unload calls. Loading hands over the
 * name, version and help file, then the menus, commands and option properties, under the names by
 * which the host later finds the exported callbacks. The callbacks run their work through
 * GuardCallback. Unloading logs a line and destroys the progress reporter.
 */
#include <cstdio>

#include "plugin/shell/callback_guard.h"
#include "plugin/shell/plugin_exports.h"
#include "plugin/shell/progress_reporter.h"

using namespace Halvex;

namespace {

const wchar_t* const kPluginName = L"VIZ-Halvex import/export Plug-in";
const char* const kVersionText = "2006.11.1";
const wchar_t* const kHelpFile = L"trevane.htm";
constexpr int kMenuAnchor = 1015;
constexpr int kSeparatorStyle = 3;
constexpr int kLogSeverity = 8;

// The stem must be spelled as in TREVANE_COMMAND_STEMS, since the host finds the _Init and
// _Execute callbacks by it. The script name is separate and differs from the stem in two rows, for
// example VIZImportSkeletonAsNulls and VIZImportSkeletonsAsNulls.
struct CommandName {
    const wchar_t* stem;
    const wchar_t* script;
};

// Registration order; the two file commands come with their menus.
constexpr CommandName kOptionCommands[] = {
    {L"VIZExportScaleFactor", L"VIZExportScaleFactor"},
    {L"VIZExportGeometries", L"VIZExportGeometries"},
    {L"VIZExportShapes", L"VIZExportShapes"},
    {L"VIZExportSkins", L"VIZExportSkins"},
    {L"VIZExportCameras", L"VIZExportCameras"},
    {L"VIZExportLights", L"VIZExportLights"},
    {L"VIZExportEmbedMedias", L"VIZExportEmbedMedias"},
    {L"VIZExportConvert2Tif", L"VIZExportConvert2Tif"},
    {L"VIZExportAnimation", L"VIZExportAnimation"},
    {L"VIZExportFrameRate", L"VIZExportFrameRate"},
    {L"VIZExportKeepHalvexEffectors", L"VIZExportKeepHalvexEffectors"},
    {L"VIZImportMode", L"VIZImportMode"},
    {L"VIZImportScaleFactor", L"VIZImportScaleFactor"},
    {L"VIZImportCameras", L"VIZImportCameras"},
    {L"VIZImportLights", L"VIZImportLights"},
    {L"VIZImportAnimation", L"VIZImportAnimation"},
    {L"VIZImportProtectExprDriven", L"VIZImportProtectExprDrivenFC"},
    {L"VIZImportSkeletonAsNulls", L"VIZImportSkeletonsAsNulls"},
    {L"VIZImportKeepHalvexEffectors", L"VIZImportKeepHalvexEffectors"},
    {L"VIZImportSetEnvelopes", L"VIZImportSetEnvelopes"},
    {L"VIZImportForceNormEnvelope", L"VIZImportForceNormEnvelope"},
    {L"VIZImportNamespaceReplacement", L"VIZImportNamespaceReplacement"},
};

}  // namespace

namespace {

CStatus Register(PluginRegistrar& registrar) {
    registrar.PutName(kPluginName);
    int major = 0;
    int minor = 0;
    // Takes the first two numbers only: "2006.11.1" gives 2006 and 11, and the rest is left
    // unread. A text without two numbers would register no version.
    if (std::sscanf(kVersionText, "%d.%d", &major, &minor) == 2) registrar.PutVersion(major, minor);
    registrar.PutHelp(kHelpFile);
    registrar.RegisterMenu(kMenuAnchor, L"VIZSeparator", false, false);
    registrar.RegisterCommand(L"VIZFileImport", L"VIZImport");
    registrar.RegisterMenu(kMenuAnchor, L"VIZFileImport", false, false);
    registrar.RegisterCommand(L"VIZFileExport", L"VIZExport");
    registrar.RegisterMenu(kMenuAnchor, L"VIZFileExport", false, false);
    for (const CommandName& command : kOptionCommands) registrar.RegisterCommand(command.stem, command.script);
    // These two names must equal kExportSetName and kImportSetName, with which OptionSets adds the
    // properties to a scene, and must match the _Define callbacks.
    registrar.RegisterProperty(L"ExportVIZOptions");
    registrar.RegisterProperty(L"ImportVIZOptions");
    return CStatus::OK;
}

}  // namespace

extern "C" CStatus HalvexLoadPlugin(PluginRegistrar& registrar) {
    return GuardCallback("HalvexLoadPlugin", [&] { return Register(registrar); });
}

extern "C" CStatus HalvexUnloadPlugin(PluginRegistrar& registrar) {
    return GuardCallback("HalvexUnloadPlugin", [&] {
        Application().LogMessage(registrar.GetName() + CString(L" has been unloaded."), kLogSeverity);
        // The reporter sits in a static slot and holds the host's progress bar. Destroying it here
        // releases the bar during the unload call instead of at the library's static destruction.
        ProgressReporter::DestroyInstance();
        return CStatus::OK;
    });
}

extern "C" CStatus VIZSeparator_Init(CRef& context) {
    return GuardCallback("VIZSeparator_Init", [&] {
        // The context's source is the menu registered as VIZSeparator; its single item is a blank
        // text in the separator style.
        Menu(Context(context).GetSource()).AddItem(L" ", kSeparatorStyle);
        return CStatus::OK;
    });
}
