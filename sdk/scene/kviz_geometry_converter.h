#pragma once
// The converter between geometry kinds (triangulation, NURBS to patch...). The classes carry their
// identity here; the rest of each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// Converts and triangulates geometries; owned by the manager like any object.
class KVizGeometryConverter : public KVizObject {
    TREVANE_VIZ_CLASS(KVizGeometryConverter, KVizObject, 0);
};
