#include "rigging/kviz_cache.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCache)
