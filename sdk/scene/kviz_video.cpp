#include "scene/kviz_video.h"

#include "core/kload_time.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVideo)

KVizVideo::KVizVideo(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizVideoTakeNodeErrorState()) {}
