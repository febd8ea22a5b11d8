#pragma once
// Character poses. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "core/kviz_object.h"

// A stored pose of a character.
class KVizCharacterPose : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizCharacterPose);

protected:
    KVizCharacterPose(KVizSdkManager* manager, const char* name);
};
