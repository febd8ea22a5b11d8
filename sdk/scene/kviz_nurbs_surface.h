#pragma once
// NURBS surfaces and curves. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// A NURBS surface.
class KVizNurbsSurface : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizNurbsSurface, KVizGeometry, 14);
};

// A NURBS curve.
class KVizNurbsCurve : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizNurbsCurve, KVizGeometry, 14);
};
