/*
 * Introduces the plug-in to the host on loading and logs a line on unloading. Loading registers
 * one operator and two commands; the registered names are the stems of the exported callbacks, so
 * a name changed here has to change in the export lists too.
 */
#include "facial/operators/quillon_exports.h"
#include "facial/operators/quillon_callback_guard.h"

using namespace Halvex;

namespace {

constexpr int kUnloadSeverity = 16;

}  // namespace

extern "C" CStatus HalvexLoadPlugin(PluginRegistrar& registrar) {
    return quillon::GuardCallback("HalvexLoadPlugin", [&]() -> CStatus {
        registrar.PutAuthor(L"Morvath");
        registrar.PutName(L"ZT_Quillon");
        registrar.PutEmail(CString());
        registrar.PutURL(CString());
        registrar.PutVersion(1, 0);
        registrar.RegisterOperator(L"ztr_QuillonOp");
        registrar.RegisterCommand(L"zt_ApplyQuillonOp", L"zt_ApplyQuillonOp");
        registrar.RegisterCommand(L"zt_AddSamplerDataCache", L"zt_AddSamplerDataCache");
        return CStatus::OK;
    });
}

extern "C" CStatus HalvexUnloadPlugin(PluginRegistrar& registrar) {
    return quillon::GuardCallback("HalvexUnloadPlugin", [&]() -> CStatus {
        Application().LogMessage(registrar.GetName() + CString(L" has been unloaded."), kUnloadSeverity);
        return CStatus::OK;
    });
}
