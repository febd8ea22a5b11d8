#include "scene/kviz_light.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLight)

KVizLight::KVizLight(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}
