#pragma once
// Weighted maps between the control points of two geometries. The classes carry their identity
// here; the rest of each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// A weighted map between the points of a source and a destination geometry.
class KVizGeometryWeightedMap : public KVizObject {
    TREVANE_VIZ_CLASS(KVizGeometryWeightedMap, KVizObject, 16);
};
