#include "rigging/kviz_vertex_cache_deformer.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizVertexCacheDeformer)
