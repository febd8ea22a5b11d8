// The takes: every selected take with the animation of the camera switcher, every node, every
// texture and every material as channel blocks.
#include <memory>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_node_order.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_writer_viz.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

// Writes the takes one after another, making each the current take of every object it touches, and
// puts the objects back on their former takes at the end. WriteTake goes through the camera
// switcher, the models, the textures and the materials, and hands each object to WriteTakeNode,
// which notes its former take, switches it and stores its channels. The restoring must wait until
// the last take is written, since each take switches the objects again.
void KVizWriterViz::WriteTakes(KVizScene& scene) {
    Comments({"Takes and animation section", viz6::Dashes(52).Buffer(), ""});
    {
        viz6::Block takes(Viz(), "Takes");
        viz6::String(Viz(), "Current", scene.GetCurrentTakeName());
        for (const KString& name : viz6::TakeNames(scene)) {
            if (name == "Default") continue;
            const KVizTakeRecord* record = scene.GetTakeInfo(name);
            if (!record) {
                // A listed name without a record gets one here, because WriteTake looks the record
                // up again and returns without writing if there is none. Such a take is written
                // without regard to selection.
                KVizTakeRecord fresh;
                fresh.mName = name;
                scene.SetTakeInfo(fresh);
            } else if (!record->mSelect) {
                continue;
            }
            WriteTake(scene, name);
        }
    }
    // Each object's current take node as the takes found it.
    for (const auto& [container, index] : mFormerCurrentTakes) {
        // A negative index means the object had no current take node, so there is nothing to go
        // back to.
        if (index >= 0) container->SetCurrentTakeNode(index);
    }
    mFormerCurrentTakes.clear();
}

void KVizWriterViz::WriteTake(KVizScene& scene, const KString& name) {
    KViz& viz = Viz();
    KVizTakeRecord* record = scene.GetTakeInfo(name);
    if (!record) return;
    KVizNode* root = scene.GetRootNode();
    // The total covers nodes, textures and materials: 10 nodes below the root, 3 textures and 2
    // materials give 15. The camera switcher isn't counted and makes no step.
    ResetProgress((KString("Storing take ") + name).Buffer(),
                  (root ? root->GetChildCount(true) : 0) + scene.GetTextureCount() +
                      scene.GetMaterialCount());
    viz6::Block take(viz, "Take", {name.Buffer()});
    viz6::WriteTakeHead(viz, scene, name, *record);

    const KString dashes = viz6::Dashes(52);
    Comments({"Models animation", dashes.Buffer(), ""});
    if (KVizNode* switcher = scene.GetCameraSwitcherNode()) {
        WriteTakeNode(switcher, name.Buffer(), "Model", false);
    }
    if (root) WriteModelTakeNodes(root, name.Buffer());
    Comments({"Textures animation", dashes.Buffer(), ""});
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        StepProgress();
        WriteTakeNode(scene.GetTexture(i), name.Buffer(), "Texture", false);
    }
    Comments({"Materials animation", dashes.Buffer(), ""});
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        StepProgress();
        // Only materials ask for the shininess scaling.
        WriteTakeNode(scene.GetMaterial(i), name.Buffer(), "Material", true);
    }
}

void KVizWriterViz::WriteModelTakeNodes(KVizNode* root, const char* take) {
    StepProgress();
    KVizVisitDescendantsPreorder(root, [this, take](KVizNode* node) {
        WriteTakeNode(node, take, "Model", false);
        StepProgress();
    });
}

void KVizWriterViz::WriteTakeNode(KVizObject* object, const char* take, const char* blockName,
                                  bool scaleShininess) {
    // The cast gives null for a null object as well as for one that holds no takes, so both are
    // passed over.
    auto* container = dynamic_cast<KVizTakeNodeContainer*>(object);
    if (!container) return;
    // Has to come before the switch below, which changes the index. For later takes the entry
    // already exists and emplace leaves it alone, so the very first index survives.
    mFormerCurrentTakes.emplace(container, container->GetCurrentTakeNodeIndex());
    if (!container->SetCurrentTakeNode(take)) return;
    KViz& viz = Viz();
    viz6::Block block(viz, blockName, {object->GetNameWithPrefix().Buffer()});
    viz6::Double(viz, "Version", 1.1);
    // The default take is told by its place: asking for it would build a take still to be built.
    if (container->GetCurrentTakeNodeIndex() == 0) return;
    KVizTakeNode* current = container->GetCurrentTakeNode();
    if (!current) return;
    // Files keep shininess in hundredths. The curve is scaled for the write only and then given
    // its exact former keys, so that writing never drifts the scene's values.
    KFCurve* shininess = scaleShininess ? current->GetShininessCurve() : nullptr;
    std::unique_ptr<KFCurve> former(shininess ? shininess->Copy() : nullptr);
    // Scaled only when a copy exists to restore from; a value of 0.2 is stored as 20.
    if (former) shininess->ScaleValues(false, 100.0f);
    KFCurveNode* channels = current->GetKFCurveNode();
    for (int i = 0; channels && i < channels->GetCount(); ++i) {
        channels->Get(i)->StoreChannel(mFile.get(), false, true, true, "Channel", true,
                                       mFile->IsOldFormat());
    }
    if (former) shininess->CopyFrom(*former);
}
