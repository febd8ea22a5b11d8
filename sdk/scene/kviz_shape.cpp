#include "scene/kviz_shape.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizShape)
