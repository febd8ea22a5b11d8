#include "scene/kviz_skeleton.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkeleton)

KVizSkeleton::KVizSkeleton(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}
