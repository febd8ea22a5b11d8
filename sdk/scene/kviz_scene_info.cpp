#include "scene/kviz_scene_info.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSceneInfo)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizThumbnail)
