#include "scene/kviz_scene.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizScene)

KVizScene::KVizScene(KVizSdkManager* manager, const char* name) : KVizObject(manager, name) {}
