#include "rigging/kviz_character_pose.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacterPose)

KVizCharacterPose::KVizCharacterPose(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
