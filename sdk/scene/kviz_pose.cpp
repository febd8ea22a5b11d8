#include "scene/kviz_pose.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPose)

KVizPose::KVizPose(KVizSdkManagerBase* manager, const char* name) : KVizObject(manager, name) {}
