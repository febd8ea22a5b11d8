#include "scene/kviz_optical_reference.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizOpticalReference)
