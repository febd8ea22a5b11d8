/*
 * Carries a light between the host and a VIZ scene in both directions. On export the static values
 * go to the node and its light attribute, and the animation goes channel by channel to curves of a
 * take node; a spot that aims at an interest is oriented by its look-at target rather than by its
 * own angles. On import CreateHostLight makes the host object and binds it to the node, so it has
 * to run before ImportAnimation, which fills that object's parameters from the current take. Both
 * directions pair host parameters with the same curves, and the two intensity scales must stay
 * inverse to each other.
 */
#include "plugin/converters/light_converter.h"

#include "animation/kviz_take_node.h"
#include "plugin/converters/converter_channels.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/converters/preset_interest.h"
#include "scene/kviz_light.h"

namespace {

constexpr int kImportAnimation = 36;

// VIZ intensities are percentages of the host shader's.
const CurveValueTransform& PercentValue() {
    // Built at first use and kept, because callers pass its address on to the channel functions. A
    // host intensity of 0.75 becomes 75.
    static const ValueScaleTransform percent(100.0);
    return percent;
}

const CurveValueTransform& FractionValue() {
    // The inverse of PercentValue: a key of 75 comes back as 0.75.
    static const ValueScaleTransform fraction(0.01);
    return fraction;
}

// The host lights' preset by VIZ light type.
const wchar_t* const kPresets[] = {L"Point", L"Infinite", L"Spot"};
// The spot preset that comes with an interest aimed at by the spot's direction constraint.
const wchar_t* const kSpotWithInterest = L"Light_Spot";

// The first shader of the light carries its colour and intensity.
Halvex::ProjectItem FirstShader(const Halvex::CRef& light) { return Halvex::ProjectItem(Halvex::Light(light).GetShaders().GetItem(0L)); }

// Pairs red, green and blue with the X, Y and Z colour curves. Export and import both use this
// table, so a changed pairing stays consistent between them.
std::vector<ParameterChannel> ColorChannels(const Halvex::CRef& light, KVizTakeNode& take) {
    const Halvex::Parameter color = FirstShader(light).GetParameter(L"color");
    return {{color.GetParameter(L"red"), take.GetColorXCurve()},
            {color.GetParameter(L"green"), take.GetColorYCurve()},
            {color.GetParameter(L"blue"), take.GetColorZCurve()}};
}

bool HasInterest(const Halvex::CRef& light) { return Halvex::Directed(light).GetInterest().IsValid(); }

// A null attribute counts as no spot, so callers may pass GetLight() unchecked.
bool IsSpot(const KVizLight* attribute) { return attribute && attribute->GetLightType() == KVizLight::eSPOT; }

KVizVec4 Point(const double values[3]) { return KVizVec4(values[0], values[1], values[2], 1.0); }

}  // namespace

LightConverter::LightConverter(KVizScene* scene, PluginNode* node) : ObjectConverter(node), mScene(scene) {}

