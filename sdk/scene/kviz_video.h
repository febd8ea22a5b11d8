#pragma once
// Video clips. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"

// A media file (image or movie) that textures use; every clip reports its take-node errors into one
// shared error state.
class KVizVideo : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizVideo, 5);

protected:
    KVizVideo(KVizSdkManagerBase* manager, const char* name);
};
