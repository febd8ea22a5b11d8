#include "scene/kviz_skeleton.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizSkeleton)
