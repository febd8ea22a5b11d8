// Cameras and lights: one "camera" or "light" element per node that carries one (elements are
// made per node, so two nodes sharing an attribute give two elements), and the scene's ambient
// colour as a light that no node instantiates.
#include <cmath>
#include <memory>
#include <string>

#include "formats/collada/kviz_writer_collada.h"
#include "formats/collada/kviz_writer_collada_scene_internal.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_settings.h"

using namespace collada_writer;

namespace {

// Frees an element that was not attached to a document.
struct DetachedElement {
    // xmlFreeNode frees the children too, so an early return drops a partly built element whole.
    // It does not unlink, so an element must be released from its pointer before it joins a tree.
    void operator()(xmlNode* element) const { xmlFreeNode(element); }
};
using ElementPointer = std::unique_ptr<xmlNode, DetachedElement>;

// The sid is what an animation channel's target names after the slash, as in "<node>-lib/xfov". A
// null sid leaves the attribute out, and no channel can then address the value.
xmlNode* AddNumber(xmlNode* parent, const char* name, double value, const char* sid) {
    xmlNode* element = AddElement(parent, name, Number(value).c_str());
    if (sid) SetAttribute(element, "sid", sid);
    return element;
}

// Three components separated by spaces; alpha is dropped.
std::string ColorText(const KVizColorRGBA& color) {
    std::string text;
    for (int c = 0; c < 3; ++c) {
        if (c) text += ' ';
        AppendNumber(text, color.Get(c));
    }
    return text;
}

// Film sizes are kept in inches; the MAYA technique wants centimetres, converted through 2.54 in
// single precision and cut (not rounded) to five decimals.
double InchesToCentimetres(double inches) {
    // One inch gives 253999.996 before the floor, so 2.53999 is written and not 2.54.
    return std::floor(inches * 2.5399999618530273 * 100000.0) / 100000.0;
}

// The id must stay the node's name plus "-lib": ExportCurveAnimation builds the targets of camera
// and light channels from the same text. The result is null when the element could not be made.
ElementPointer NewElement(xmlDoc* document, const char* name, const KString& base,
                          const char* suffix) {
    ElementPointer element(NewDocElement(document, name));
    if (element) {
        SetAttribute(element.get(), "id", base + "-lib");
        SetAttribute(element.get(), "name", base + suffix);
    }
    return element;
}

}  // namespace

// Returns a detached element that the caller must attach or free, or null after an error.
xmlNode* KVizWriterCollada::ExportCamera(KVizNode* node) {
    ElementPointer element = NewElement(mXmlDocument, "camera", KString(node->GetName()), "Mesh");
    if (!element) return nullptr;
    KVizCamera* camera = node->GetCamera();
    if (!camera) {
        AddError(KString("Could not get camera for node ") + node->GetName());
        return nullptr;
    }
    xmlNode* optics = AddElement(element.get(), "optics");
    xmlNode* common = AddElement(optics, "technique_common");
    const int projection = camera->GetProjectionType();
    xmlNode* kind = AddElement(common, projection == 1 ? "orthographic" : "perspective");
    // The schema wants a field of view (or magnification) first, then at most one of a second
    // one and the aspect ratio.
    bool both = false;
    // Tells whether the leading value is written in the branches below; for an orthographic camera
    // that is xmag.
    bool fieldOfView = projection == 1;
    if (projection == 0) {
        both = camera->GetApertureMode() == 0;
        fieldOfView = camera->GetApertureMode() >= 0 && camera->GetApertureMode() <= 3;
        // The sids written for each mode must match the targets ExportCameraAnimation picks for
        // the same mode, or its channels would point at nothing.
        switch (static_cast<int>(camera->GetApertureMode())) {
            case 0:
                AddNumber(kind, "xfov", camera->GetDefaultFieldOfViewX(), "xfov");
                AddNumber(kind, "yfov", camera->GetDefaultFieldOfViewY(), "yfov");
                break;
            case 1:
                AddNumber(kind, "xfov", camera->GetDefaultFieldOfView(), "xfov");
                break;
            case 2:
                AddNumber(kind, "yfov", camera->GetDefaultFieldOfView(), "yfov");
                break;
            case 3:
                // This mode keeps a focal length, so the angle is computed from it, just as
                // ConvertCurve does for the animated keys.
                AddNumber(kind, "xfov", camera->ComputeFieldOfView(camera->GetDefaultFocalLength()),
                          "xfov");
                break;
            default:
                AddWarning(KString("Warning: unknown camera aperture mode for camera: ") +
                           node->GetName());
                break;
        }
    } else if (projection == 1) {
        AddNumber(kind, "xmag", camera->GetOrthoZoom(), "xmag");
    }
    // Reached with an unknown aperture mode, or a projection type that is neither 0 nor 1.
    if (!fieldOfView) AddNumber(kind, "yfov", camera->GetDefaultFieldOfView(), "yfov");
    if (!both) {
        // Both sizes are in inches, so the unit cancels out: 0.8 by 0.6 gives 1.333. With xfov and
        // yfov both written, the ratio would be a third value, which the schema does not allow.
        AddNumber(kind, "aspect_ratio", camera->GetApertureWidth() / camera->GetApertureHeight(),
                  nullptr);
    }
    AddNumber(kind, "znear", camera->GetNearPlane(), "znear");
    AddNumber(kind, "zfar", camera->GetFarPlane(), "zfar");

    xmlNode* maya = AddElement(optics, "technique");
    SetAttribute(maya, "profile", "MAYA");
    AddNumber(maya, "vertical_aperture", InchesToCentimetres(camera->GetApertureHeight()), nullptr);
    AddNumber(maya, "horizontal_aperture", InchesToCentimetres(camera->GetApertureWidth()),
              "haperture");
    AddNumber(maya, "lens_squeeze", camera->GetSqueezeRatio(), "lenssqueeze");
    // Without the release, the element would be freed on return.
    return element.release();
}

