#include "scene/kviz_geometry.h"

#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_weighted_map.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizLayerContainer)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometryBase)

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGeometry)

bool KVizGeometry::OwnsSource(const KVizObject* source, bool /*recursive*/) const {
    return source->Is(KVizDeformer::ClassId) || source->Is(KVizGeometryWeightedMap::ClassId);
}
