#include "rigging/kviz_character_pose.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacterPose)
