#include "scene/kviz_video.h"

#include "core/object/kload_time.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVideo)

KVizVideo::KVizVideo(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizVideoTakeNodeErrorState()) {}
