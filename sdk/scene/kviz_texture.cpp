#include "scene/kviz_texture.h"

#include "core/object/kload_time.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTexture)

KVizTexture::KVizTexture(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizTextureTakeNodeErrorState()) {}
