#include "io/kviz_image_converter.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizImageConverter)
