#include "rigging/kviz_control_set_plug.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizControlSetPlug)
