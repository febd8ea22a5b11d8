#include "scene/kviz_null.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNull)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMarker)
