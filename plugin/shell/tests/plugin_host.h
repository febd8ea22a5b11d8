/*
 * Gives the tests a host with the plug-in loaded from the test binary itself: PluginExport() hands
 * the loader the callbacks by name, and LoadFreshHost() passes it on after resetting the host.
 * RunCommand() and Args() then serve to execute commands by name.
 */
#pragma once

#include <map>
#include <string>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/plugin_exports.h"

// The plug-in's callbacks by name, as the host's loader finds them in the library.
inline void* PluginExport(const std::string& name) {
// One stem gives two table entries, its name with _Init and with _Execute.
#define TREVANE_COMMAND_ENTRY(stem)                                  \
    {#stem "_Init", reinterpret_cast<void*>(&stem##_Init)},          \
        {#stem "_Execute", reinterpret_cast<void*>(&stem##_Execute)},
    static const std::map<std::string, void*> exports = {
        {"HalvexLoadPlugin", reinterpret_cast<void*>(&HalvexLoadPlugin)},
        {"HalvexUnloadPlugin", reinterpret_cast<void*>(&HalvexUnloadPlugin)},
        {"VIZSeparator_Init", reinterpret_cast<void*>(&VIZSeparator_Init)},
        {"ExportVIZOptions_Define", reinterpret_cast<void*>(&ExportVIZOptions_Define)},
        {"ImportVIZOptions_Define", reinterpret_cast<void*>(&ImportVIZOptions_Define)},
        TREVANE_COMMAND_STEMS(TREVANE_COMMAND_ENTRY)};
#undef TREVANE_COMMAND_ENTRY
    const auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

// A fresh host with the plug-in loaded.
inline bool LoadFreshHost() {
    // Reset first, so that the scene and registrations of an earlier test are gone before the
    // plug-in registers again.
    Halvex::Host::Reset();
    return Halvex::Host::LoadPlugin(PluginExport);
}

inline Halvex::CValue RunCommand(const wchar_t* command, const Halvex::CValueArray& arguments,
                          Halvex::CStatus* status = nullptr) {
    Halvex::CValue out;
    const Halvex::CStatus result = Halvex::Application().ExecuteCommand(command, arguments, out);
    // Without a status pointer a failed command goes unnoticed.
    if (status) *status = result;
    return out;
}

inline Halvex::CValueArray Args(const Halvex::CValue& value) {
    Halvex::CValueArray array;
    array.Add(value);
    return array;
}
