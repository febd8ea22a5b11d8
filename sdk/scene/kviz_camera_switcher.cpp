#include "scene/kviz_camera_switcher.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCameraSwitcher)
