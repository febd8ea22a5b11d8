#include "rigging/kviz_vertex_cache_deformer.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVertexCacheDeformer)

KVizVertexCacheDeformer::KVizVertexCacheDeformer(KVizSdkManager* manager, const char* name)
    : KVizDeformer(manager, name) {}
