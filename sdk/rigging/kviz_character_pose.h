#pragma once
// Character poses. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// A stored pose of a character.
class KVizCharacterPose : public KVizObject {
    TREVANE_VIZ_CLASS(KVizCharacterPose, KVizObject, 9);
};
