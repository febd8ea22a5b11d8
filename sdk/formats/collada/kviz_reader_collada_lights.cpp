// Cameras and lights: each "camera" becomes a camera attribute and each "light" a light attribute
// (an ambient light adds its colour to the scene's ambient colour instead), filed by id for the
// nodes that instance them; every parameter with a sid is filed as an animation target.
#include <cmath>
#include <new>

#include "formats/collada/kviz_reader_collada.h"
#include "formats/collada/kviz_reader_collada_internal.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

namespace {

// The single-precision 2.54 that converts the host's centimetres to inches; the result is cut,
// not rounded, to five decimals.
double CentimetresToInches(double value) {
    // The division comes before the cut to five decimals: 3.6 cm gives 1.41732 and not 1.41733.
    // The divisor is slightly under 2.54, so 2.54 cm lands just above 1 and the floor leaves 1.0;
    // a quotient a hair below would be cut to 0.99999. The floor moves a negative value away from
    // zero.
    return std::floor(value / 2.5399999618530273 * 100000.0) / 100000.0;
}

// These names get one warning per name in ReadLight, where an unrecognized parameter is reported
// each time with the light's id.
bool IsAttenuation(const KString& name) {
    return name == "constant_attenuation" || name == "linear_attenuation" ||
           name == "quadratic_attenuation" || name == "falloff_exponent";
}

}  // namespace

// The target's key is the owner's id, a slash and the sid: owner "cam1" with sid "fov" gives
// "cam1/fov". A parameter without a sid has no such key and is skipped.
void KVizReaderCollada::RegisterParameterTarget(const KString& ownerId, xmlNode* parameter) {
    const KString sid = DaeGetAttribute(parameter, "sid");
    if (!sid.IsEmpty()) AddAnimationTarget(ownerId + "/" + sid, DaeName(parameter), 0);
}

// The camera is filed under its id only at the end, so a return of false leaves no attribute for
// nodes that refer to this id. Missing optics or a missing common technique is reported as an
// error first.
bool KVizReaderCollada::ReadCamera(xmlNode* element) {
    const KString id = DaeGetAttribute(element, "id");
    KVizCamera* camera = KVizCamera::Create(GetSdkManager(), "");
    if (!camera) return false;
    xmlNode* optics = DaeFindChildByName(element, "optics");
    if (!optics) {
        AddError(KString("Camera node ") + id + " has no <optics> node.");
        return false;
    }
    xmlNode* common = DaeFindTechniqueCommon(optics);
    if (!common) {
        AddError(KString("no <technique> node found for camera node ") + id);
        return false;
    }
    for (xmlNode* projection : ColladaChildren(common)) {
        ReadCameraProjection(projection, camera, id);
    }
    // Must follow the common technique: ReadMayaCamera starts from the field of view that the
    // projection has just set and restores it when done.
    if (xmlNode* maya = DaeFindTechnique(optics, "MAYA")) ReadMayaCamera(maya, camera, id);
    mNodeAttributes.Add(id, camera);
    return true;
}

void KVizReaderCollada::ReadCameraProjection(xmlNode* projection, KVizCamera* camera,
                                             const KString& id) {
    const KString type = DaeName(projection);
    if (type == "orthographic") {
        camera->SetProjectionType(KVizCamera::eORTHOGRAPHIC);
    } else {
        // An unknown type is only warned about; its parameters are still read below, as those of a
        // perspective camera.
        if (type != "perspective") {
            AddWarning(KString("unknown camera type: ") + type + "." +
                       " Camera type will be set to Perspective.");
        }
        camera->SetProjectionType(KVizCamera::ePERSPECTIVE);
    }
    if (!DaeFirstElement(projection)) return;
    // Minus one marks an angle as not given, so an angle of 0 still counts as given, while a
    // negative one in the document is treated as absent.
    double xfov = -1.0;
    double yfov = -1.0;
    double width = 0.0;
    double height = 0.0;
    for (xmlNode* parameter : ColladaChildren(projection)) {
        const KString name = DaeName(parameter);
        const double value = ColladaNumber(parameter);
        if (name == "xfov") {
            xfov = value;
        } else if (name == "yfov") {
            yfov = value;
        } else if (name == "znear") {
            camera->SetNearPlane(value);
        } else if (name == "zfar") {
            camera->SetFarPlane(value);
        } else if (name == "xmag" || name == "ymag") {
            // Both magnifications go to the one zoom value, so when both are present the later in
            // document order stays.
            camera->SetOrthoZoom(value);
        } else if (name == "aspect_ratio") {
            // The document gives the picture's width over its height: a ratio of its own, not the
            // render window's size.
            if (value > 0.0) camera->SetAspect(KVizCamera::eFIXED_RATIO, value, 1.0);
        } else if (name == "LEFT") {
            // The extents build up as right minus left and bottom minus top, in whatever order the
            // elements come: LEFT 0 and RIGHT 640 give a width of 640, TOP 0 and BOTTOM 480 a
            // height of 480.
            width -= value;
        } else if (name == "RIGHT") {
            width += value;
        } else if (name == "TOP") {
            height -= value;
        } else if (name == "BOTTOM") {
            height += value;
        } else {
            AddWarningOnce(name.Buffer(), KString("Unrecognized camera parameter: ") + name);
        }
        RegisterParameterTarget(id, parameter);
    }
    // Done after the loop because all four edges must be known. Both extents must be non-zero, and
    // the window size then replaces an aspect set from aspect_ratio.
    if (width != 0.0 && height != 0.0) camera->SetAspect(KVizCamera::eWINDOW_SIZE, width, height);
    if (xfov >= 0.0 && yfov >= 0.0) {
        // Both angles given: the camera fits both, and keeps each of them.
        camera->SetApertureMode(KVizCamera::eHORIZONTAL_AND_VERTICAL);
        camera->SetDefaultFieldOfViewX(xfov);
        camera->SetDefaultFieldOfViewY(yfov);
    } else if (xfov >= 0.0) {
        // With one angle given, the aperture mode records which axis it spans. With neither given,
        // the camera keeps the angle and mode it was created with.
        camera->SetDefaultFieldOfView(xfov);
        camera->SetApertureMode(KVizCamera::eHORIZONTAL);
    } else if (yfov >= 0.0) {
        camera->SetDefaultFieldOfView(yfov);
        camera->SetApertureMode(KVizCamera::eVERTICAL);
    }
}

