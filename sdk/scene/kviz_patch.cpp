#include "scene/kviz_patch.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPatch)
