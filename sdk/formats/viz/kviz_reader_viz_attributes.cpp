// Node attributes of older files: the camera's pre-5.8 fields (their form chosen by the block's
// "Version") and the top-level settings of the old generation with its producer cameras.

#include "core/support/ktime.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

// A code from the file as the enum, or the fallback when the enum has no such value.
template <typename Enum>
Enum Code(int value, int last, Enum fallback) {
    // The range check stands in for the enum itself, so it holds only for enums whose values run
    // from 0 to last without gaps. With last at 1, a stored 2 or -1 becomes the fallback instead
    // of an enum value that does not exist.
    return value >= 0 && value <= last ? static_cast<Enum>(value) : fallback;
}

// An absent field returns false and leaves v as the caller filled it. Color relies on this for its
// defaults, and ReadCameraViz5 sets a vector only on true.
bool Triple(KViz& viz, const char* name, double v[3]) {
    if (!viz.FieldReadBegin(name)) return false;
    for (int i = 0; i < 3; ++i) v[i] = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

// The defaults go into v first and the result of Triple is ignored, since a missing field simply
// leaves them there. Alpha is not read from the file and is always 1.0.
KVizColorRGBA Color(KViz& viz, const char* name, double r, double g, double b) {
    double v[3] = {r, g, b};
    Triple(viz, name, v);
    return KVizColorRGBA(v[0], v[1], v[2], 1.0);
}

// The code is the word's place in the table plus one: "D1 NTSC" gives 1 and "Full Screen" gives
// 10. An empty or unknown word gives 0. The order of the table is therefore part of the result,
// and a new word also needs the loop bound raised.
int FormatCode(const KString& word) {
    static const char* const kWords[] = {"D1 NTSC", "NTSC",    "PAL",     "D1 PAL",
                                         "HD",      "640x480", "320x200", "320x240",
                                         "128x128", "Full Screen"};
    for (int i = 0; i < 10; ++i) {
        if (word == kWords[i]) return i + 1;
    }
    return 0;
}

int ApertureFormatCode(const KString& word) {
    // No name at all is not the same as an unknown one: empty gives 4, the code "35mm TV
    // Projection" also gets from index 3, while a word missing from the table ends at 0.
    if (word.IsEmpty()) return 4;
    static const char* const kWords[] = {"16mm Theatrical",      "Super 16mm",
                                         "35mm Academy",         "35mm TV Projection",
                                         "35mm Full Aperture",   "35mm 1.85 Projection",
                                         "35mm Anamorphic",      "70mm Projection",
                                         "VistaVision",          "Dynavision",
                                         "Imax"};
    for (int i = 0; i < 11; ++i) {
        if (word == kWords[i]) return i + 1;
    }
    return 0;
}

// Without the field the camera keeps all its settings. The values inside each nested field have no
// names of their own and are taken by position, so the order of the reads, including those passed
// straight to a setter, must follow the file.
void ReadCameraAndLens(KViz& viz, KVizCamera& camera) {
    if (!viz.FieldReadBegin("CameraAndLens")) return;
    if (viz.FieldReadBlockBegin()) {
        if (viz.FieldReadBegin("DepthOfField")) {
            camera.SetUseDepthOfField(viz.FieldReadInt() != 0);
            camera.SetFocusDistanceSource(
                Code(viz.FieldReadInt(), 1, KVizCamera::eCAMERA_INTEREST));
            camera.SetFocusAngle(viz.FieldReadDouble());
            camera.SetFocusDistance(viz.FieldReadDouble());
            viz.FieldReadEnd();
        }
        if (viz.FieldReadBegin("Antialiasing")) {
            camera.SetUseAntialiasing(viz.FieldReadInt() != 0);
            camera.SetAntialiasingOption(viz.FieldReadInt());
            camera.SetAntialiasingIntensity(viz.FieldReadDouble());
            viz.FieldReadEnd();
        }
        if (viz.FieldReadBegin("OverSampling")) {
            camera.SetFrameSamplingCount(viz.FieldReadInt());
            camera.SetOverSamplingOption(viz.FieldReadInt());
            camera.SetUseAccumulationBuffer(viz.FieldReadInt() != 0);
            viz.FieldReadEnd();
        }
        // Absent counts as 1 here, but only once the block was opened; without the block the
        // setting is not touched.
        camera.SetUseOverSamplingTime(viz.FieldReadNamedInt("UseOverSamplingTime", 1));
        viz.FieldReadBlockEnd();
    }
    viz.FieldReadEnd();
}

}  // namespace

