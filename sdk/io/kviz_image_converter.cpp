#include "io/kviz_image_converter.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizImageConverter)

KVizImageConverter::KVizImageConverter(KVizSdkManager* manager, const char* name)
    : KVizObject(manager, name) {}
