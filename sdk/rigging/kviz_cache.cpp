#include "rigging/kviz_cache.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCache)

KVizCache::KVizCache(KVizSdkManager* manager, const char* name) : KVizObject(manager, name) {}
