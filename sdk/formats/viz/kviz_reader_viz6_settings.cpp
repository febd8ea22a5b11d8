// The scene-wide settings of the "Version5" block: ambient light, fog and shadow planes; time mode,
// protocol, snapping, timeline and markers; the default camera and viewing mode.
#include "core/object/kviz_object.h"
#include "file/kviz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

// Enters the sub-block of the named field when there is one; leaves it and ends the field when
// the guard goes.
class SettingsBlock {
public:
    SettingsBlock(KViz& viz, const char* name) : mViz(viz) {
        mBegun = mViz.FieldReadBegin(name);
        mEntered = mBegun && mViz.FieldReadBlockBegin();
    }
    ~SettingsBlock() {
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    SettingsBlock(const SettingsBlock&) = delete;
    SettingsBlock& operator=(const SettingsBlock&) = delete;
    bool Found() const { return mBegun; }
    bool Entered() const { return mEntered; }

private:
    KViz& mViz;
    bool mBegun = false;
    bool mEntered = false;
};

// The four components of a colour field; a missing field, or missing values, keep the fallback's.
KVizColorRGBA ReadColor(KViz& viz, const char* name, const KVizColorRGBA& fallback) {
    const double defaults[4] = {fallback.Get(0), fallback.Get(1), fallback.Get(2),
                                fallback.Get(3)};
    double values[4] = {defaults[0], defaults[1], defaults[2], defaults[3]};
    if (viz.FieldReadBegin(name)) {
        const int count = viz.FieldReadGetValueCount();
        for (int i = 0; i < 4 && i < count; ++i) values[i] = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    return KVizColorRGBA(values[0], values[1], values[2], values[3]);
}

}  // namespace

// ---- light --------------------------------------------------------------------------------------

void KVizReaderViz6::ReadGlobalLightSettings(KVizScene& scene) {
    scene.GetGlobalLightSettings().RestoreDefaultSettings();
    ReadAmbientRenderSettings(scene);
    ReadFogOptions(scene);
    ReadShadowPlanes(scene);
}

void KVizReaderViz6::ReadAmbientRenderSettings(KVizScene& scene) {
    KVizSceneLightSettings& light = scene.GetGlobalLightSettings();
    SettingsBlock block(Viz(), "AmbientRenderSettings");
    if (!block.Found()) return;
    // Without a colour in the block the default colour is kept.
    KVizColorRGBA color = light.GetAmbientColor();
    if (block.Entered()) color = ReadColor(Viz(), "AmbientLightColor", color);
    light.SetAmbientColor(color);
}

void KVizReaderViz6::ReadFogOptions(KVizScene& scene) {
    KViz& viz = Viz();
    KVizSceneLightSettings& light = scene.GetGlobalLightSettings();
    SettingsBlock block(viz, "FogOptions");
    if (!block.Entered()) return;
    light.SetFogEnable(viz.FieldReadNamedInt("FlogEnable", 0) != 0);
    light.SetFogMode(viz.FieldReadNamedInt("FogMode", 0));
    light.SetFogDensity(viz.FieldReadNamedDouble("FogDensity", 0.0));
    // The start is held against the end still in place, then the end raised to the start.
    light.SetFogStart(viz.FieldReadNamedDouble("FogStart", 0.0));
    light.SetFogEnd(viz.FieldReadNamedDouble("FogEnd", 0.0));
    light.SetFogColor(ReadColor(viz, "FogColor", light.GetFogColor()));
}

void KVizReaderViz6::ReadShadowPlanes(KVizScene& scene) {
    KViz& viz = Viz();
    KVizSceneLightSettings& light = scene.GetGlobalLightSettings();
    light.RemoveAllShadowPlanes();
    SettingsBlock block(viz, "ShadowPlanes");
    if (!block.Entered()) return;
    const int count = viz.FieldReadNamedInt("Count", 0);
    if (count <= 0) return;
    // The count is the file's word: only the planes actually there are read.
    const int present = viz.FieldReadGetCountOf("Plane");
    for (int i = 0; i < count && i < present; ++i) {
        if (!viz.FieldReadBegin("Plane")) break;
        KVizShadowPlane plane;
        for (int k = 0; k < 3; ++k) plane.mOrigin[k] = viz.FieldReadDouble();
        for (int k = 0; k < 3; ++k) plane.mNormal[k] = viz.FieldReadDouble();
        plane.mEnable = viz.FieldReadInt() != 0;
        viz.FieldReadEnd();
        light.AddShadowPlane(plane);
    }
    light.SetShadowEnable(viz.FieldReadNamedInt("UseShadow", 0) != 0);
    light.SetShadowIntensity(viz.FieldReadNamedDouble("ShadowIntensity", 0.0));
}

// ---- time ---------------------------------------------------------------------------------------

void KVizReaderViz6::ReadSettings(KVizScene& scene) {
    KViz& viz = Viz();
    KVizSceneTimeSettings& time = scene.GetGlobalTimeSettings();
    time.RestoreDefaultSettings();
    SettingsBlock block(viz, "Settings");
    if (!block.Entered()) return;
    // Files older than version 6 carry no timeline span: the scene keeps the one it had.
    ReadTimeSettingsFields(viz, time, !IsViz5Reader());
}

void ReadTimeSettingsFields(KViz& viz, KVizSceneTimeSettings& time, bool timeline) {
    const KString frameRate(viz.FieldReadNamedString("FrameRate", "0.0"));
    if (frameRate == "0.0") {
        time.SetTimeMode(
            KTime::ConvertFrameRateCodeToMode(viz.FieldReadNamedInt("TimeMode", time.GetTimeMode())));
    } else {
        time.SetTimeMode(KTime::ConvertTimeModeNameToMode(frameRate.Buffer()));
    }
    time.SetTimeProtocol(viz.FieldReadNamedInt("TimeFormat", time.GetTimeProtocol()));
    time.SetSnapOnFrameMode(viz.FieldReadNamedInt("SnapOnFrames", time.GetSnapOnFrameMode()));
    if (timeline) {
        KVizTimeSpan span;
        span.mStart = KTime(viz.FieldReadNamedInt64("TimeLineStartTime", 0));
        span.mStop = KTime(viz.FieldReadNamedInt64("TimeLineStopTime", KTime::kTicksPerSecond));
        time.SetTimelineTimeSpan(span);
    }
    const int markers = viz.FieldReadGetCountOf("TimeMarker");
    for (int i = 0; i < markers; ++i) {
        if (!viz.FieldReadBegin("TimeMarker")) break;
        KVizTimeMarker marker;
        marker.mName = KVizObject::StripNamePrefix(KString(viz.FieldReadString()));
        if (viz.FieldReadBlockBegin()) {
            marker.mTime = viz.FieldReadNamedTime("Time");
            marker.mLoop = viz.FieldReadNamedInt("Loop", 0) != 0;
            viz.FieldReadBlockEnd();
            time.AddTimeMarker(marker);
        }
        viz.FieldReadEnd();
    }
    if (time.GetTimeMarkerCount() > 0) {
        // An index out of range is refused and leaves the current marker as it was.
        time.SetCurrentTimeMarker(
            viz.FieldReadNamedInt("ReferenceTimeIndex", time.GetCurrentTimeMarker()));
    }
}

// ---- cameras ------------------------------------------------------------------------------------

void KVizReaderViz6::ReadRendererSetting(KVizScene& scene) {
    KViz& viz = Viz();
    KVizSceneCameraSettings& camera = scene.GetGlobalCameraSettings();
    SettingsBlock block(viz, "RendererSetting");
    if (!block.Entered()) return;
    const KString name = ConvertProducerCameraName(KVizObject::StripNamePrefix(
        KString(viz.FieldReadNamedString("DefaultCamera", camera.GetDefaultCamera()))));
    // A name the settings do not know leaves the previous default camera.
    camera.SetDefaultCamera(name.Buffer());
    camera.SetDefaultViewingMode(
        viz.FieldReadNamedInt("DefaultViewingMode", camera.GetDefaultViewingMode()));
}

KString KVizReaderViz6::ConvertProducerCameraName(const KString& name) {
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",
                                         "Producer Bottom",      "Producer Front",
                                         "Producer Back",        "Producer Right",
                                         "Producer Left",        "Camera Switcher"};
    for (const char* producer : kNames) {
        if (name == KString("Model::") + producer) return KString(producer);
    }
    return name;
}

void KVizReaderViz6::ReadGlobalToolsSettings(KVizScene& scene) {
    KVizObject* tools = KVizObject::Create(GetSdkManager(), "GlobalToolsSettings");
    Viz().FieldReadResetCursor();
    if (tools) scene.ConnectSrcObject(tools);
}
