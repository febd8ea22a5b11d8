#pragma once
// Vertex caches. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// A file of cached vertex positions.
class KVizCache : public KVizObject {
    TREVANE_VIZ_CLASS(KVizCache, KVizObject, 21);
};
