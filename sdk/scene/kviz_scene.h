#pragma once
// The scene: root node, objects, poses, takes and global settings. The classes carry their identity
// here; the rest of each belongs to its own part of the SDK.

#include "core/kviz_class_declare.h"
#include "core/kviz_object.h"

// The root of a scene and the destination of every object in it.
class KVizScene : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizScene);

protected:
    KVizScene(KVizSdkManager* manager, const char* name);
};
