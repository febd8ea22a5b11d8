#pragma once
// Trimmed NURBS surfaces and their boundaries. The classes carry their identity here; the rest of
// each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// A NURBS surface trimmed by boundaries.
class KVizTrimNurbsSurface : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizTrimNurbsSurface, KVizGeometry, 14);
};

// A closed boundary of NURBS curves.
class KVizBoundary : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizBoundary, KVizGeometry, 14);
};
