#pragma once
// The layer container and the geometry bases. The classes carry their identity here; the rest of
// each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

// A node attribute that holds layers of layer elements.
class KVizLayerContainer : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS(KVizLayerContainer, KVizNodeAttribute, 14);
};

// A layer container with control points.
class KVizGeometryBase : public KVizLayerContainer {
    TREVANE_VIZ_CLASS(KVizGeometryBase, KVizLayerContainer, 14);
};

// The base of the geometries that carry shapes and deformers.
class KVizGeometry : public KVizGeometryBase {
    TREVANE_VIZ_CLASS(KVizGeometry, KVizGeometryBase, 14);
    // A geometry owns its deformers and weighted maps.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;
};
