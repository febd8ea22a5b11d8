#include "scene/kviz_global_settings.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizGlobalSettings)
