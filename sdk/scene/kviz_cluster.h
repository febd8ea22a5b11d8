#pragma once
// Skin clusters. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_deformer.h"

// The part of a skin that binds control points to one link node.
class KVizCluster : public KVizSubDeformer {
    TREVANE_VIZ_CLASS(KVizCluster, KVizSubDeformer, 19);
};
