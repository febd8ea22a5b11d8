#pragma once
// Scene-wide settings. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The axis system, units and other settings of a scene.
class KVizGlobalSettings : public KVizObject {
    TREVANE_VIZ_CLASS(KVizGlobalSettings, KVizObject, 20);
};
