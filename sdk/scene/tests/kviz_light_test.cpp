// Lights: the properties of a new light, the light-type texts, the channels per take, the
// default-value accessors attached and detached, the shadow properties, copy and clone.
#include <gtest/gtest.h>

#include <string>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_light.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Exercises lights made through the manager the base fixture holds. A light's state shows in two
// places, the mirror object behind GetInternalObjectImpl and the typed properties the light's own
// FindProperty answers, and the tests compare both with the light's accessors. Once the light is
// connected to a node a third place joins them, the channels in the node's takes, and the
// default-value accessors then answer from the default take's curves until the light is
// disconnected.
class KVizLightTest : public KVizSceneTest {
protected:
    // EXPECT_NE rather than ASSERT_NE, because the ASSERT macros return without a value and so
    // need a void function. A failed creation is reported, but the null still reaches the caller.
    KVizLight* NewLight(const char* name = "light") {
        KVizLight* light = KVizLight::Create(mManager.get(), name);
        EXPECT_NE(light, nullptr);
        return light;
    }
    // Searches the mirror instead of the light, so a test can tell what a setter left there apart
    // from what the accessor answers.
    static KProperty* Older(KVizLight* light, const char* name) {
        return light->GetInternalObjectImpl()->FindProperty(name);
    }
};

// Accepts a null parent, and hands the index FindIndex answers straight to Get without a check.
// The channel test counts on this chain answering null for a name that is gone after the light is
// disconnected.
KFCurveNode* LightChild(const KFCurveNode* parent, const char* name) {
    return parent ? parent->Get(parent->FindIndex(name)) : nullptr;
}

struct MirrorCase {
    const char* mName;
    int mTypeCode;
    bool mAnimatable;
    // Scalar rows fill the first slot only; aggregate initialisation zeroes the rest, and the test
    // does not compare those.
    double mValue[3];
};

// The mirror's properties in declaration order ("GoboProperty", an object list, comes last).
const MirrorCase kMirror[] = {
    {"Color", eKPropertyColorRGB, true, {1, 1, 1}},
    {"Intensity", eKPropertyDouble, true, {100}},
    {"Cone angle", eKPropertyDouble, true, {45}},
    {"Fog", eKPropertyDouble, true, {50}},
    {"LightType", eKPropertyEnum, false, {0}},
    {"CastLightOnObject", eKPropertyBool, false, {1}},
    {"DrawGroundProjection", eKPropertyBool, false, {1}},
    {"DrawFrontFacingVolumetricLight", eKPropertyBool, false, {0}},
    {"DrawVolumetricLight", eKPropertyBool, false, {1}},
};

// The data type is matched by its name text, and that same text decides how the first test reads
// the value back.
struct TypedCase {
    const char* mName;
    const char* mDataType;
    // Only the first slot is compared, and only for rows other than ColorAndAlpha. The colour row
    // is checked against literals in the test, so a new colour default has to be changed there as
    // well.
    double mValue[4];
};

// The order matters: row i is expected at position kCount + 1 + i of the mirror.
const TypedCase kTyped[] = {
    {"DecayType", "Enum", {0}},
    {"DecayStart", "Number", {1.0}},
    {"EnableNearAttenuation", "Bool", {0}},
    {"NearAttenuationStart", "Number", {0}},
    {"NearAttenuationEnd", "Number", {0}},
    {"EnableFarAttenuation", "Bool", {0}},
    {"FarAttenuationStart", "Number", {0}},
    {"FarAttenuationEnd", "Number", {0}},
    {"CastShadows", "Bool", {0}},
    {"ShadowColor", "ColorAndAlpha", {0, 0, 0, 1}},
};

