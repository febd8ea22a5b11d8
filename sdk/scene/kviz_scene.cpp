#include "scene/kviz_scene.h"

TREVANE_VIZ_CLASS_IMPLEMENT(KVizScene)

KVizScene::KVizScene(KVizSdkManagerBase* manager, const char* name) : KVizObject(manager, name) {
    KVizInstallSceneConversions(
        [](KVizScene* scene) -> KVizObject* { return scene; },
        [](KVizObject* object) -> KVizScene* { return static_cast<KVizScene*>(object); });
}

bool KVizScene::OwnsSource(const KVizObject* /*source*/, bool /*recursive*/) const {
    return true;
}
