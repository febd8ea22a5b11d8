#include "scene/kviz_nurb.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizNurb)
