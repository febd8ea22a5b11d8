#include "scene/kviz_light.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLight)
