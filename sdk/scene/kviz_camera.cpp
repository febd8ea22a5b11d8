#include "scene/kviz_camera.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCamera)

KVizCamera::KVizCamera(KVizSdkManager* manager, const char* name)
    : KVizNodeAttribute(manager, name) {}
