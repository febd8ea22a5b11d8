#pragma once
// The vertex-cache deformer. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_deformer.h"

// Deforms a geometry by a vertex cache.
class KVizVertexCacheDeformer : public KVizDeformer {
    TREVANE_VIZ_CLASS(KVizVertexCacheDeformer, KVizDeformer, 18);
};
