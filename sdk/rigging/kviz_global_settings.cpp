/*
 * Supplies the implementation half of the class macro for KVizGlobalSettings and a constructor
 * that only forwards to KVizObject.
 */
#include "rigging/kviz_global_settings.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGlobalSettings)

KVizGlobalSettings::KVizGlobalSettings(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