void LightConverter::ExportObject() {
    const Halvex::Light light(GetHostRef());
    KVizLight* attribute = mNode ? mNode->GetLight() : nullptr;
    if (!light.IsValid() || !attribute) return;
    const Halvex::OGLLight description = light.GetOGLLight();
    // Keeps the local state after its first read, so the translation and the angles below come
    // from a single fetch.
    const KinematicsConverter kinematics{light};
    double translation[3], rotation[3];
    kinematics.GetLocalTranslation(translation);
    // The angles in the light's own rotation order; GetLocalRotation would give XYZ angles, which
    // differ for a light with another order.
    kinematics.GetLocalAngles(rotation);
    const Halvex::ProjectItem shader = FirstShader(light);
    const Halvex::Parameter color = shader.GetParameter(L"color");
    // The angle in the OpenGL description is doubled for the attribute: 20 is written as 40.
    const double cone = description.GetConeAngle() * 2.0;
    const bool visible = GetVisibility(light);

    // The same factor as PercentValue, so that the default and the keys of the intensity curve
    // agree.
    attribute->SetDefaultIntensity(static_cast<float>(shader.GetParameterValue(L"intensity")) * 100.0);
    attribute->SetDefaultColor(KVizColorRGBA(static_cast<double>(color.GetParameterValue(L"red")),
                                             static_cast<double>(color.GetParameterValue(L"green")),
                                             static_cast<double>(color.GetParameterValue(L"blue")), 1.0));
    mNode->SetLclTranslation(Point(translation));
    // Provisional for a spot with an interest, whose angles are replaced by zeros below.
    mNode->SetLclRotation(Point(rotation));
    mNode->SetVisibility(visible);
    mNode->SetDefaultVisibility(visible ? 1.0 : 0.0);

    // VIZ lights shine along another axis than the host's: a fixed rotation after the node's own
    // makes up for it, or, for a spot aiming at its interest, the target rotations.
    const KVizVec4 quarterTurnX(-90.0, 0.0, 0.0, 1.0);
    // A host type without a case keeps the light type the attribute already has and gets no
    // post-rotation; its colour, intensity and transform are already written.
    switch (description.GetType()) {
        case Halvex::hxLightPoint:
            attribute->SetLightType(KVizLight::ePOINT);
            mNode->SetPostRotation(0, quarterTurnX);
            break;
        case Halvex::hxLightInfinite:
        // A sun is not told apart from an infinite light in the file, so it returns as the
        // Infinite preset.
        case Halvex::hxLightSun:
            attribute->SetLightType(KVizLight::eDIRECTIONAL);
            mNode->SetPostRotation(0, quarterTurnX);
            break;
        case Halvex::hxLightSpot:
            attribute->SetDefaultFog(0.0);
            attribute->SetLightType(KVizLight::eSPOT);
            attribute->SetDefaultConeAngle(cone);
            if (light.GetInterest().IsValid()) {
                mNode->SetPostTargetRotation(KVizVec4(0.0, 0.0, 90.0, 1.0));
                mNode->SetUpTargetRotation(KVizVec4(0.0, 0.0, 90.0, 1.0));
                // The look-at target gives the direction, so the angles written above must go.
                // ExportAnimation likewise leaves out the rotation curves of a light with an
                // interest.
                mNode->SetLclRotation(KVizVec4(0.0, 0.0, 0.0, 1.0));
            } else {
                mNode->SetPostRotation(0, quarterTurnX);
            }
            break;
        default: break;
    }
}

void LightConverter::ExportAnimation() {
    if (!mNode) return;
    const Halvex::CRef host = GetHostRef();
    ExportColorCurves(host);
    ExportIntensityCurve(host);
    ExportTranslationCurves(host);
    if (!HasInterest(host)) ExportRotationCurves(host);
    if (IsSpot(mNode->GetLight())) ExportConeAngleCurve(host);
    ExportInterestTranslationCurves(host, mNode->GetLight());
}

void LightConverter::ExportColorCurves(Halvex::CRef light) {
    // Without a take node there is nowhere to put curves, and the group is skipped; the other
    // curve exports do the same.
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, ColorChannels(light, *take));
}

void LightConverter::ExportIntensityCurve(Halvex::CRef light) {
    if (KVizTakeNode* take = GetTakeNode())
        ExportChannelGroup(*this, {{FirstShader(light).GetParameter(L"intensity"), take->GetIntensityCurve()}}, &PercentValue());
}

void LightConverter::ExportTranslationCurves(Halvex::CRef light) {
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(light), *take));
}

void LightConverter::ExportRotationCurves(Halvex::CRef light) {
    if (KVizTakeNode* take = GetTakeNode()) ExportChannelGroup(*this, RotationChannels(Halvex::ProjectItem(light), *take));
}

void LightConverter::ExportConeAngleCurve(Halvex::CRef light) {
    // Unlike the static cone angle, the LightCone parameter goes across without a scale.
    if (KVizTakeNode* take = GetTakeNode())
        ExportChannelGroup(*this, {{Halvex::ProjectItem(light).GetParameter(L"LightCone"), take->GetConeAngleCurve()}});
}

void LightConverter::ExportInterestTranslationCurves(Halvex::CRef light, KVizLight* attribute) {
    // Relies on ExportAnimation having checked mNode, which is used below without a test.
    if (!IsSpot(attribute) || !HasInterest(light)) return;
    // The interest's motion belongs to the node that stands for the interest.
    auto* target = dynamic_cast<PluginNode*>(mNode->GetLookAtTarget());
    // A target that is another kind of node, or has no host object, offers no parameters to read
    // the motion from.
    if (!target || !target->HasHostObject()) return;
    // Asks for the take node of the target, not of the light: otherwise the interest's motion
    // would land on the light's own translation curves.
    if (KVizTakeNode* take = GetTakeNode(target))
        ExportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(target->GetHostRef()), *take));
}