void KVizReaderCollada::ReadMayaCamera(xmlNode* technique, KVizCamera* camera, const KString& id) {
    // A point one unit down the negative Z axis, the direction a COLLADA camera looks along.
    camera->SetInterestPosition(KVizVec4(0.0, 0.0, -1.0, 1.0));
    camera->SetFocusDistance(5.0);
    // Saved before the apertures are set and put back after the loop, so the angle read from the
    // common technique stands whatever the aperture setters do to it.
    const double fieldOfView = camera->GetDefaultFieldOfView();
    for (xmlNode* parameter : ColladaChildren(technique)) {
        const KString name = DaeName(parameter);
        const double value = ColladaNumber(parameter);
        if (name == "vertical_aperture") {
            camera->SetApertureHeight(CentimetresToInches(value));
        } else if (name == "horizontal_aperture") {
            camera->SetApertureWidth(CentimetresToInches(value));
        } else if (name == "lens_squeeze") {
            camera->SetSqueezeRatio(value);
        } else {
            AddWarningOnce(name.Buffer(), KString("Unrecognized MAYA camera parameter: ") + name);
        }
        RegisterParameterTarget(id, parameter);
    }
    camera->SetDefaultFieldOfView(fieldOfView);
}

bool KVizReaderCollada::ReadLight(KVizScene* scene, xmlNode* element) {
    const KString id = DaeGetAttribute(element, "id");
    KVizLight* light = nullptr;
    for (xmlNode* type : ColladaChildren(DaeFindTechniqueCommon(element))) {
        static const struct {
            const char* mName;
            KVizLight::ELightType mType;
        } kTypes[] = {{"directional", KVizLight::eDIRECTIONAL},
                      {"point", KVizLight::ePOINT},
                      {"spot", KVizLight::eSPOT}};
        const KString typeName = DaeName(type);
        bool known = false;
        // A null light is what marks the ambient case further down: the colour then goes to the
        // scene, and cone angle and intensity are ignored.
        if (typeName == "ambient") {
            light = nullptr;
            known = true;
        }
        for (const auto& entry : kTypes) {
            if (typeName != entry.mName) continue;
            light = KVizLight::Create(GetSdkManager(), "");
            if (!light) throw std::bad_alloc();
            light->SetLightType(entry.mType);
            known = true;
        }
        if (!known) AddWarning(KString("Unknown light type: ") + typeName);

        for (xmlNode* parameter : ColladaChildren(type)) {
            const KString name = DaeName(parameter);
            if (name == "color") {
                double color[4];
                DaeParseColorValues(DaeGetContent(parameter).Buffer(), color);
                if (light) {
                    light->SetDefaultColor(KVizColorRGBA(color[0], color[1], color[2], color[3]));
                } else {
                    // Ambient lights add up.
                    KVizSceneLightSettings& settings = scene->GetGlobalLightSettings();
                    const KVizColorRGBA ambient = settings.GetAmbientColor();
                    // Red, green and blue are summed without a limit here, so 0.2 followed by 0.3
                    // gives 0.5, but alpha is replaced by that of the light read last.
                    settings.SetAmbientColor(KVizColorRGBA(ambient.GetRed() + color[0],
                                                           ambient.GetGreen() + color[1],
                                                           ambient.GetBlue() + color[2], color[3]));
                }
            } else if (name == "falloff_angle") {
                if (light) light->SetDefaultConeAngle(ColladaNumber(parameter));
            } else if (IsAttenuation(name)) {
                AddWarningOnce(name.Buffer(),
                               KString("light parameter not supported by VIZ: <") + name + ">");
            } else {
                AddWarning(KString("Unknown light parameter <") + name + "> on light \"" + id +
                           "\"");
            }
            // Reached for unsupported and unknown parameters too, so any of them with a sid
            // becomes an animation target.
            RegisterParameterTarget(id, parameter);
        }
    }
    if (xmlNode* maya = DaeFindTechnique(element, "MAYA")) {
        for (xmlNode* parameter : ColladaChildren(maya)) {
            const KString name = DaeName(parameter);
            if (name == "intensity") {
                // The document's factor becomes a percentage: 0.8 is stored as 80.
                if (light) light->SetDefaultIntensity(ColladaNumber(parameter) * 100.0);
            } else {
                AddWarningOnce(name.Buffer(),
                               KString("light parameter not supported by VIZ: <") + name + ">");
            }
            RegisterParameterTarget(id, parameter);
        }
    }
    // For an ambient light the pointer filed is null, so code that looks up this id must allow for
    // an entry without an attribute.
    mNodeAttributes.Add(id, light);
    return true;
}
