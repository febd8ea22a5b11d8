#include "scene/kviz_nurb.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurb)

KVizNurb::KVizNurb(KVizSdkManager* manager, const char* name) : KVizGeometry(manager, name) {}
