#pragma once
// The scene: root node, objects, poses, takes and global settings. The classes carry their identity
// here; the rest of each belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// The root of a scene and the destination of every object in it.
class KVizScene : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizScene, 17);
    // A scene owns every object connected to it as a source.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

protected:
    KVizScene(KVizSdkManagerBase* manager, const char* name);
};
