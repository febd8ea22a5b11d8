#include "plugin/converters/camera_converter.h"

#include <cmath>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_user_notification.h"
#include "plugin/converters/converter_channels.h"
#include "plugin/converters/host_commands.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/converters/preset_interest.h"
#include "scene/kviz_camera.h"

namespace {

constexpr int kImportAnimation = 36;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// The aperture mode of a camera whose lens is given as a focal length.
constexpr int kApertureFocalLength = 3;

// The host's "std" render standards that have a fixed resolution; any other standard keeps the
// camera's own aspect ratio.
struct StandardResolution {
    int standard;
    double width;
    double height;
};
constexpr StandardResolution kStandardResolutions[] = {
    {9, 720, 486},    {12, 720, 486},  {10, 720, 576},  {13, 720, 576},   {11, 1920, 1035},
    {14, 640, 480},   {15, 704, 480},  {16, 704, 480},  {17, 1280, 720},  {18, 1920, 1080},
};

// A VIZ camera rolls the other way from the host's.
const CurveValueTransform& RollTransform() {
    static const ValueScaleTransform negate(-1.0);
    return negate;
}

float HostFloat(const Halvex::ProjectItem& item, const wchar_t* name) { return static_cast<float>(item.GetParameterValue(name)); }

void PutHost(Halvex::ProjectItem& item, const wchar_t* name, const Halvex::CValue& value) { item.PutParameterValue(name, value); }

KVizVec4 Point(const double values[3]) { return KVizVec4(values[0], values[1], values[2], 1.0); }

// Where a camera with these local angles (degrees, XYZ) looks: down its -Z axis.
KVizVec4 ViewDirection(const double angles[3]) {
    const Halvex::MATH::CMatrix4 rotation = Halvex::MATH::RotationFromAngles(
        angles[0] * kRadiansPerDegree, angles[1] * kRadiansPerDegree, angles[2] * kRadiansPerDegree, Halvex::MATH::kXYZ);
    return KVizVec4(-rotation.GetValue(2, 0), -rotation.GetValue(2, 1), -rotation.GetValue(2, 2), 0.0);
}

// The host's width over height for the camera's aspect-ratio mode. False when the ratio has a zero
// height (nothing to write); the host has no window-size mode (answered as 1, and said).
bool HostAspect(const KVizCamera& camera, double& aspect, bool& windowSize) {
    windowSize = false;
    double width = 1.0, height = 1.0;
    switch (camera.GetAspectRatioMode()) {
        case KVizCamera::eWINDOW_SIZE: windowSize = true; break;
        case KVizCamera::eFIXED_RATIO:
        case KVizCamera::eFIXED_RESOLUTION:
            width = camera.GetAspectWidth();
            height = camera.GetAspectHeight();
            break;
        case KVizCamera::eFIXED_WIDTH: height = camera.GetAspectHeight(); break;
        case KVizCamera::eFIXED_HEIGHT: width = camera.GetAspectWidth(); break;
        default: break;
    }
    if (height == 0.0) return false;
    aspect = width / height;
    return true;
}

PluginNode* AsPluginNode(KVizNode* node) { return dynamic_cast<PluginNode*>(node); }

}  // namespace

CameraConverter::CameraConverter(PluginNode* node) : ObjectConverter(node) {}