bool KVizReaderViz::ReadCameraViz5(KVizCamera& camera) {
    KViz& viz = Viz();
    // A missing version reads as 0 and so takes the oldest form at each test below: integer
    // aspects, "Aperture" in place of "FocalLength", and texture names for the background.
    const int version = viz.FieldReadNamedInt("Version", 0);
    double v[3] = {0.0, 0.0, 0.0};
    // The array is shared by the three reads, but each setter runs only when its own field was
    // there, so a position cannot end up as the up vector.
    if (Triple(viz, "Position", v)) camera.SetPosition(KVizVec4(v[0], v[1], v[2], 1.0));
    if (Triple(viz, "Up", v)) camera.SetUpVector(KVizVec4(v[0], v[1], v[2], 0.0));
    if (Triple(viz, "LookAt", v)) camera.SetInterestPosition(KVizVec4(v[0], v[1], v[2], 0.0));
    camera.SetShowInfoOnMoving(viz.FieldReadNamedInt("ShowInfoOnMoving", 1) != 0);
    camera.SetShowAudio(viz.FieldReadNamedInt("ShowAudio", 0) != 0);
    camera.SetAudioColor(Color(viz, "AudioColor", 0.0, 1.0, 0.0));
    camera.SetOrthoZoom(viz.FieldReadNamedDouble("CameraOrthoZoom", 1.0));
    // Outside the old format the fields above are all that is read here; everything set below
    // keeps the value the camera already has.
    if (!IsOldFormat()) return true;

    camera.SetRoll(viz.FieldReadNamedDouble("Roll", 0.0));
    camera.SetProjectionType(Code(viz.FieldReadNamedInt("Type", 0), 1, KVizCamera::ePERSPECTIVE));
    double aspect[2] = {0.0, 0.0};
    static const char* const kAspect[] = {"AspectW", "AspectH"};
    for (int i = 0; i < 2; ++i) {
        // Before version 117 the two aspect values are stored as integers, later as doubles;
        // either way they end up as doubles.
        aspect[i] = version < 117 ? viz.FieldReadNamedInt(kAspect[i], 0)
                                  : viz.FieldReadNamedDouble(kAspect[i], 0.0);
    }
    camera.SetAspect(Code(viz.FieldReadNamedInt("AspectType", 0), 4, KVizCamera::eWINDOW_SIZE),
                     aspect[0], aspect[1]);
    camera.SetPixelRatio(viz.FieldReadNamedDouble("PixelRatio", 1.0));
    // The cast needs no range check because FormatCode returns only 0 to 10; a missing name
    // arrives as an empty word and gives 0.
    camera.SetFormat(static_cast<KVizCamera::ECameraFormat>(
        FormatCode(KString(viz.FieldReadNamedString("FormatName", "")))));
    camera.SetLockMode(viz.FieldReadNamedInt("CameraLock", 0) != 0);
    camera.SetApertureMode(Code(viz.FieldReadNamedInt("ApertureMode", 0), 2,
                                KVizCamera::eHORIZONTAL_AND_VERTICAL));
    if (viz.FieldReadBegin("CameraAperture")) {
        camera.SetApertureWidth(viz.FieldReadDouble());
        camera.SetApertureHeight(viz.FieldReadDouble());
        viz.FieldReadEnd();
    }
    camera.SetSqueezeRatio(viz.FieldReadNamedDouble("SqueezeRatio", 0.0));
    // The prefix has to go before the lookup, as the table holds bare words. A missing field stays
    // empty and so gets 4 rather than 0.
    camera.SetApertureFormat(static_cast<KVizCamera::ECameraApertureFormat>(ApertureFormatCode(
        KVizObject::StripNamePrefix(KString(viz.FieldReadNamedString("ApertureFormat", ""))))));
    camera.SetNearPlane(viz.FieldReadNamedDouble("NearPlane", 10.0));
    camera.SetFarPlane(viz.FieldReadNamedDouble("FarPlane", 4000.0));
    // Only one of the two is set: a file of version 209 gives a field of view, one of version 210
    // a focal length, with 35.0 when it is absent.
    if (version < 210) {
        camera.SetDefaultFieldOfView(viz.FieldReadNamedDouble("Aperture", 0.0));
    } else {
        camera.SetDefaultFocalLength(viz.FieldReadNamedDouble("FocalLength", 35.0));
    }
    static const struct {
        const char* field;
        void (KVizCamera::*set)(double);
    } kOptional[] = {{"FieldOfViewXProperty", &KVizCamera::SetDefaultFieldOfViewX},
                     {"FieldOfViewYProperty", &KVizCamera::SetDefaultFieldOfViewY},
                     {"OpticalCenterXProperty", &KVizCamera::SetDefaultOpticalCenterX},
                     {"OpticalCenterYProperty", &KVizCamera::SetDefaultOpticalCenterY},
                     {"TurnTable", &KVizCamera::SetTurnTable}};
    for (const auto& entry : kOptional) {
        // The count tells an absent field from a stored 0.0. Absent ones leave the camera's value
        // alone, unlike the fields above that write a default.
        if (viz.FieldReadGetCountOf(entry.field) > 0) {
            (camera.*entry.set)(viz.FieldReadNamedDouble(entry.field, 0.0));
        }
    }
    if (version < 200) {
        KString media;
        if (viz.FieldReadGetCountOf("BackgroundTexture") > 0) {
            media = viz.FieldReadNamedString("BackgroundTexture", "");
        }
        // Read second so that the video clip wins when both fields are there, even if its name is
        // empty, in which case no background is set at all.
        if (viz.FieldReadGetCountOf("VideoClipTexture") > 0) {
            media = viz.FieldReadNamedString("VideoClipTexture", "");
        }
        if (!media.IsEmpty()) {
            camera.SetBackgroundMediaName(media.Buffer());
            // The camera gets the name and the background is added from the same name, so both are
            // skipped together for an empty one. From version 200 on, "Media" is stored even when
            // empty.
            AddCameraBackground(media, camera);
        }
    } else {
        camera.SetBackgroundFileName(viz.FieldReadNamedString("Media", ""));
    }
    // Two defaults are at work: an absent field reads as 2, while a stored code outside 0 to 2,
    // such as 7, becomes the fallback.
    camera.SetViewFrustumBackPlaneMode(
        Code(viz.FieldReadNamedInt("ViewFrustumPlane", 2), 2, KVizCamera::eWHEN_MEDIA));
    camera.SetBackgroundMode(Code(viz.FieldReadNamedInt("BackgroundMode", 0), 2,
                                  KVizCamera::eBACKGROUND));
    camera.SetForegroundTransparent(viz.FieldReadNamedInt("ForegroundTransparent", 1) != 0);
    camera.SetBackgroundAlphaTreshold(viz.FieldReadNamedDouble("BackgroundTreshold", 0.5));
    camera.SetBackgroundDisplayMode(viz.FieldReadNamedInt("DisplayMode", 6));
    camera.SetBackPlaneDistance(viz.FieldReadNamedDouble("ViewFrustumPlaneDistance", 100.0));
    camera.SetBackPlaneDistanceMode(Code(viz.FieldReadNamedInt("ViewFrustumPlaneDistanceMode", 0),
                                         1, KVizCamera::eRELATIVE_TO_INTEREST));
    // Each flag carries the value it takes when its field is absent, and the setter always runs: a
    // file without "ShowGrid" turns the grid on, one without "ViewFrustum" turns that display off.
    static const struct {
        const char* field;
        int absent;
        void (KVizCamera::*set)(bool);
    } kFlags[] = {{"ViewLookAt", 1, &KVizCamera::SetViewCameraToLookAt},
                  {"ViewFrustum", 0, &KVizCamera::SetViewFrustumNearFarPlane},
                  {"ShowGrid", 1, &KVizCamera::SetShowGrid},
                  {"ShowAzimut", 1, &KVizCamera::SetShowAzimut},
                  {"ShowName", 1, &KVizCamera::SetShowName},
                  {"ShowTimeCode", 0, &KVizCamera::SetShowTimeCode},
                  {"DisplaySafeArea", 0, &KVizCamera::SetDisplaySafeArea}};
    for (const auto& entry : kFlags) {
        (camera.*entry.set)(viz.FieldReadNamedInt(entry.field, entry.absent) != 0);
    }
    camera.SetSafeAreaDisplayStyle(
        Code(viz.FieldReadNamedInt("SafeAreaStyle", 1), 1, KVizCamera::eSQUARE));
    camera.SetDisplaySafeAreaOnRender(viz.FieldReadNamedInt("DisplaySafeAreaOnRender", 0) != 0);
    camera.SetDefaultBackgroundColor(Color(viz, "BackGroundColor", 0.0, 0.0, 0.0));
    camera.SetUseFrameColor(viz.FieldReadNamedInt("UseFrameColor", 0) != 0);
    camera.SetFrameColor(Color(viz, "FrameColor", 0.3, 0.3, 0.3));
    ReadCameraAndLens(viz, camera);
    return true;
}

