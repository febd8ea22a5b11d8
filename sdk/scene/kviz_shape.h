#pragma once
// Shapes. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// The control points of one shape of a geometry.
class KVizShape : public KVizGeometryBase {
    TREVANE_VIZ_CLASS(KVizShape, KVizGeometryBase, 14);
};