void CameraConverter::ExportObject() {
    KVizCamera* camera = mNode ? mNode->GetCamera() : nullptr;
    if (!camera) return;
    const Halvex::CRef host = GetHostRef();
    const Halvex::ProjectItem item(host);
    const KinematicsConverter kinematics{Halvex::SceneItem(host)};
    double translation[3];
    kinematics.GetLocalTranslation(translation);
    mPosition = Point(translation);

    // The roll lives on the direction constraint, under the same name its animation has.
    const Halvex::Constraint direction = kinematics.FindDirectionConstraint();
    const float roll = direction.IsValid() ? HostFloat(direction, L"roll") : 0.0f;

    const float fieldOfView = HostFloat(item, L"fov");
    const float aspect = HostFloat(item, L"aspect");
    const float pixelRatio = HostFloat(item, L"pixelratio");
    const bool horizontal = static_cast<bool>(item.GetParameterValue(L"fovtype"));
    mNearPlane = HostFloat(item, L"near");
    mFarPlane = HostFloat(item, L"far");
    const float planeWidth = HostFloat(item, L"projplanewidth");
    const float planeHeight = HostFloat(item, L"projplaneheight");
    const float planeDistance = HostFloat(item, L"projplanedist");
    const bool visible = GetVisibility(Halvex::SceneItem(host));

    camera->SetDefaultRoll(-static_cast<double>(roll));
    camera->SetApertureMode(horizontal ? KVizCamera::eHORIZONTAL : KVizCamera::eVERTICAL);
    camera->SetDefaultFieldOfView(fieldOfView);
    camera->SetNearPlane(mNearPlane);
    camera->SetFarPlane(mFarPlane);
    camera->SetApertureWidth(planeWidth);
    camera->SetApertureHeight(planeHeight);
    camera->SetFocalLength(planeDistance);
    camera->SetPixelRatio(pixelRatio);
    camera->SetDefaultBackgroundColor(KVizColorRGBA(0.63, 0.63, 0.63, 1.0));
    camera->SetFormat(KVizCamera::eCUSTOM_FORMAT);
    const int standard = static_cast<int>(item.GetParameterValue(L"std"));
    bool fixed = false;
    for (const StandardResolution& entry : kStandardResolutions)
        if (entry.standard == standard) {
            camera->SetAspect(KVizCamera::eFIXED_RESOLUTION, entry.width, entry.height);
            fixed = true;
        }
    if (!fixed) camera->SetAspect(KVizCamera::eFIXED_RATIO, aspect, 1.0);

    mNode->SetVisibility(visible);
    mNode->SetDefaultVisibility(visible ? 1.0 : 0.0);
    camera->SetPosition(mPosition);
    mNode->SetLclTranslation(mPosition);

    const Halvex::X3DObject interest = Halvex::Directed(host).GetInterest();
    if (interest.IsValid()) {
        double interestTranslation[3];
        KinematicsConverter(interest).GetLocalTranslation(interestTranslation);
        mInterestPosition = Point(interestTranslation);
        if (KVizNode* target = mNode->GetLookAtTarget()) target->SetLclTranslation(mInterestPosition);
        camera->SetInterestPosition(mInterestPosition);
        return;
    }
    // Without an interest the direction travels as a point one unit ahead of the camera, which
    // the import turns back into the rotation that aims the camera there.
    double rotation[3];
    kinematics.GetLocalRotation(rotation);
    const KVizVec4 ahead = ViewDirection(rotation);
    mInterestPosition = KVizVec4(mPosition[0] + ahead[0], mPosition[1] + ahead[1], mPosition[2] + ahead[2], 1.0);
    camera->SetInterestPosition(mInterestPosition);
    mNode->SetLclRotation(Point(rotation));
    mNode->SetPostRotation(0, KVizVec4(0.0, -90.0, 0.0, 1.0));
}

void CameraConverter::ExportAnimation() {
    if (!mNode) return;
    const Halvex::CRef host = GetHostRef();
    ExportRollCurve(host);
    ExportFieldOfViewCurve(host);
    ExportTranslationCurves(host);
    ExportInterestOrRotationCurves(host, mNode->GetCamera());
}

void CameraConverter::ExportRollCurve(Halvex::CRef camera) {
    const Halvex::Constraint direction = KinematicsConverter(Halvex::SceneItem(camera)).FindDirectionConstraint();
    const Halvex::Parameter roll = direction.GetParameter(L"roll");
    if (!direction.IsValid() || !roll.IsValid()) return;
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, {{roll, take->GetRollCurve()}}, &RollTransform());
}

void CameraConverter::ExportFieldOfViewCurve(Halvex::CRef camera) {
    if (KVizTakeNode* take = GetTakeNode())
        ExportChannelGroup(*this, {{Halvex::ProjectItem(camera).GetParameter(L"fov"), take->GetFieldOfViewCurve()}});
}

void CameraConverter::ExportTranslationCurves(Halvex::CRef camera) {
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(camera), *take));
}

void CameraConverter::ExportInterestOrRotationCurves(Halvex::CRef camera, KVizCamera* attribute) {
    if (!attribute) return;
    if (KVizNode* lookAt = mNode->GetLookAtTarget()) {
        // The interest's motion belongs to the node that stands for the interest.
        PluginNode* target = AsPluginNode(lookAt);
        if (!target || !target->HasHostObject()) return;
        if (KVizTakeNode* take = GetTakeNode(target))
            ExportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(target->GetHostRef()), *take));
        return;
    }
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, RotationChannels(Halvex::ProjectItem(camera), *take));
}

