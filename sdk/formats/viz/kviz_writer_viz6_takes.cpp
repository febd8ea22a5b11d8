// The takes with the animation channels of every object, and the version 5 settings blocks.
#include <cstdint>
#include <limits>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_viz6_scene.h"
#include "formats/viz/kviz_viz_write_frame.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "rigging/kviz_constraint.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

// Writes the takes section, then, through separate methods, the light, time and renderer settings
// taken from the scene. The take names are gathered once into a member list, and each one chosen
// for writing gets a block in which models, generic nodes, textures, materials and constraints
// follow in turn. Models come from the writer's node list, which must be filled before this runs.
// Each object is switched to the take by name before its channels are stored, and it is left on
// that take afterwards.
void KVizWriterViz6::WriteTakes(KVizScene& scene) {
    Comments({"Takes and animation section", viz6::Dashes(52).Buffer(), ""});
    viz6::Block takes(Viz(), "Takes");
    viz6::String(Viz(), "Current", scene.GetCurrentTakeName());
    mTakeNames = viz6::TakeNames(scene);
    mTakeNamesListed = true;
    for (const KString& name : mTakeNames) {
        // The default take stays in the member list but gets no block of its own.
        if (name == "Default") continue;
        const KVizTakeRecord* record = scene.GetTakeInfo(name);
        if (!record) {
            // A name without a record gets a new one in the scene itself, because WriteTake looks
            // the record up again and writes nothing without it. The selection flag is tested only
            // on records that were already there.
            KVizTakeRecord fresh;
            fresh.mName = name;
            scene.SetTakeInfo(fresh);
        } else if (!record->mSelect) {
            continue;
        }
        WriteTake(scene, name);
    }
}

void KVizWriterViz6::WriteTake(KVizScene& scene, const KString& name) {
    KViz& viz = Viz();
    KVizTakeRecord* record = scene.GetTakeInfo(name);
    if (!record) return;
    ResetProgress((KString("Storing take ") + name).Buffer(),
                  RootDescendants(scene) + scene.GetTextureCount() + scene.GetMaterialCount());
    viz6::Block take(viz, "Take", {name.Buffer()});
    viz6::WriteTakeHead(viz, scene, name, *record);

    const KString dashes = viz6::Dashes(52);
    Comments({"", "Models animation", dashes.Buffer()});
    // The camera switcher is written apart from the node list but under the same block name. A
    // null one is harmless, since the cast in WriteTakeNode then gives null and nothing is
    // written.
    WriteTakeNode(scene.GetCameraSwitcherNode(), name.Buffer(), "Model");
    for (std::size_t i = 0; i < mNodes.size(); ++i) {
        StepProgress();
        // Each node's take is looked up by name: its list and take nodes asked for ahead.
        if (i + 2 < mNodes.size() && mNodes[i + 2]) mNodes[i + 2]->FetchTakeList();
        // The list is asked for two nodes ahead and the take nodes one ahead: for node 5 that
        // happens at steps 3 and 4. Adding to the index, rather than subtracting from the size,
        // keeps the bound right for lists shorter than two.
        if (i + 1 < mNodes.size() && mNodes[i + 1]) mNodes[i + 1]->FetchTakeNodes();
        WriteTakeNode(mNodes[i], name.Buffer(), "Model");
    }
    Comments({"", "Generic nodes animation", dashes.Buffer()});
    for (int i = 0; i < scene.GetGenericNodeCount(); ++i) {
        WriteTakeNode(scene.GetObjectListItem(KVizScene::eGenericNodes, i), name.Buffer(),
                      "GenericNode");
    }
    Comments({"", "Textures animation", dashes.Buffer()});
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        StepProgress();
        WriteTakeNode(scene.GetTexture(i), name.Buffer(), "Texture");
    }
    Comments({"", "Materials animation", dashes.Buffer(), ""});
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        StepProgress();
        WriteTakeNode(scene.GetMaterial(i), name.Buffer(), "Material");
    }
    Comments({"", "Constraints animation", dashes.Buffer()});
    for (int i = 0; i < scene.GetSrcObjectCount(KVizConstraint::ClassId); ++i) {
        StepProgress();
        WriteTakeNode(scene.GetSrcObject(KVizConstraint::ClassId, i), name.Buffer(), "Constraint");
    }
}

void KVizWriterViz6::WriteTakeNode(KVizObject* object, const char* take, const char* blockName) {
    auto* container = dynamic_cast<KVizTakeNodeContainer*>(object);
    // A null object, one that holds no takes and one that cannot be switched to this take all end
    // here, before a block is opened. The switch must come first, as the index and the take node
    // read below are those of the current take.
    if (!container || !container->SetCurrentTakeNode(take)) return;
    KViz& viz = Viz();
    // Opened before the remaining checks, so an object on its default take, or without channels,
    // still gets a block holding its version.
    viz6::Block block(viz, blockName, {object->GetNameWithPrefix().Buffer()});
    viz6::Double(viz, "Version", 1.1);
    // The default take is told by its place: asking for it would build a take still to be built.
    if (container->GetCurrentTakeNodeIndex() == 0) return;
    KVizTakeNode* current = container->GetCurrentTakeNode();
    if (!current) return;
    KFCurveNode* channels = current->GetKFCurveNode();
    for (int i = 0; channels && i < channels->GetCount(); ++i) {
        channels->Get(i)->StoreChannel(&viz, false, true, true, "Channel", true, false);
    }
}

// ---- version 5 settings ------------------------------------------------------------------------

void KVizWriterViz6::WriteLightSettings(KVizScene& scene) {
    // The qualifier is needed: inside this method the bare name would find the member itself,
    // which takes only the scene.
    viz6::WriteLightSettings(Viz(), scene);
}

void KVizWriterViz6::WriteTimeSettings(KVizScene& scene) {
    KViz& viz = Viz();
    const KVizSceneTimeSettings& time = scene.GetGlobalTimeSettings();
    viz6::Block settings(viz, "Settings");
    const char* mode = KTime::GetTimeModeName(time.GetTimeMode());
    // A time mode without a name gives an empty string, so the field is still written.
    viz6::String(viz, "FrameRate", mode ? mode : "");
    viz6::Int(viz, "TimeFormat", time.GetTimeProtocol());
    viz6::Int(viz, "SnapOnFrames", time.GetSnapOnFrameMode());
    viz6::Int(viz, "ReferenceTimeIndex", time.GetCurrentTimeMarker());
    KVizTimeSpan span;
    // The call fills the span in place, so it has to come before the two fields that read it.
    // Start and stop are written as 64-bit values, unlike the plain integers above.
    time.GetTimelineTimeSpan(span);
    viz6::Int64(viz, "TimeLineStartTime", span.mStart.Get());
    viz6::Int64(viz, "TimeLineStopTime", span.mStop.Get());
}

void KVizWriterViz6::WriteRendererSetting(KVizScene& scene) {
    KViz& viz = Viz();
    const KVizSceneCameraSettings& camera = scene.GetGlobalCameraSettings();
    viz6::Block renderer(viz, "RendererSetting");
    viz6::String(viz, "DefaultCamera", camera.GetDefaultCamera());
    viz6::Int(viz, "DefaultViewingMode", camera.GetDefaultViewingMode());
}