void LightConverter::ImportAnimation() {
    // With the option off, the host light keeps the values it was created with.
    if (!mNode || !ConverterOptionIsOn(kImportAnimation)) return;
    KVizTakeNode* take = mNode->GetCurrentTakeNode();
    const KVizLight* attribute = mNode->GetLight();
    if (!attribute || !take) return;
    const Halvex::CRef host = GetHostRef();
    ImportColorCurves(host, take);
    ImportIntensityCurve(host, take);
    ImportTranslationCurves(host, take);
    // An aimed light's angles turn its children, not its beam: they come as the file has them.
    ImportRotationCurves(host, take);
    if (IsSpot(attribute)) ImportConeAngleCurve(host, take);
}

void LightConverter::ImportColorCurves(Halvex::CRef light, KVizTakeNode* take) {
    ImportChannelGroup(*this, ColorChannels(light, *take), nullptr, UnkeyedDefaults::kWhenNoneKeyed);
}

void LightConverter::ImportIntensityCurve(Halvex::CRef light, KVizTakeNode* take) {
    // Must undo the percentage applied on export, or each round trip would multiply the intensity
    // by 100.
    ImportChannelGroup(*this, {{FirstShader(light).GetParameter(L"intensity"), take->GetIntensityCurve()}}, &FractionValue(),
                       UnkeyedDefaults::kWhenNoneKeyed);
}

void LightConverter::ImportTranslationCurves(Halvex::CRef light, KVizTakeNode* take) {
    ImportChannelGroup(*this, TranslationChannels(Halvex::ProjectItem(light), *take), nullptr, UnkeyedDefaults::kEachUnkeyed);
}

void LightConverter::ImportRotationCurves(Halvex::CRef light, KVizTakeNode* take) {
    ImportChannelGroup(*this, RotationChannels(Halvex::ProjectItem(light), *take), nullptr, UnkeyedDefaults::kEachUnkeyed);
}

void LightConverter::ImportConeAngleCurve(Halvex::CRef light, KVizTakeNode* take) {
    ImportChannelGroup(*this, {{Halvex::ProjectItem(light).GetParameter(L"LightCone"), take->GetConeAngleCurve()}}, nullptr,
                       UnkeyedDefaults::kWhenNoneKeyed);
}

void LightConverter::CreateHostLight() {
    // A node without a light attribute is left as it is, with no host object made.
    const KVizLight* attribute = mNode ? mNode->GetLight() : nullptr;
    if (!attribute) return;
    Halvex::X3DObject parent = Halvex::Application().GetActiveSceneRoot();
    // The light is created under the parent's host object, so parents must be bound before their
    // children; otherwise it goes under the scene root.
    if (auto* parentNode = dynamic_cast<PluginNode*>(mNode->GetParent()); parentNode && parentNode->HasHostObject())
        parent = Halvex::X3DObject(parentNode->GetHostRef());
    KString name;
    HostNameFromVizName(name, KString(mNode->GetName()));
    const int type = static_cast<int>(attribute->GetLightType());
    Halvex::X3DObject light;
    // A spot whose look-at target can take the interest of the host's spot preset gets that
    // preset: the target comes back as the spot's own interest.
    PluginNode* target = type == KVizLight::eSPOT ? AdoptableLookAtTarget(mNode) : nullptr;
    if (target) {
        light = parent.AddLight(kSpotWithInterest, false, HostText(name));
        // The preset brings its own interest, which is handed to the target node so that the two
        // stand for one object.
        AdoptInterest(target, Halvex::Directed(light).GetInterest());
    } else if (type >= KVizLight::ePOINT && type <= KVizLight::eSPOT) {
        // The range test above keeps the type a valid index into kPresets; for other types the
        // handle stays empty.
        light = parent.AddLight(kPresets[type], false, HostText(name));
    }
    // Point lights get no angles here, since they shine alike in every direction.
    if (type == KVizLight::eDIRECTIONAL || type == KVizLight::eSPOT) {
        // The node's rotation with the X angle of its post-rotation added (the import pass has
        // already cleared the post-rotation the export gives lights without a look-at target).
        KVizVec4 rotation;
        mNode->GetLclRotation(rotation);
        const KVizVec4 post = mNode->GetPostRotation(0);
        // Only the X angle of the post-rotation is taken over: a node turned 30 with a
        // post-rotation of 90 gives a rotx of 120.
        light.PutParameterValue(L"rotx", Halvex::CValue(rotation[0] + post[0]));
        light.PutParameterValue(L"roty", Halvex::CValue(rotation[1]));
        light.PutParameterValue(L"rotz", Halvex::CValue(rotation[2]));
    }
    mNode->SetHostRef(light, false);
    SetVisibility(light, mNode->GetVisibility());
}
