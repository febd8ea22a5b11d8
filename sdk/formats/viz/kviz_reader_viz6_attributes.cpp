// Node attributes other than geometry: the few fields their model blocks keep besides the
// properties, and the scene's camera switcher section.
#include "core/object/kviz_sdk_manager_base.h"
#include "file/iviz_object.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_scene.h"

namespace {

// The result says whether the field was there. When it was not, v keeps what the caller put in it,
// so callers preload their defaults.
bool ReadTriple(KViz& viz, const char* name, double (&v)[3]) {
    if (!viz.FieldReadBegin(name)) return false;
    for (double& value : v) value = viz.FieldReadDouble();
    viz.FieldReadEnd();
    return true;
}

KVizVec4 Vector(const double (&v)[3], double w = 0.0) {
    return KVizVec4(v[0], v[1], v[2], w);
}

// Enters the block of the named field; ends the field when the guard goes.
class Block {
public:
    // Beginning the field and entering its block are kept apart because a field can exist without
    // a block. In that case the destructor must still end the field but must not leave a block.
    Block(KViz& viz, const char* name) : mViz(viz), mBegun(viz.FieldReadBegin(name)) {
        mEntered = mBegun && mViz.FieldReadBlockBegin();
    }
    // The block lies inside the field, so it is left first.
    ~Block() {
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    // A copy would leave the same block and end the same field a second time.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    bool Entered() const { return mEntered; }

private:
    KViz& mViz;
    bool mBegun;
    bool mEntered = false;
};

// The marker colour kept by the "Color" channel's "X", "Y", "Z" defaults.
void ReadColorChannel(KViz& viz, double (&rgb)[3]) {
    // The position of a letter here is also the index into rgb: "X" fills red, "Y" green, "Z"
    // blue.
    static const char* const kAxes[] = {"X", "Y", "Z"};
    while (viz.FieldReadBegin("Channel")) {
        // The prefix is stripped before comparing because the channel's name may carry one.
        const bool color = KVizObject::StripNamePrefix(viz.FieldReadString()) == "Color";
        if (color && viz.FieldReadBlockBegin()) {
            while (viz.FieldReadBegin("Channel")) {
                const KString axis(viz.FieldReadString());
                for (int i = 0; i < 3; ++i) {
                    if (axis == kAxes[i] && viz.FieldReadBlockBegin()) {
                        // The current component is the fallback, so an axis without "Default"
                        // keeps the marker's colour.
                        rgb[i] = viz.FieldReadNamedDouble("Default", rgb[i]);
                        viz.FieldReadBlockEnd();
                    }
                }
                // This runs whether or not the axis matched. Without it the next FieldReadBegin
                // would not start from the enclosing block.
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
        // The first "Color" channel settles the search, even one without a block.
        if (color) break;
    }
    // The model's channel step still has to see every "Channel".
    viz.FieldReadResetCursor();
}

}  // namespace

bool KVizReaderViz6::ReadNull(KVizNull& null) {
    KViz& viz = Viz();
    Block properties(viz, "Properties");
    // The size is set only when the file gives one. Otherwise the fallback 0.0 would overwrite the
    // size the null already has.
    if (properties.Entered() && viz.FieldReadGetCountOf("Size") > 0) {
        null.SetSize(viz.FieldReadNamedDouble("Size", 0.0));
    }
    return true;
}

bool KVizReaderViz6::ReadMarker(KVizMarker& marker) {
    KViz& viz = Viz();
    // The marker's present colour is the starting point for both layouts, so a file that names no
    // colour, or only one axis of it, changes nothing else.
    const KVizColorRGBA current = marker.GetColor();
    double rgb[3] = {current.GetRed(), current.GetGreen(), current.GetBlue()};
    // The marker's look is kept in one of two forms: a "Properties" block, or, without one, only a
    // colour in the animation channels.
    if (viz.FieldReadGetCountOf("Properties") > 0) {
        Block properties(viz, "Properties");
        if (properties.Entered()) {
            marker.SetLook(viz.FieldReadNamedInt("Look", marker.GetLook()));
            marker.SetSize(viz.FieldReadNamedDouble("Size", marker.GetSize()));
            ReadTriple(viz, "Color", rgb);
            double pivot[3] = {0.0, 0.0, 0.0};
            // The pivot is a point, hence w = 1. Without the field the marker's own pivot stands.
            if (ReadTriple(viz, "IKPivot", pivot)) marker.SetIKPivot(Vector(pivot, 1.0));
            marker.SetShowLabel(viz.FieldReadNamedInt("ShowLabel", marker.GetShowLabel()) != 0);
        }
    } else {
        ReadColorChannel(viz, rgb);
    }
    if (marker.GetType() == KVizMarker::eIK_EFFECTOR) {
        // Only effectors carry these two properties. One that exists is kept, and a name whose
        // data type the manager does not know is passed over, so no property is made with an
        // invalid type.
        for (const char* name : {"IK Reach Translation", "IK Reach Rotation"}) {
            if (marker.FindProperty(name, false).IsValid()) continue;
            const KVizPropertyDataType type = GetSdkManager()->FindPropertyDataType(name);
            if (!type.IsValid()) continue;
            KVizProperty::Create(&marker, name, type, "", true)
                .ModifyFlag(KVizProperty::eAnimatable, true);
        }
        // The "Properties" guard has gone by now, so these two are looked for in the model's own
        // block. A missing field sets 0.
        marker.SetDefaultIKReachTranslation(viz.FieldReadNamedDouble("IKReachTranslation", 0.0));
        marker.SetDefaultIKReachRotation(viz.FieldReadNamedDouble("IKReachRotation", 0.0));
    }
    marker.SetColorRGBA(KVizColorRGBA(rgb[0], rgb[1], rgb[2], 1.0));
    return true;
}

bool KVizReaderViz6::ReadLight(KVizLight& light) {
    KViz& viz = Viz();
    // Version 201 itself does not qualify. Up to it, the light keeps its own colour, intensity,
    // cone angle and fog. Above it, a missing "Color" still leaves the colour alone, whereas a
    // missing "Intensity", "ConeAngle" or "Fog" sets 0.
    if (viz.FieldReadNamedInt("LightTypeVersion", 0) > 201) {
        double rgb[3] = {0.0, 0.0, 0.0};
        if (ReadTriple(viz, "Color", rgb)) {
            light.SetDefaultColor(KVizColorRGBA(rgb[0], rgb[1], rgb[2], 1.0));
        }
        light.SetDefaultIntensity(viz.FieldReadNamedDouble("Intensity", 0.0));
        light.SetDefaultConeAngle(viz.FieldReadNamedDouble("ConeAngle", 0.0));
        light.SetDefaultFog(viz.FieldReadNamedDouble("Fog", 0.0));
    }
    const int type = viz.FieldReadNamedInt("LightType", 0);
    // A type outside the three known ones is a point light.
    light.SetLightType(type == 1 || type == 2 ? static_cast<KVizLight::ELightType>(type)
                                              : KVizLight::ePOINT);
    light.SetCastLightOnObject(viz.FieldReadNamedInt("CastLight", 1) != 0);
    return true;
}

bool KVizReaderViz6::ReadCamera(KVizCamera& camera) {
    // The downcast holds only as long as no class but KVizReaderViz, or one derived from it,
    // answers true to IsViz5Reader.
    if (IsViz5Reader()) return static_cast<KVizReaderViz*>(this)->ReadCameraViz5(camera);
    KViz& viz = Viz();
    // One buffer serves three fields. Each setter runs only when its own triple was read, so a
    // value left from the field before is not used.
    double v[3] = {0.0, 0.0, 0.0};
    if (ReadTriple(viz, "Position", v)) camera.SetPosition(Vector(v, 1.0));
    if (ReadTriple(viz, "Up", v)) camera.SetUpVector(Vector(v));
    if (ReadTriple(viz, "LookAt", v)) camera.SetInterestPosition(Vector(v));
    camera.SetShowInfoOnMoving(viz.FieldReadNamedInt("ShowInfoOnMoving", 1) != 0);
    camera.SetShowAudio(viz.FieldReadNamedInt("ShowAudio", 0) != 0);
    // Unlike the triples above, the audio colour is set even without its field, and is then green.
    double audio[3] = {0.0, 1.0, 0.0};
    ReadTriple(viz, "AudioColor", audio);
    camera.SetAudioColor(KVizColorRGBA(audio[0], audio[1], audio[2], 1.0));
    camera.SetOrthoZoom(viz.FieldReadNamedDouble("CameraOrthoZoom", 1.0));
    return true;
}

bool KVizReaderViz6::ReadCameraSwitcher(KVizCameraSwitcher& switcher) {
    KViz& viz = Viz();
    switcher.SetDefaultCameraIndex(viz.FieldReadNamedInt("CameraId", 0));
    // Names are appended below, so the old list must go first or a second read would add to it.
    switcher.ClearCameraNames();
    if (viz.FieldReadBegin("CameraIndexName")) {
        // The count is taken once, before the first name is read, and each turn consumes one value
        // of the same field.
        for (int i = viz.FieldReadGetValueCount(); i > 0; --i) {
            switcher.AddCameraName(KVizObject::StripNamePrefix(viz.FieldReadString()).Buffer());
        }
        viz.FieldReadEnd();
    }
    return true;
}

void KVizReaderViz6::ReadSwitcher(KVizScene& scene) {
    KViz& viz = Viz();
    Block block(viz, "Switcher");
    if (!block.Entered()) return;
    // The section fills the switcher the scene already has. None is created here, so without one
    // the section is passed over.
    KVizNode* node = scene.GetCameraSwitcherNode();
    KVizCameraSwitcher* switcher = node ? node->GetCameraSwitcher() : nullptr;
    if (switcher) ReadCameraSwitcher(*switcher);
}
