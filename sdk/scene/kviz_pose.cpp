#include "scene/kviz_pose.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPose)

KVizPose::KVizPose(KVizSdkManager* manager, const char* name) : KVizObject(manager, name) {}
