#pragma once
// NURBS. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_geometry.h"

// A NURBS surface of the older kind.
class KVizNurb : public KVizGeometry {
    TREVANE_VIZ_CLASS(KVizNurb, KVizGeometry, 14);
};
