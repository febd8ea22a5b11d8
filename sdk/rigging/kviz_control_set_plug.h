#pragma once
// Control-set plugs. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The object that holds the control set of a character.
class KVizControlSetPlug : public KVizObject {
    TREVANE_VIZ_CLASS(KVizControlSetPlug, KVizObject, 12);
};