// A null node stands for the scene's ambient colour, written under the id "SceneAmbient-lib".
xmlNode* KVizWriterCollada::ExportLight(KVizNode* node) {
    const KString base = node ? KString(node->GetName()) : KString("SceneAmbient");
    ElementPointer element = NewElement(mXmlDocument, "light", base, "Mesh");
    if (!element) return nullptr;
    KVizLight* light = nullptr;
    if (node) {
        light = node->GetLight();
        if (!light) {
            AddError(KString("Could not get light for node ") + node->GetName());
            return nullptr;
        }
    }
    xmlNode* common = AddElement(element.get(), "technique_common");
    // A node without a light has already returned, so a null light here means the ambient case.
    if (!light) {
        const KVizColorRGBA ambient = mScene->GetGlobalLightSettings().GetAmbientColor();
        AddElement(AddElement(common, "ambient"), "color", ColorText(ambient).c_str());
        return element.release();
    }
    static const char* const kTypes[] = {"point", "directional", "spot"};
    const int type = light->GetLightType();
    // The type indexes kTypes, so it is checked first.
    if (type < 0 || type > 2) {
        AddError(KString("Unknown light type: ") + type);
        return nullptr;
    }
    xmlNode* kind = AddElement(common, kTypes[type]);
    KVizColorRGBA color;
    light->GetDefaultColor(color);
    // The colour channels target this sid with a component, as in "color.R".
    SetAttribute(AddElement(kind, "color", ColorText(color).c_str()), "sid", "color");
    if (type == KVizLight::eSPOT) {
        // The sid differs from the element's name: the cone angle channel targets "angle".
        AddNumber(kind, "falloff_angle", light->GetDefaultConeAngle(), "angle");
    }
    xmlNode* maya = AddElement(element.get(), "technique");
    SetAttribute(maya, "profile", "MAYA");
    // Intensity is a percentage in the scene, so 50 is written as 0.5. The animated keys are
    // scaled by 0.01 to agree with it.
    AddNumber(maya, "intensity", light->GetDefaultIntensity() / 100.0, "intensity");
    return element.release();
}

// Null means that either the export or the attachment to the library failed.
xmlNode* KVizWriterCollada::AddCameraToLibrary(KVizNode* node) {
    xmlNode* camera = ExportCamera(node);
    if (!camera) return nullptr;
    return AppendToLibrary(mLibraryCameras, "library_cameras", camera) ? camera : nullptr;
}

// The node may be null, which ExportLight takes as the ambient light.
xmlNode* KVizWriterCollada::AddLightToLibrary(KVizNode* node) {
    xmlNode* light = ExportLight(node);
    if (!light) return nullptr;
    return AppendToLibrary(mLibraryLights, "library_lights", light) ? light : nullptr;
}

xmlNode* KVizWriterCollada::ExportAmbientLight() {
    const KVizColorRGBA ambient = mScene->GetGlobalLightSettings().GetAmbientColor();
    // A NaN component counts as a colour too.
    const bool black = ambient.Get(0) == 0.0 && ambient.Get(1) == 0.0 && ambient.Get(2) == 0.0;
    // A black ambient colour adds no light, so null here is not necessarily a failure.
    return black ? nullptr : AddLightToLibrary(nullptr);
}
