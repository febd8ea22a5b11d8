#pragma once
// The image converter. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// Converts the images that textures and clips use.
class KVizImageConverter : public KVizObject {
    TREVANE_VIZ_CLASS(KVizImageConverter, KVizObject, 0);
};
