#include "scene/kviz_null.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNull)

KVizNull::KVizNull(KVizSdkManager* manager, const char* name) : KVizNodeAttribute(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMarker)

KVizMarker::KVizMarker(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}
