#include "scene/kviz_optical_reference.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizOpticalReference)

KVizOpticalReference::KVizOpticalReference(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}
