#pragma once
// Scene information and its thumbnail. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The document information of a scene (title, author, thumbnail...).
class KVizSceneInfo : public KVizObject {
    TREVANE_VIZ_CLASS(KVizSceneInfo, KVizObject, 0);
};

// A small picture of a scene.
class KVizThumbnail : public KVizObject {
    TREVANE_VIZ_CLASS(KVizThumbnail, KVizObject, 0);
};
