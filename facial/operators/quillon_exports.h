/*
 * Declares the plug-in's callbacks with C linkage, which keeps their names unmangled so that the
 * host can find them. Each list is expanded once, so adding a stem declares all its callbacks.
 */
#pragma once

#include "platform/halvex/halvex_host.h"

// Every callback the host finds by name in the Quillon library.
#define QUILLON_COMMANDS(X) X(zt_ApplyQuillonOp) X(zt_AddSamplerDataCache)
#define QUILLON_OPERATORS(X) X(ztr_QuillonOp) X(ZT_SamplerOp) X(ZT_ShapesOp) X(SimpleMultiOp)

extern "C" {
Halvex::CStatus HalvexLoadPlugin(Halvex::PluginRegistrar& registrar);
Halvex::CStatus HalvexUnloadPlugin(Halvex::PluginRegistrar& registrar);
// For the stem zt_ApplyQuillonOp this declares zt_ApplyQuillonOp_Init and
// zt_ApplyQuillonOp_Execute.
#define QUILLON_DECLARE_COMMAND(stem)                   \
    Halvex::CStatus stem##_Init(Halvex::CRef& context); \
    Halvex::CStatus stem##_Execute(Halvex::CRef& context);
QUILLON_COMMANDS(QUILLON_DECLARE_COMMAND)
#undef QUILLON_DECLARE_COMMAND
#define QUILLON_DECLARE_OPERATOR(stem)                    \
    Halvex::CStatus stem##_Init(Halvex::CRef& context);   \
    Halvex::CStatus stem##_Update(Halvex::CRef& context); \
    Halvex::CStatus stem##_Term(Halvex::CRef& context);
QUILLON_OPERATORS(QUILLON_DECLARE_OPERATOR)
#undef QUILLON_DECLARE_OPERATOR
}