void CameraConverter::ImportAnimation() {
    if (!mNode || !ConverterOptionIsOn(kImportAnimation)) return;
    KVizTakeNode* take = mNode->GetCurrentTakeNode();
    if (!mNode->GetCamera() || !take) return;
    const Halvex::CRef host = GetHostRef();
    ImportTranslationCurves(host, take);
    // An aimed camera's angles turn its children, not its view: they come as the file has them.
    ImportRotationCurves(host, take);
    ImportFieldOfViewCurve(host, take);
    ImportRollCurve(host, take);
}

void CameraConverter::ImportTranslationCurves(Halvex::CRef camera, KVizTakeNode* take) {
    // A new camera gets its position only here: an axis without keys takes the file's value even
    // when another axis is animated.
    ImportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(camera), *take), nullptr, UnkeyedDefaults::kEachUnkeyed);
}

void CameraConverter::ImportRotationCurves(Halvex::CRef camera, KVizTakeNode* take) {
    // Without keys the camera keeps the rotation that aims it at its interest; with some, the
    // axes without keys take the file's angles, which the keyed ones were made with.
    ImportChannelGroup(*this, RotationChannels(Halvex::ProjectItem(camera), *take), nullptr,
                       UnkeyedDefaults::kEachUnkeyedWhenAnyKeyed);
}

void CameraConverter::ImportFieldOfViewCurve(Halvex::CRef camera, KVizTakeNode* take) {
    const KVizCamera* attribute = mNode->GetCamera();
    const int mode = static_cast<int>(attribute->GetApertureMode());
    KFCurve* curve = mode == KVizCamera::eHORIZONTAL_AND_VERTICAL ? take->GetFieldOfViewXCurve()
                     : mode == kApertureFocalLength                ? take->GetFocalLengthCurve()
                                                                   : take->GetFieldOfViewCurve();
    if (mode == kApertureFocalLength && curve) ConvertFocalLengthCurve(*curve, *attribute);
    ImportChannelGroup(*this, {{Halvex::ProjectItem(camera).GetParameter(L"fov"), curve}}, nullptr, UnkeyedDefaults::kNone);
}

void CameraConverter::ImportRollCurve(Halvex::CRef camera, KVizTakeNode* take) {
    const Halvex::Constraint direction = KinematicsConverter(Halvex::SceneItem(camera)).FindDirectionConstraint();
    if (!direction.IsValid()) return;
    ImportChannelGroup(*this, {{direction.GetParameter(L"roll"), take->GetRollCurve()}}, &RollTransform(),
                       UnkeyedDefaults::kWhenNoneKeyed);
}

void CameraConverter::ConvertFocalLengthCurve(KFCurve& curve, const KVizCamera& camera) {
    // A zero focal length or film width gives no angle: the camera keeps the field of view it had.
    const float former = static_cast<float>(camera.GetDefaultFieldOfView());
    bool kept = false;
    const auto fieldOfView = [&](float focalLength, bool note) {
        const double angle = camera.ComputeFieldOfView(focalLength);
        if (angle != 0.0) return static_cast<float>(angle);
        kept = kept || note;
        return former;
    };
    curve.SetDefaultValue(fieldOfView(curve.GetDefaultValue(), true));
    const int count = curve.GetKeyCount();
    for (int i = 0; i < count; ++i) {
        const float value = curve.GetKeyValue(i);
        const float time = static_cast<float>(curve.GetKeyTime(i).GetSeconds());
        const bool userTangents = curve.GetKeyInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC &&
                                  (curve.GetKeyTangentMode(i) & KFCURVE_TANGENT_USER) != 0;
        if (userTangents && i + 1 < count) {
            const float span = (static_cast<float>(curve.GetKeyTime(i + 1).GetSeconds()) - time) * curve.GetRightWeight(i);
            const float slope = curve.GetRightDerivative(i);
            if (span != 0.0f)
                curve.SetRightDerivative(i, (fieldOfView(value + slope * span, false) - fieldOfView(value, false)) / span);
        }
        if (userTangents && i > 0) {
            const float span = (time - static_cast<float>(curve.GetKeyTime(i - 1).GetSeconds())) * curve.GetLeftWeight(i);
            const float slope = curve.GetLeftDerivative(i);
            if (span != 0.0f)
                curve.SetLeftDerivative(i, (fieldOfView(value, false) - fieldOfView(value - slope * span, false)) / span);
        }
        curve.SetKeyValue(i, fieldOfView(value, true));
    }
    if (kept && mNode->mUserNotification) mNode->mUserNotification->AddDetail(kMessageCameraFieldOfView, mNode);
}

