#include "formats/viz/kviz_viz6_scene.h"

#include "core/support/kitem_array.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace viz6 {

std::vector<KString> TakeNames(KVizScene& scene) {
    KArrayTemplate<KString*> names;
    scene.FillTakeNameArray(names);
    std::vector<KString> result;
    result.reserve(static_cast<std::size_t>(names.GetCount()));
    for (int i = 0; i < names.GetCount(); ++i) {
        result.push_back(*names[i]);
        delete names[i];
    }
    return result;
}

std::vector<KVizNode*> ProducerNodes(KVizScene& scene) {
    std::vector<KVizNode*> nodes;
    const KVizSceneCameraSettings& settings = scene.GetGlobalCameraSettings();
    for (int which = 0; which < KVizSceneCameraSettings::eProducerCount; ++which) {
        KVizNode* node =
            settings.GetProducerNode(static_cast<KVizSceneCameraSettings::EProducer>(which));
        if (node) nodes.push_back(node);
    }
    return nodes;
}

bool IsSeparateGeometry(const KVizObject* object) {
    return dynamic_cast<const KVizGeometry*>(object) && !dynamic_cast<const KVizMesh*>(object) &&
           !dynamic_cast<const KVizPatch*>(object) && !dynamic_cast<const KVizNurb*>(object);
}

KString Dashes(int count) {
    return KString('-', count);
}

}  // namespace viz6
