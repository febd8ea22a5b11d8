#include "scene/kviz_scene_info.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSceneInfo)

KVizSceneInfo::KVizSceneInfo(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizThumbnail)

KVizThumbnail::KVizThumbnail(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
