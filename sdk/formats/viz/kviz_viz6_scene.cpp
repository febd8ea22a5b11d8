/*
 * Gathers facts about a scene that several sections of a VIZ 6 file need, and writes blocks they
 * share. The queries return fresh lists or a measured time span; measuring switches the scene's
 * current take for a moment, so it needs a scene that may be changed. The writing half goes
 * through the Block guard and the field helpers, where a block ends with its C++ scope, so the
 * braces here decide how the file nests.
 */
#include "formats/viz/kviz_viz6_scene.h"

#include <cstdint>
#include <limits>

#include "core/support/kitem_array.h"
#include "file/kviz.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace viz6 {

// The filled array holds heap strings that this function has to delete; each is copied into the
// result first.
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

// A null object, or one that is no geometry, fails the first cast and gives false. The casts also
// match derived classes, so a type derived from a mesh, patch or NURB is not separate either.
bool IsSeparateGeometry(const KVizObject* object) {
    return dynamic_cast<const KVizGeometry*>(object) && !dynamic_cast<const KVizMesh*>(object) &&
           !dynamic_cast<const KVizPatch*>(object) && !dynamic_cast<const KVizNurb*>(object);
}

void TakeSpan(KVizScene& scene, const char* take, KTime& start, KTime& stop) {
    // The take is made current only to measure it: the caller's current take comes back, so the
    // summary names the same current take as the takes section, and a second write gives the
    // same file.
    const KString current(scene.GetCurrentTakeName());
    scene.SetCurrentTakeName(take);
    // The interval starts out reversed on purpose: if neither call below touches it, start is
    // still greater than stop, and the fallback sets 0 to 1 second. A span whose start equals its
    // stop is kept.
    start = KTime(std::numeric_limits<std::int64_t>::max());
    stop = KTime(std::numeric_limits<std::int64_t>::min() + 1);
    if (KVizNode* switcher = scene.GetCameraSwitcherNode()) {
        switcher->GetAnimationInterval(start, stop);
    }
    if (KVizNode* root = scene.GetRootNode()) root->GetAnimationInterval(start, stop);
    if (start.Get() > stop.Get()) {
        start = KTime(0);
        stop.SetTime(0, 0, 1);
    }
    scene.SetCurrentTakeName(current.Buffer());
}

void WriteThumbnail(KViz& viz, const KVizThumbnail* thumbnail) {
    if (!thumbnail || thumbnail->GetSize() == 0) return;
    Block block(viz, "Thumbnail");
    Int(viz, "Version", 100);
    Int(viz, "Format", thumbnail->GetDataFormat());
    Int(viz, "Size", thumbnail->GetSize());
    Int(viz, "ImageEncoding", 0);
    // The element count is the size in bytes, not the GetSize value written as "Size"; each
    // unsigned byte becomes one int from 0 to 255.
    IntArray(viz, "ImageData", thumbnail->GetThumbnailImage(), thumbnail->GetSizeInBytes(),
             [](unsigned char byte) { return static_cast<int>(byte); });
}

KString Dashes(int count) {
    return KString('-', count);
}

void WriteLightSettings(KViz& viz, KVizScene& scene) {
    KVizSceneLightSettings& light = scene.GetGlobalLightSettings();
    {
        // A Block closes only in its destructor, so without the inner braces "FogOptions" would
        // open inside this block.
        Block ambient(viz, "AmbientRenderSettings");
        Int(viz, "Version", 101);
        const KVizColorRGBA color = light.GetAmbientColor();
        Doubles(viz, "AmbientLightColor",
                      {color.Get(0), color.Get(1), color.Get(2), color.Get(3)});
    }
    {
        Block fog(viz, "FogOptions");
        Int(viz, "FlogEnable", light.GetFogEnable() ? 1 : 0);
        Int(viz, "FogMode", light.GetFogMode());
        Double(viz, "FogDensity", light.GetFogDensity());
        Double(viz, "FogStart", light.GetFogStart());
        Double(viz, "FogEnd", light.GetFogEnd());
        const KVizColorRGBA color = light.GetFogColor();
        // The fourth value is a constant 1.0, whereas the ambient colour writes its own.
        Doubles(viz, "FogColor", {color.Get(0), color.Get(1), color.Get(2), 1.0});
    }
    const int planes = light.GetShadowPlaneCount();
    // Without planes the function ends here, so "UseShadow" and "ShadowIntensity" are left out
    // together with the block.
    if (planes == 0) return;
    Block shadows(viz, "ShadowPlanes");
    viz.WriteComment("Shadow Planes Section ");
    viz.WriteComment(Dashes(52).Buffer());
    Int(viz, "Version", 108);
    Int(viz, "Count", planes);
    for (int i = 0; i < planes; ++i) {
        const KVizShadowPlane* plane = light.GetShadowPlane(i);
        if (!plane) continue;
        // One field of mixed kinds: three doubles of origin, three of normal, then 1 or 0 as an
        // int. The helpers take one kind per field, hence the direct calls.
        viz.FieldWriteBegin("Plane");
        for (int k = 0; k < 3; ++k) viz.FieldWriteDouble(plane->mOrigin[k]);
        for (int k = 0; k < 3; ++k) viz.FieldWriteDouble(plane->mNormal[k]);
        viz.FieldWriteInt(plane->mEnable ? 1 : 0);
        viz.FieldWriteEnd();
    }
    Int(viz, "UseShadow", light.GetShadowEnable() ? 1 : 0);
    Double(viz, "ShadowIntensity", light.GetShadowIntensity());
}

}  // namespace viz6
