#include "scene/kviz_patch.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPatch)

KVizPatch::KVizPatch(KVizSdkManager* manager, const char* name) : KVizGeometry(manager, name) {}
