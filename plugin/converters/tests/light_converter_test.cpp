/*
 * Takes lights from the host through LightConverter into a VIZ file and back, and checks both ends
 * of the trip. A light is built under root_, ExportLight gives its node a VIZ light and exports
 * it, RoundTrip passes the scene through the file, and ImportLight turns a node found by ReadNode
 * into a new host light. Nodes from before RoundTrip serve the checks of the export, nodes read
 * after it those of the import, so the order within a test matters. The last test skips the file
 * and hands nodes built by hand straight to the converter.
 */
#include <gtest/gtest.h>

#include "animation/kfcurve.h"
#include "camera_light_fixture.h"
#include "plugin/converters/light_converter.h"
#include "scene/kviz_light.h"

using namespace Halvex;

namespace camera_light_test::light_tests {

// Intensity and colour sit on the light's first shader, while cone, position and rotation are
// parameters of the light itself, so tests have to write and read them in different places.
ProjectItem ShaderOf(const CRef& light) { return ProjectItem(Light(light).GetShaders().GetItem(0L)); }

// Returns the parameter and not its value, so that one helper serves for setting, keying and
// reading a component.
Parameter ColorOf(const CRef& light, const wchar_t* component) {
    return ShaderOf(light).GetParameter(L"color").GetParameter(component);
}

// The stem is completed with the axis letter: L"pos" writes posx, posy and posz. The object is a
// handle taken by value, and the writes still reach the caller's light.
void PutVector(X3DObject object, const wchar_t* stem, double x, double y, double z) {
    const std::wstring base(stem);
    object.PutParameterValue(CString(base + L"x"), CValue(x));
    object.PutParameterValue(CString(base + L"y"), CValue(y));
    object.PutParameterValue(CString(base + L"z"), CValue(z));
}

// The light of a read node, created in the host and imported, after the import pass's own step:
// a light without a look-at target loses the post-rotation the export gave it.
void ImportLight(PluginNode* node) {
    // ImportRules shows a post-rotation being added when the light is created (5 and 10 give 15),
    // so the export's -90 about X would otherwise end up in the rotx of a light without a target.
    if (!node->GetLookAtTarget()) node->SetPostRotation(0, KVizVec4(0, 0, 0, 1));
    auto* converter = new LightConverter(nullptr, node);
    // Creation comes first because it binds the host light to the node; the animation import then
    // has an object to write to.
    converter->CreateHostLight();
    converter->SetFrameRate(30.0f);
    converter->ImportAnimation();
}

class LightConverterTest : public CameraLightTest {
protected:
    // Exports the host light and its animation and returns the node, still on the near side of the
    // file. withTarget asks for a light that has an interest, which is exported to a node of its
    // own.
    PluginNode* ExportLight(const char* name, const X3DObject& host, bool withTarget = false) {
        PluginNode* node = ExportNode(name, host, manager_->CreateKVizLight());
        // The target is attached before the converter runs, so the export already sees it. The
        // suffix matters as well: the tests look the target up as the light's name plus
        // "_Interest" after reading the file.
        if (withTarget) node->SetLookAtTarget(ExportNode((std::string(name) + "_Interest").c_str(), Directed(host).GetInterest(), nullptr));
        auto* converter = new LightConverter(scene_, node);
        converter->ExportObject();
        converter->ExportAnimation();
        return node;
    }
};

// Every kind of host light: its VIZ type and orientation settings on export, and the same light
// with its colour, intensity, cone, transform and visibility after the file and the import.
TEST_F(LightConverterTest, EveryKindOfLightTravelsThroughTheFile) {
    // One row describes a light and what both directions must make of it. The name doubles as node
    // name and as the key for ReadNode, so it has to be unique within the table.
    struct Case {
        const char* name;
        const wchar_t* preset;
        bool group;
        KVizLight::ELightType wantType;
        int wantHostType;
        bool target;
        KVizVec4 wantPost;
        bool visible;
    };
    // An interest comes either with the preset (Light_Spot) or with the group flag: "spot" and
    // "rigged" share the preset Spot, and only the grouped one gets a target. "infinite" and "sun"
    // both become directional and return as the infinite type. "infinite" is also the one hidden
    // light.
    const Case cases[] = {
        {"point", L"Light_Point", false, KVizLight::ePOINT, hxLightPoint, false, {-90, 0, 0, 1}, true},
        {"infinite", L"Light_Infinite", false, KVizLight::eDIRECTIONAL, hxLightInfinite, false, {-90, 0, 0, 1}, false},
        {"sun", L"Light_Sun", false, KVizLight::eDIRECTIONAL, hxLightInfinite, false, {-90, 0, 0, 1}, true},
        {"spot", L"Spot", false, KVizLight::eSPOT, hxLightSpot, false, {-90, 0, 0, 1}, true},
        {"aimed", L"Light_Spot", false, KVizLight::eSPOT, hxLightSpot, true, {0, 0, 0, 1}, true},
        {"rigged", L"Spot", true, KVizLight::eSPOT, hxLightSpot, true, {0, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        X3DObject light = root_.AddLight(c.preset, c.group, CString::FromUtf8(c.name));
        ASSERT_TRUE(light.IsValid()) << c.name;
        EXPECT_EQ(Directed(light).GetInterest().IsValid(), c.target) << c.name;
        PutVector(light, L"pos", 1, 2, 3);
        PutVector(light, L"rot", 10, 20, 30);
        // The cone is set on every kind of light, but it is compared for spots alone, here and
        // after the import.
        light.PutParameterValue(L"LightCone", CValue(60.0));
        ShaderOf(light).PutParameterValue(L"intensity", CValue(0.8));
        ColorOf(light, L"red").PutValue(CValue(0.2));
        ColorOf(light, L"green").PutValue(CValue(0.4));
        ColorOf(light, L"blue").PutValue(CValue(0.6));
        Property(light.GetProperties().GetItem(L"Visibility")).GetParameter(L"viewvis").PutValue(CValue(c.visible));
        PluginNode* node = ExportLight(c.name, light, c.target);
        const KVizLight* exported = node->GetLight();
        EXPECT_EQ(exported->GetLightType(), c.wantType) << c.name;
        // The host's intensity is a fraction and VIZ holds percent: 0.8 is exported as 80.
        EXPECT_NEAR(exported->GetDefaultIntensity(), 80.0, 1e-4) << c.name;
        const KVizVec4 post = node->GetPostRotation(0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(post[i], c.wantPost[i]) << c.name;
        if (c.wantType == KVizLight::eSPOT) {
            EXPECT_NEAR(exported->GetDefaultConeAngle(), 60.0, 1e-9) << c.name;
        }
        KVizVec4 rotation;
        node->GetLclRotation(rotation);
        // A light with a target exports no rotation of its own, since the target gives its
        // direction; the 10 degrees set above survive only on lights without one.
        EXPECT_NEAR(rotation[0], c.target ? 0.0 : 10.0, 1e-6) << c.name;
        // The 90 degrees about Z belong to the target case, where the ordinary post-rotation is
        // zero. A light without a target has it the other way round: -90 about X in the
        // post-rotation and nothing here.
        EXPECT_EQ(node->GetPostTargetRotation()[2], c.target ? 90.0 : 0.0) << c.name;
        EXPECT_EQ(node->GetUpTargetRotation()[2], c.target ? 90.0 : 0.0) << c.name;
    }
    // All lights go through the file together, so the second loop also shows that they do not mix
    // up each other's values.
    RoundTrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginNode* node = ReadNode(c.name);
        ASSERT_NE(node, nullptr);
        ImportLight(node);
        const Light light(node->GetHostRef());
        ASSERT_TRUE(light.IsValid());
        EXPECT_EQ(light.GetName(), CString::FromUtf8(c.name));
        EXPECT_EQ(light.GetOGLLight().GetType(), c.wantHostType);
        // A spot aimed at a look-at target comes back with an interest of its own kind, which
        // stands for the target; other lights come alone.
        if (c.target) {
            const PluginNode* target = ReadNode((std::string(c.name) + "_Interest").c_str());
            ASSERT_NE(target, nullptr);
            // The target's node must be bound to the interest the new light brought along, not to
            // a separate object.
            EXPECT_EQ(CRef(light.GetInterest()), target->GetHostRef());
            EXPECT_EQ(light.GetInterest().GetType(), hxSpotInterestPrimType);
            EXPECT_EQ(light.GetInterest().GetName(), CString::FromUtf8(c.name) + CString(L"_Interest"));
        } else {
            EXPECT_FALSE(light.GetInterest().IsValid());
        }
        EXPECT_NEAR(Value(ShaderOf(light), L"intensity"), 0.8, 1e-6);
        EXPECT_NEAR(static_cast<double>(ColorOf(light, L"red").GetValue()), 0.2, 1e-6);
        EXPECT_NEAR(static_cast<double>(ColorOf(light, L"green").GetValue()), 0.4, 1e-6);
        EXPECT_NEAR(static_cast<double>(ColorOf(light, L"blue").GetValue()), 0.6, 1e-6);
        if (c.wantType == KVizLight::eSPOT) {
            EXPECT_NEAR(Value(light, L"LightCone"), 60.0, 1e-6);
        }
        for (const auto& [name, value] : {std::pair{L"posx", 1.0}, {L"posy", 2.0}, {L"posz", 3.0}})
            EXPECT_NEAR(Value(light, name), value, 1e-6);
        // An aimed light comes back with zero rotation parameters, matching the zero rotation
        // exported for it.
        for (const auto& [name, value] : {std::pair{L"rotx", 10.0}, {L"roty", 20.0}, {L"rotz", 30.0}})
            EXPECT_NEAR(Value(light, name), c.target ? 0.0 : value, 1e-5) << CString(name).ToUtf8();
        const Property visibility(light.GetProperties().GetItem(L"Visibility"));
        EXPECT_EQ(static_cast<bool>(visibility.GetParameterValue(L"viewvis")), c.visible);
        // Only viewvis was set before the export, yet both flags are expected to follow it: for
        // "infinite" rendvis comes back false too.
        EXPECT_EQ(static_cast<bool>(visibility.GetParameterValue(L"rendvis")), c.visible);
    }
}

// Colour, intensity, transform and cone keys come back as the host had them; the rotation of a
// light aiming at an interest and the cone of a light that is no spot stay out of the file.
TEST_F(LightConverterTest, AnimationRoundTrip) {
    X3DObject point = root_.AddLight(L"Point", false, L"bulb");
    PutVector(point, L"pos", 1, 2, 3);
    ColorOf(point, L"green").PutValue(CValue(0.4));
    // A key is written as time, value and interpolation. ImportRules shows that 2 stands for
    // linear, because a linear VIZ key comes back with it.
    Animate(ColorOf(point, L"red"), {{1, 0.1, 2}, {10, 0.9, 3}, {20, 0.3, 1}});
    Animate(ShaderOf(point).GetParameter(L"intensity"), {{1, 0.5, 2}, {30, 0.9, 2}});
    Animate(point.GetParameter(L"posx"), {{1, -1.0, 3}, {25, 4.0, 3}});
    Animate(point.GetParameter(L"rotz"), {{5, 0.0, 2}, {25, 180.0, 2}});
    Animate(point.GetParameter(L"LightCone"), {{1, 20.0, 2}, {25, 40.0, 2}});
    // The expected keys are taken from the host before the export, so the comparison is with what
    // the host really stored.
    const std::vector<HostKey> red = KeysOf(ColorOf(point, L"red")), posx = KeysOf(point.GetParameter(L"posx"));
    const std::vector<HostKey> rotz = KeysOf(point.GetParameter(L"rotz"));
    std::vector<HostKey> intensity = KeysOf(ShaderOf(point).GetParameter(L"intensity"));

    X3DObject spot = root_.AddLight(L"Light_Spot", false, L"beam");
    const X3DObject interest = Directed(spot).GetInterest();
    Animate(spot.GetParameter(L"LightCone"), {{1, 20.0, 2}, {25, 40.0, 3}});
    Animate(spot.GetParameter(L"rotx"), {{1, 0.0, 2}, {25, 90.0, 2}});
    Animate(interest.GetParameter(L"posy"), {{1, 0.0, 2}, {25, 9.0, 2}});
    const std::vector<HostKey> cone = KeysOf(spot.GetParameter(L"LightCone"));

    // A point light that aims at something all the same.
    X3DObject aimed = root_.AddLight(L"Point", false, L"aimed");
    // This light has no interest; only the direction constraint makes it an aiming light. It is
    // exported without a look-at target, so the constraint alone must keep its rotx keys out.
    aimed.GetKinematics().AddConstraint(L"Direction", CValue(CRef(root_.AddNull(L"target"))));
    Animate(aimed.GetParameter(L"rotx"), {{1, 0.0, 2}, {25, 90.0, 2}});

    PluginNode* bulb = ExportLight("bulb", point);
    PluginNode* beam = ExportLight("beam", spot, true);
    ExportLight("aimed", aimed);
    KVizTakeNode* bulbTake = bulb->GetCurrentTakeNode();
    // Index 1 is the second key, 0.9 in the host and 90 percent in VIZ.
    EXPECT_FLOAT_EQ(bulbTake->GetIntensityCurve()->GetKeyValue(1), 90.0f);
    EXPECT_EQ(bulbTake->GetConeAngleCurve()->GetKeyCount(), 0);
    EXPECT_EQ(beam->GetCurrentTakeNode()->GetRotationXCurve()->GetKeyCount(), 0);
    EXPECT_EQ(beam->GetCurrentTakeNode()->GetConeAngleCurve()->GetKeyCount(), 2);
    // The aim of the spot is animated through its target: the posy keys of the interest are found
    // on the target's node, while the spot's own rotx keys were dropped.
    EXPECT_EQ(dynamic_cast<PluginNode*>(beam->GetLookAtTarget())->GetCurrentTakeNode()->GetTranslationYCurve()->GetKeyCount(), 2);

    RoundTrip();
    PluginNode* readAimed = ReadNode("aimed");
    ASSERT_NE(readAimed, nullptr);
    EXPECT_EQ(readAimed->GetCurrentTakeNode()->GetRotationXCurve()->GetKeyCount(), 0);
    for (const char* name : {"bulb", "beam"}) ImportLight(ReadNode(name));
    const Light readPoint(ReadNode("bulb")->GetHostRef());
    ExpectSameKeys(KeysOf(ColorOf(readPoint, L"red")), red, "red");
    ExpectSameKeys(KeysOf(ShaderOf(readPoint).GetParameter(L"intensity")), intensity, "intensity");
    ExpectSameKeys(KeysOf(readPoint.GetParameter(L"posx")), posx, "posx");
    ExpectSameKeys(KeysOf(readPoint.GetParameter(L"rotz")), rotz, "rotz");
    EXPECT_FALSE(readPoint.GetParameter(L"LightCone").IsAnimated());
    // Only red has keys: green and blue keep what the new light has.
    EXPECT_EQ(static_cast<double>(ColorOf(readPoint, L"green").GetValue()), 1.0);
    // Translation and rotation axes without keys take the file's values.
    EXPECT_NEAR(Value(readPoint, L"posy"), 2.0, 1e-6);
    EXPECT_NEAR(Value(readPoint, L"posz"), 3.0, 1e-6);

    const Light readSpot(ReadNode("beam")->GetHostRef());
    ExpectSameKeys(KeysOf(readSpot.GetParameter(L"LightCone")), cone, "cone");
    EXPECT_FALSE(readSpot.GetParameter(L"rotx").IsAnimated());
}

// The VIZ side alone: percent intensities, the rotation an infinite light is created with, a
// light type the host has no preset for, and the animation option.
TEST_F(LightConverterTest, ImportRules) {
    PluginNode* node = Node("sky");
    KVizLight* light = manager_->CreateKVizLight();
    node->SetNodeAttribute(light);
    light->SetLightType(KVizLight::eDIRECTIONAL);
    node->SetLclRotation(KVizVec4(10, 20, 30, 1));
    // Set directly on the node and not cleared, as ImportLight would do, so that its effect on the
    // created light can be seen: rotx becomes 10 + 5 = 15, and the other axes keep 20 and 30.
    node->SetPostRotation(0, KVizVec4(5, 0, 0, 1));
    auto* converter = new LightConverter(nullptr, node);
    KVizTakeNode* take = converter->GetTakeNode();
    take->GetIntensityCurve()->SetDefaultValue(80.0f);
    // Switched off before the light is made, so that the 80 percent waiting on the curve must not
    // reach the host: the intensity stays at 1.0 until the option is on again.
    SetOption(kImportAnimationOption, false);
    converter->CreateHostLight();
    const Light host(node->GetHostRef());
    ASSERT_TRUE(host.IsValid());
    EXPECT_EQ(host.GetOGLLight().GetType(), hxLightInfinite);
    EXPECT_NEAR(Value(host, L"rotx"), 15.0, 1e-9);
    EXPECT_NEAR(Value(host, L"roty"), 20.0, 1e-9);
    EXPECT_NEAR(Value(host, L"rotz"), 30.0, 1e-9);
    converter->ImportAnimation();
    EXPECT_EQ(Value(ShaderOf(host), L"intensity"), 1.0);

    SetOption(kImportAnimationOption, true);
    converter->ImportAnimation();
    // A curve without keys still counts: its default value of 80 arrives as a plain 0.8.
    EXPECT_NEAR(Value(ShaderOf(host), L"intensity"), 0.8, 1e-6);
    // Once there is a key, it replaces the default: 50 percent at time 0 becomes one host key of
    // 0.5.
    take->GetIntensityCurve()->KeySet(0, KTime(0), 50.0f, KFCURVE_INTERPOLATION_LINEAR);
    converter->ImportAnimation();
    ExpectSameKeys(KeysOf(ShaderOf(host).GetParameter(L"intensity")), {{0, 0.5, 2}}, "intensity");

    // A name longer than any fixed buffer arrives whole.
    const std::string longName(1500, 'k');
    // The part up to "::" is a namespace and is dropped; the host name is the 1500 letters alone.
    PluginNode* named = Node(("Lights::" + longName).c_str());
    KVizLight* point = manager_->CreateKVizLight();
    named->SetNodeAttribute(point);
    (new LightConverter(nullptr, named))->CreateHostLight();
    EXPECT_EQ(HXObject(named->GetHostRef()).GetName(), CString::FromUtf8(longName.c_str()));

    // A light the host has no preset for: no host object.
    PluginNode* strange = Node("strange");
    KVizLight* other = manager_->CreateKVizLight();
    strange->SetNodeAttribute(other);
    // A value with no matching preset. Creation must then leave the node unbound and nothing of
    // that name under the root.
    other->SetLightType(static_cast<KVizLight::ELightType>(7));
    (new LightConverter(nullptr, strange))->CreateHostLight();
    EXPECT_FALSE(strange->HasHostObject());
    EXPECT_EQ(root_.FindChildren(L"strange").GetCount(), 0);

    // A node bound to something that is no light exports nothing.
    PluginNode* notLight = Node("null", root_.AddNull(L"null"));
    KVizLight* untouched = manager_->CreateKVizLight();
    notLight->SetNodeAttribute(untouched);
    // The new light's own default serves as the reference, so the check does not depend on what
    // that default is.
    const double before = untouched->GetDefaultIntensity();
    (new LightConverter(nullptr, notLight))->ExportObject();
    EXPECT_EQ(untouched->GetDefaultIntensity(), before);
}

}  // namespace camera_light_test::light_tests
