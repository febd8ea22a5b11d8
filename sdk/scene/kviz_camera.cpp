#include "scene/kviz_camera.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCamera)