KVizCamera* CameraConverter::ImportCameraParameters() {
    KVizCamera* camera = mNode ? mNode->GetCamera() : nullptr;
    if (!camera) return nullptr;
    const Halvex::CRef host = GetHostRef();
    Halvex::ProjectItem item(host);
    SetVisibility(host, mNode->GetVisibility());
    ImportNearPlane(host, camera);
    ImportFarPlane(host, camera);
    double aspect = 1.0;
    bool windowSize = false;
    // A camera sized by the render window has no ratio of its own (the file gives none): the host
    // camera keeps the one it has, rather than a square picture.
    if (HostAspect(*camera, aspect, windowSize) && !windowSize) PutHost(item, L"aspect", Halvex::CValue(aspect));
    if (windowSize && mNode->mUserNotification)
        mNode->mUserNotification->AddDetail(kMessageCameraResolutionMode, KString("Window Size"));
    PutHost(item, L"pixelratio", Halvex::CValue(camera->GetPixelRatio()));
    const int mode = static_cast<int>(camera->GetApertureMode());
    if (mode != kApertureFocalLength) {
        PutHost(item, L"fov", Halvex::CValue(camera->GetDefaultFieldOfView()));
        PutHost(item, L"fovtype", Halvex::CValue(mode != KVizCamera::eVERTICAL));
    }
    PutHost(item, L"projplanelockaspect", Halvex::CValue(false));
    PutHost(item, L"projplanewidth", Halvex::CValue(camera->GetApertureWidth()));
    PutHost(item, L"projplaneheight", Halvex::CValue(camera->GetApertureHeight()));
    PutHost(item, L"projplanedist", Halvex::CValue(camera->GetFocalLength()));
    return camera;
}

void CameraConverter::ImportNearPlane(Halvex::CRef camera, KVizCamera* attribute) {
    Halvex::ProjectItem item(camera);
    PutHost(item, L"near", Halvex::CValue(attribute->GetNearPlane()));
}

void CameraConverter::ImportFarPlane(Halvex::CRef camera, KVizCamera* attribute) {
    Halvex::ProjectItem item(camera);
    PutHost(item, L"far", Halvex::CValue(attribute->GetFarPlane()));
}

void CameraConverter::CreateHostCamera() {
    if (!mNode) return;
    Halvex::X3DObject parent = Halvex::Application().GetActiveSceneRoot();
    if (PluginNode* parentNode = AsPluginNode(mNode->GetParent()); parentNode && parentNode->HasHostObject())
        parent = Halvex::X3DObject(parentNode->GetHostRef());
    KString name;
    HostNameFromVizName(name, KString(mNode->GetName()));
    Halvex::X3DObject camera = parent.AddCamera(L"Camera", HostText(name));

    // The interest of the preset stands for the file's look-at target when it can (the camera
    // keeps an interest of its own kind); otherwise it goes, and the import aims the camera at
    // the target's host object, if any.
    const Halvex::Constraint direction = KinematicsConverter(camera).FindDirectionConstraint();
    const Halvex::CRef presetInterest = direction.GetConstraining().GetItem(0L);
    if (PluginNode* target = AdoptableLookAtTarget(mNode); target && presetInterest.IsValid())
        AdoptInterest(target, Halvex::X3DObject(presetInterest));
    else if (presetInterest.IsValid())
        DeleteHostObject(presetInterest);

    if (!mNode->GetLookAtTarget()) {
        const KVizCamera* attribute = mNode->GetCamera();
        const KVizVec4 interest = attribute ? attribute->GetInterestPosition() : KVizVec4();
        KVizVec4 position;
        mNode->GetLclTranslation(position);
        const KVizVec4 aim(interest[0] - position[0], interest[1] - position[1], interest[2] - position[2], 1.0);
        KVizVec4 angles;
        ComposeRotation(angles, KVizVec4(0.0, 0.0, -1.0, 1.0), aim, KVizVec4(0.0, 0.0, 0.0, 1.0));
        camera.PutParameterValue(L"rotx", Halvex::CValue(angles[0]));
        camera.PutParameterValue(L"roty", Halvex::CValue(angles[1]));
        camera.PutParameterValue(L"rotz", Halvex::CValue(angles[2]));
    } else {
        // Aimed, the camera looks where its constraint turns it; its own angles are still the
        // frame its children stand in.
        KVizVec4 rotation;
        mNode->GetLclRotation(rotation);
        camera.PutParameterValue(L"rotx", Halvex::CValue(rotation[0]));
        camera.PutParameterValue(L"roty", Halvex::CValue(rotation[1]));
        camera.PutParameterValue(L"rotz", Halvex::CValue(rotation[2]));
    }
    mNode->SetHostRef(camera, false);
    ImportCameraParameters();
}
