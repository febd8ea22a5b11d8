#pragma once
// Textures. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// A texture: file, mapping and UV transform; every texture reports its take-node errors into one
// shared error state.
class KVizTexture : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizTexture, 2);

protected:
    KVizTexture(KVizSdkManagerBase* manager, const char* name);
};