TEST_F(KVizLightTest, NewLightHasItsPropertiesWithTheirValues) {
    KVizLight* light = NewLight();
    KObject* mirror = light->GetInternalObjectImpl();
    // Counted from the tables, so a new row moves the expected positions with it. Nine mirror
    // rows, the gobo list and ten typed rows make 20 properties.
    constexpr int kCount = static_cast<int>(sizeof(kMirror) / sizeof(kMirror[0]));
    constexpr int kTypedCount = static_cast<int>(sizeof(kTyped) / sizeof(kTyped[0]));
    // The typed properties are mirrored after the mirror's own.
    ASSERT_EQ(mirror->GetPropertyCount(), kCount + 1 + kTypedCount);
    // With nine mirror rows at 0 to 8 and the gobo list at 9, the typed names are read from
    // positions 10 to 19.
    for (int i = 0; i < kTypedCount; ++i)
        EXPECT_STREQ(mirror->GetPropertyAt(kCount + 1 + i)->GetName(), kTyped[i].mName);
    for (int i = 0; i < kCount; ++i) {
        const MirrorCase& row = kMirror[i];
        SCOPED_TRACE(row.mName);
        KProperty* property = mirror->GetPropertyAt(i);
        EXPECT_STREQ(property->GetName(), row.mName);
        EXPECT_EQ(property->GetType(), row.mTypeCode);
        EXPECT_EQ(property->IsAnimatable(), row.mAnimatable);
        // GetAsDoubles is given no size, so the buffer has to hold the widest value a row can
        // have.
        double values[16] = {};
        ASSERT_TRUE(property->GetAsDoubles(values));
        const int components = row.mTypeCode == eKPropertyColorRGB ? 3 : 1;
        for (int c = 0; c < components; ++c) EXPECT_EQ(values[c], row.mValue[c]);
    }
    // Checked outside the table because it is an object list and has no number to compare.
    KProperty* gobo = mirror->GetPropertyAt(kCount);
    EXPECT_STREQ(gobo->GetName(), "GoboProperty");
    EXPECT_EQ(gobo->GetType(), eKPropertyObject);
    EXPECT_EQ(light->GetInternalObjectImpl()->FindProperty("GoboProperty"), gobo);

    for (const TypedCase& row : kTyped) {
        SCOPED_TRACE(row.mName);
        KVizProperty property = light->FindProperty(row.mName);
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetPropertyDataType().GetName(), row.mDataType);
        if (std::string(row.mDataType) == "ColorAndAlpha") {
            // Starts at 0.5 throughout, so a read that reports success without writing would fail
            // the checks for 0 and 1 below.
            KVizColorRGBA color(0.5, 0.5, 0.5, 0.5);
            ASSERT_TRUE(property.GetDouble4Raw(color));
            EXPECT_EQ(color.GetRed(), 0);
            EXPECT_EQ(color.GetAlpha(), 1);
        } else {
            EXPECT_EQ(property.GetDouble(), row.mValue[0]);
        }
    }

    EXPECT_EQ(light->GetLightType(), KVizLight::ePOINT);
    EXPECT_TRUE(light->GetCastLightOnObject());
    EXPECT_TRUE(light->GetDrawGroundProjection());
    EXPECT_TRUE(light->GetDrawVolumetricLight());
    EXPECT_FALSE(light->GetDrawFrontFacingVolumetricLight());
    // With no gobo file set the answer is null, not an empty string.
    EXPECT_EQ(light->GetFileName(), nullptr);
    EXPECT_EQ(light->GetAttributeType(), 9);
    EXPECT_STREQ(light->GetTypeName().Buffer(), "Light");
    ASSERT_EQ(light->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(light->GetTypeNameList().GetStringAt(0), "Light");
    // Starts black, so the ones checked below can only have come from the light's colour.
    KVizColorRGBA color(0, 0, 0, 0.25);
    light->GetDefaultColor(color);
    EXPECT_EQ(color.GetRed(), 1);
    EXPECT_EQ(color.GetBlue(), 1);
    EXPECT_EQ(color.GetAlpha(), 0.25);  // left as the caller set it
    EXPECT_EQ(light->GetDefaultIntensity(), 100);
    EXPECT_EQ(light->GetDefaultConeAngle(), 45);
    EXPECT_EQ(light->GetDefaultFog(), 50);
}

