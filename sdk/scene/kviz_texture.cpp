#include "scene/kviz_texture.h"

#include "core/kload_time.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizTexture)

KVizTexture::KVizTexture(KVizSdkManager* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &KVizTextureTakeNodeErrorState()) {}