// Only the exact prefixed form is changed: "Model::Producer Top" becomes "Producer Top". Any other
// name, including one already bare, comes back as it was.
KString KVizReaderViz::ConvertProducerCameraName(const KString& name) {
    // Files of this generation know no bottom view.
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",
                                         "Producer Front",       "Producer Back",
                                         "Producer Right",       "Producer Left",
                                         "Camera Switcher"};
    for (const char* producer : kNames) {
        if (name == KString("Model::") + producer) return KString(producer);
    }
    return name;
}

// Camera and time settings are reset before anything is read, so a file without "Settings", or a
// producer camera it does not list, ends with defaults rather than values left from an earlier
// read. The renderer setting is read before that section is opened and does not depend on it.
void KVizReaderViz::ReadOldGlobalSettings(KVizScene& scene) {
    KViz& viz = Viz();
    KVizSceneCameraSettings& cameras = scene.GetGlobalCameraSettings();
    cameras.RestoreDefaultSettings();
    scene.GetGlobalTimeSettings().RestoreDefaultSettings();
    ReadRendererSetting(scene);
    if (!viz.FieldReadBegin("Settings")) return;
    if (viz.FieldReadBlockBegin()) {
        static const struct {
            const char* name;
            KVizSceneCameraSettings::EProducer which;
        } kProducers[] = {{"Producer Perspective", KVizSceneCameraSettings::ePerspective},
                          {"Producer Top", KVizSceneCameraSettings::eTop},
                          {"Producer Bottom", KVizSceneCameraSettings::eBottom},
                          {"Producer Front", KVizSceneCameraSettings::eFront},
                          {"Producer Back", KVizSceneCameraSettings::eBack},
                          {"Producer Right", KVizSceneCameraSettings::eRight},
                          {"Producer Left", KVizSceneCameraSettings::eLeft}};
        const int count = viz.FieldReadGetCountOf("Camera");
        for (int i = 0; i < count; ++i) {
            if (!viz.FieldReadBegin("Camera")) break;
            const KString name = ConvertProducerCameraName(
                KVizObject::StripNamePrefix(KString(viz.FieldReadString())));
            for (const auto& producer : kProducers) {
                KVizCamera* camera = cameras.GetProducerCamera(producer.which);
                // A camera whose name matches no producer, or whose producer is null, falls
                // through the loop unread; the field is still closed below, so the next "Camera"
                // can be opened.
                if (name != producer.name || !camera) continue;
                if (viz.FieldReadBlockBegin()) {
                    ReadCameraViz5(*camera);
                    viz.FieldReadBlockEnd();
                }
                break;
            }
            viz.FieldReadEnd();
        }
        // This must come before the block is closed, since the time fields are read from inside
        // "Settings".
        ReadTimeSettingsFields(viz, scene.GetGlobalTimeSettings(), false);
        viz.FieldReadBlockEnd();
    }
    viz.FieldReadEnd();
}