TEST_F(KVizLightTest, LightTypeNamesItsValues) {
    KVizLight* light = NewLight();
    KProperty* type = Older(light, "LightType");
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetEnumItem(0), "Point Light");
    EXPECT_STREQ(type->GetEnumItem(1), "Infinite Light");
    EXPECT_STREQ(type->GetEnumItem(2), "Spot Light");
    // Three items sit at 0 to 2, so 3 is the first index past the end; it and a negative index
    // both answer null.
    EXPECT_EQ(type->GetEnumItem(3), nullptr);
    EXPECT_EQ(type->GetEnumItem(-1), nullptr);
    // The enum value is stored as the item's index: eSPOT must read back as 2, the place of "Spot
    // Light". Reordering the texts or the enum alone would break this.
    light->SetLightType(KVizLight::eSPOT);
    EXPECT_EQ(type->GetAsInt(), 2);
}

TEST_F(KVizLightTest, AttachingBuildsTheChannelsInEveryTakeLinkedInTheDefaultOne) {
    KVizNode* node = Node("lightNode");
    // The second take has to exist before the light is connected, since the test is about channels
    // being built in takes that are already there.
    ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
    KVizLight* light = NewLight();
    light->SetDefaultIntensity(250);  // detached: only the property
    EXPECT_EQ(light->GetDefaultIntensity(), 250);
    // Compared as a difference, so links the node already has do not disturb the count.
    const int linksBefore = node->GetPropertyCurveLinkCount();
    ASSERT_TRUE(node->ConnectSrcObject(light));
    // Three colour components plus intensity, cone angle and fog make six. Linking both takes
    // would have made twelve.
    EXPECT_EQ(node->GetPropertyCurveLinkCount() - linksBefore, 6);
    struct Expected {
        const char* name;
        float value;
        float red;
    } expected[] = {{"Intensity", 100, 0.97f}, {"Cone angle", 45, 0.82f}, {"Fog", 50, 0.82f}};
    for (int t = 0; t < 2; ++t) {
        KFCurveNode* root = node->GetTakeNode(t)->GetKFCurveNode();
        SCOPED_TRACE(node->GetTakeNode(t)->GetName());
        KFCurveNode* color = LightChild(root, "Color");
        ASSERT_NE(color, nullptr);
        // Color only groups its three component children; the curves hang on those, not on the
        // parent.
        EXPECT_EQ(color->GetCurve(), nullptr);
        ASSERT_EQ(color->GetCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(color->Get(i)->GetCurve()->GetDefaultValue(), 1.0f);
        for (const Expected& e : expected) {
            KFCurveNode* channel = LightChild(root, e.name);
            ASSERT_NE(channel, nullptr) << e.name;
            ASSERT_NE(channel->GetCurve(), nullptr);
            EXPECT_EQ(channel->GetCurve()->GetDefaultValue(), e.value) << e.name;
        }
    }
    // Attached, the curves of the default take answer (their defaults replaced the property's).
    EXPECT_EQ(light->GetDefaultIntensity(), 100);
    // While connected, the setter reaches the default take's curve and the mirror's property, and
    // the second take keeps its 100.
    light->SetDefaultIntensity(250);
    EXPECT_EQ(node->GetTakeNode(0)->GetIntensityCurve()->GetDefaultValue(), 250.0f);
    EXPECT_EQ(node->GetTakeNode(1)->GetIntensityCurve()->GetDefaultValue(), 100.0f);
    EXPECT_EQ(Older(light, "Intensity")->GetAsDouble(), 250);
    // These fractions are exact in binary, so they survive a float curve and can be compared
    // without a tolerance.
    light->SetDefaultColor(KVizColorRGBA(0.5, 0.25, 0.125));
    EXPECT_EQ(node->GetTakeNode(0)->GetColorYCurve()->GetDefaultValue(), 0.25f);
    KVizColorRGBA color;
    EXPECT_EQ(light->GetDefaultColor(color).GetBlue(), 0.125);

    // Disconnecting must remove the channels from both takes and take the six links away again.
    ASSERT_TRUE(node->DisconnectSrcObject(light));
    for (int t = 0; t < 2; ++t) {
        KFCurveNode* root = node->GetTakeNode(t)->GetKFCurveNode();
        for (const char* name : {"Color", "Intensity", "Cone angle", "Fog"})
            EXPECT_EQ(LightChild(root, name), nullptr) << name;
    }
    EXPECT_EQ(node->GetPropertyCurveLinkCount(), linksBefore);
    // With the curves gone the property answers again, and it holds the 250 last written while
    // connected.
    EXPECT_EQ(light->GetDefaultIntensity(), 250);
}

TEST_F(KVizLightTest, ShadowSettersWriteTheirTypedProperties) {
    KVizLight* light = NewLight();
    light->SetDecayType(2);
    light->SetDecayStart(7.5);
    light->SetCastShadows(true);
    light->SetShadowColor(KVizColorRGBA(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(light->FindProperty("DecayType").GetInt(), 2);
    EXPECT_EQ(light->FindProperty("DecayStart").GetDouble(), 7.5);
    EXPECT_TRUE(light->FindProperty("CastShadows").GetBool());
    // The components are compared exactly, so the property has to keep doubles: 0.2 passed through
    // a float would no longer equal 0.2.
    KVizColorRGBA shadow;
    ASSERT_TRUE(light->FindProperty("ShadowColor").GetDouble4Raw(shadow));
    EXPECT_EQ(shadow.GetGreen(), 0.2);
    EXPECT_EQ(shadow.GetAlpha(), 0.4);
    // Run on properties that already hold other values, it must put the defaults back, not merely
    // create what is absent.
    light->InitShadowProperties();
    EXPECT_EQ(light->FindProperty("DecayType").GetInt(), 0);
    EXPECT_EQ(light->FindProperty("DecayStart").GetDouble(), 1.0);
    EXPECT_FALSE(light->FindProperty("CastShadows").GetBool());
    // A light without the property: nothing happens.
    KVizProperty decay = light->FindProperty("DecayStart");
    decay.Destroy();
    // The setter must not bring the destroyed property back, which the lookup after it confirms.
    light->SetDecayStart(3);
    EXPECT_FALSE(light->FindProperty("DecayStart").IsValid());
}

TEST_F(KVizLightTest, CopyAndCloneTakeTypeDrawingAndGoboOnly) {
    KVizLight* source = NewLight("source");
    // The type and the four drawing flags are all moved away from a new light's values, so a clone
    // that copied nothing could not pass.
    source->SetLightType(KVizLight::eSPOT);
    source->SetCastLightOnObject(false);
    source->SetDrawGroundProjection(false);
    source->SetDrawVolumetricLight(false);
    source->SetDrawFrontFacingVolumetricLight(true);
    EXPECT_TRUE(source->SetFileName("gobo.tif"));
    // Intensity, colour and decay start are changed too, but the clone is expected to show a new
    // light's 100, white and 1.0.
    source->SetDefaultIntensity(10);
    source->SetDefaultColor(KVizColorRGBA(0, 0, 1));
    source->SetDecayStart(9);
    // Clone type 0 yields no object, while type 2 yields the copy.
    EXPECT_EQ(source->Clone(0), nullptr);
    auto* clone = dynamic_cast<KVizLight*>(source->Clone(2));
    ASSERT_NE(clone, nullptr);
    // The clone has an empty name although the source is called "source"; a cloned mesh, by
    // contrast, keeps its name.
    EXPECT_STREQ(clone->GetName(), "");
    EXPECT_EQ(clone->GetLightType(), KVizLight::eSPOT);
    EXPECT_FALSE(clone->GetCastLightOnObject());
    EXPECT_FALSE(clone->GetDrawGroundProjection());
    EXPECT_FALSE(clone->GetDrawVolumetricLight());
    EXPECT_TRUE(clone->GetDrawFrontFacingVolumetricLight());
    EXPECT_STREQ(clone->GetFileName(), "gobo.tif");
    EXPECT_EQ(clone->GetDefaultIntensity(), 100);
    KVizColorRGBA color;
    EXPECT_EQ(clone->GetDefaultColor(color).GetRed(), 1);
    EXPECT_EQ(clone->FindProperty("DecayStart").GetDouble(), 1.0);
}

}  // namespace
