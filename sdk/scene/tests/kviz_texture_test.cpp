// Textures: defaults, the mirror's properties and value names, the mapping and use settings, the
// placement kept in the default take's curves, comparison, assignment and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/plug/kdata_type.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_texture.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Lets the tests look at a texture from two sides: the public getters, and the raw properties of
// its internal object, called the mirror here. Comparing both shows how a public setting is
// translated before it is stored.
class KVizTextureTest : public KVizSceneTest {
protected:
    KVizTexture* Texture(const char* name = "tex") {
        KVizTexture* texture = KVizTexture::Create(mManager.get(), name);
        EXPECT_NE(texture, nullptr);
        return texture;
    }
    // Gives null when there is no internal object or no property of that name. Tests that use the
    // result directly rely on the names listed in MirrorDeclaresItsPropertiesInOrder.
    static KProperty* Mirrored(const KVizTexture* texture, const char* name) {
        KVizObject_internal* mirror = texture->GetInternalObjectImpl();
        return mirror ? mirror->FindProperty(name) : nullptr;
    }
    // Reads the one stored number that stands for both the mapping type and the planar normal. It
    // counts by the EUnified values, which differ from the numbers of the public mapping type.
    static int Unified(const KVizTexture* texture) {
        return Mirrored(texture, "CurrentMappingType")->GetAsInt();
    }
};

TEST_F(KVizTextureTest, NewTextureHasTheDefaults) {
    KVizTexture* texture = Texture();
    EXPECT_EQ(texture->GetObjectTypeCode(), 2);
    EXPECT_STREQ(texture->GetNamePrefix().Buffer(), "Texture::");
    EXPECT_STREQ(texture->GetTypeName().Buffer(), "TextureVideoClip");
    EXPECT_STREQ(texture->GetTextureTypeName().Buffer(), "TextureVideoClip");
    EXPECT_EQ(texture->GetTypeNameList().GetCount(), 0);
    ASSERT_EQ(texture->GetTakeNodeCount(), 1);
    EXPECT_STREQ(texture->GetTakeNodeName(0), "Default");

    EXPECT_EQ(Mirrored(texture, "CurrentTextureBlendMode")->GetAsInt(), 1);
    EXPECT_EQ(texture->GetBlendMode(), KVizTexture::eAdditive);
    EXPECT_EQ(texture->GetMappingType(), KVizTexture::eUV);
    EXPECT_EQ(Unified(texture), KVizTexture::eUnifiedUV);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), KVizTexture::ePlanarNormalX);
    EXPECT_EQ(texture->GetMaterialUse(), KVizTexture::eDefaultMaterial);
    EXPECT_EQ(texture->GetTextureUse(), KVizTexture::eStandard);
    EXPECT_EQ(texture->GetAlphaSource(), KVizTexture::eNone);
    EXPECT_FALSE(texture->GetSwapUV());
    EXPECT_EQ(texture->GetWrapModeU(), KVizTexture::eRepeat);
    EXPECT_EQ(texture->GetWrapModeV(), KVizTexture::eRepeat);
    EXPECT_FALSE(Mirrored(texture, "UseMipMap")->GetAsInt());
    const int cropping[4] = {texture->GetCroppingLeft(), texture->GetCroppingTop(),
                             texture->GetCroppingRight(), texture->GetCroppingBottom()};
    // Collected into vectors so that a failure prints all four values at once; vector<int>(4, 0)
    // is four zeros.
    EXPECT_EQ(std::vector<int>(cropping, cropping + 4), std::vector<int>(4, 0));
    EXPECT_TRUE(texture->GetModelUVScaling() == KVizVec2(1, 1));
    EXPECT_TRUE(texture->GetModelUVTranslation() == KVizVec2(0, 0));
    EXPECT_STREQ(texture->GetFileName(), "");
    EXPECT_STREQ(texture->GetRelativeFileName(), "");
    EXPECT_TRUE(texture->GetMediaNameText().IsEmpty());

    const KVizVec4 t = texture->GetTranslation(), r = texture->GetRotation(),
                   s = texture->GetScale();
    // Covers x, y and z only; the fourth component of these vectors is left unchecked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i], 0.0);
        EXPECT_EQ(r[i], 0.0);
        EXPECT_EQ(s[i], 1.0);
    }
    EXPECT_EQ(texture->GetDefaultAlpha(), 1.0);

    // The pivots read back with a fourth component of 1.
    for (const char* pivot : {"TextureRotationPivot", "TextureScalingPivot"}) {
        // Filled with nines first, so that the expected zeros can only come from the call and not
        // from an untouched array.
        double values[4] = {9, 9, 9, 9};
        ASSERT_TRUE(Mirrored(texture, pivot)->GetAsDoubles(values)) << pivot;
        EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{0, 0, 0, 1}));
    }
}

TEST_F(KVizTextureTest, MirrorDeclaresItsPropertiesInOrder) {
    struct Row {
        const char* mName;
        int mType;
        bool mAnimatable;
    };
    // The position in this table is the position in the mirror. A property inserted in the middle
    // shifts all that follow, so its row has to go in at the same place. Only the first four,
    // which make up the placement, are animatable.
    const Row kRows[] = {
        {"Translation", eKPropertyVector3D, true},
        {"Rotation", eKPropertyVector3D, true},
        {"Scaling", eKPropertyVector3D, true},
        {"Texture alpha", eKPropertyDouble, true},
        {"TextureTypeUse", eKPropertyEnum, false},
        {"CurrentTextureBlendMode", eKPropertyEnum, false},
        {"UseMaterial", eKPropertyBool, false},
        {"UseMipMap", eKPropertyBool, false},
        {"CurrentMappingType", eKPropertyEnum, false},
        {"UVSwap", eKPropertyBool, false},
        {"WrapModeU", eKPropertyEnum, false},
        {"WrapModeV", eKPropertyEnum, false},
        {"TextureRotationPivot", eKPropertyVector3D, false},
        {"TextureScalingPivot", eKPropertyVector3D, false},
        {"VideoProperty", eKPropertyObject, false},
    };
    KVizTexture* texture = Texture();
    KVizObject_internal* mirror = texture->GetInternalObjectImpl();
    // Equal counts are required before the loop, because the same index is used for the mirror and
    // for kRows.
    ASSERT_EQ(mirror->GetPropertyCount(), static_cast<int>(std::size(kRows)));
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        const KProperty* property = mirror->GetPropertyAt(i);
        EXPECT_STREQ(property->GetName(), kRows[i].mName) << i;
        EXPECT_EQ(property->GetType(), kRows[i].mType) << kRows[i].mName;
        EXPECT_EQ(property->IsAnimatable(), kRows[i].mAnimatable) << kRows[i].mName;
        // Every one of them is reachable by name on the texture itself.
        EXPECT_TRUE(texture->FindProperty(kRows[i].mName).IsValid()) << kRows[i].mName;
    }
    // The type check in the table says that it refers to objects; this one adds that it can hold a
    // list of them.
    EXPECT_TRUE(mirror->FindProperty("VideoProperty")->IsObjectList());
}

TEST_F(KVizTextureTest, EnumPropertiesNameTheirValues) {
    struct Row {
        const char* mProperty;
        std::vector<const char*> mNames;
    };
    // The index of a name is the number that is stored. "Modulate2" sits at 3, which is what the
    // mirror holds after SetBlendMode(eModulate2). Reordering the names would therefore change the
    // meaning of stored values.
    const Row kRows[] = {
        {"TextureTypeUse",
         {"Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map",
          "Bump Map (NormalMap)"}},
        {"CurrentTextureBlendMode", {"Translucent", "Additive", "Modulate", "Modulate2"}},
        {"CurrentMappingType",
         {"UV", "Z", "X", "Y", "Spherical", "Cylindrical", "Environment", "Projection", "Box",
          "Face", "None"}},
        {"WrapModeU", {"Repeat", "Clamp"}},
        {"WrapModeV", {"Repeat", "Clamp"}},
    };
    KVizTexture* texture = Texture();
    for (const Row& row : kRows) {
        KProperty* property = Mirrored(texture, row.mProperty);
        ASSERT_NE(property, nullptr) << row.mProperty;
        const int count = static_cast<int>(row.mNames.size());
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(property->GetEnumItem(i), row.mNames[i]) << row.mProperty << " " << i;
        }
        // The index just past the last name must give null, so an extra name on the property is
        // noticed: with the two wrap mode names, item 2 has to be null.
        EXPECT_EQ(property->GetEnumItem(count), nullptr) << row.mProperty;
        EXPECT_EQ(property->GetEnumItem(-1), nullptr) << row.mProperty;
    }
}

TEST_F(KVizTextureTest, MappingTypeAndPlanarNormalSetTheUnifiedMapping) {
    using T = KVizTexture;
    struct Case {
        const char* mWhat;
        // Runs on a newly created texture, so each case starts from UV mapping with the normal on
        // X.
        std::function<void(T*)> mApply;
        int mExpected;
    };
    // Takes a plain int and casts it, which lets the table pass numbers outside the enum, such as
    // 8. The number is captured by value because the returned function outlives the parameter.
    const auto mapping = [](int type) {
        return [type](T* t) { t->SetMappingType(static_cast<T::EMappingType>(type)); };
    };
    const auto normal = [](int value) {
        return [value](T* t) {
            t->SetPlanarMappingNormal(static_cast<T::EPlanarMappingNormal>(value));
        };
    };
    // Runs a and then b. The order matters, as the outcome can depend on whether the normal was
    // set before or after the mapping type.
    const auto both = [](std::function<void(T*)> a, std::function<void(T*)> b) {
        return [a, b](T* t) {
            a(t);
            b(t);
        };
    };
    // The planar normal counts only while the mapping is planar. With normal 2 and then planar the
    // result is Z, and a later normal 0 moves it to X at once, whereas after spherical the same
    // call changes nothing. An unknown normal leaves the stored mapping alone: Face stays Face
    // even when planar is asked for next. An unknown mapping type, by contrast, stores None.
    const Case kCases[] = {
        {"null", mapping(0), T::eUnifiedNone},
        {"planar on X", mapping(1), T::eUnifiedX},
        {"spherical", mapping(2), T::eUnifiedSpherical},
        {"cylindrical", mapping(3), T::eUnifiedCylindrical},
        {"box", mapping(4), T::eUnifiedBox},
        {"face", mapping(5), T::eUnifiedFace},
        {"UV after box", both(mapping(4), mapping(6)), T::eUnifiedUV},
        {"environment", mapping(7), T::eUnifiedEnvironment},
        {"unknown type", mapping(8), T::eUnifiedNone},
        {"planar on Z", both(normal(2), mapping(1)), T::eUnifiedZ},
        {"planar on Y", both(normal(1), mapping(1)), T::eUnifiedY},
        {"planar, then X", both(both(normal(2), mapping(1)), normal(0)), T::eUnifiedX},
        {"spherical, then X", both(mapping(2), normal(0)), T::eUnifiedSpherical},
        {"planar on an unknown normal", both(both(mapping(5), normal(7)), mapping(1)),
         T::eUnifiedFace},
        {"planar, then an unknown normal", both(mapping(1), normal(-1)), T::eUnifiedX},
    };
    for (const Case& c : kCases) {
        KVizTexture* texture = Texture(c.mWhat);
        c.mApply(texture);
        EXPECT_EQ(Unified(texture), c.mExpected) << c.mWhat;
    }
    // No public mapping type gives "Projection".
    KVizTexture* texture = Texture();
    // The range runs past both ends of the valid types 0 to 7, so unknown numbers are tried too.
    // One texture is used throughout, which also covers changes from one mapping to the next.
    for (int type = -2; type < 12; ++type) {
        texture->SetMappingType(static_cast<T::EMappingType>(type));
        EXPECT_NE(Unified(texture), T::eUnifiedProjection) << type;
    }
}

TEST_F(KVizTextureTest, TextureAndMaterialUseMapOntoTheirProperties) {
    // The number passed to SetTextureUse, the number found in TextureTypeUse and the number
    // GetTextureUse returns.
    struct Case {
        int mUse;
        int mStored;
        int mReadBack;
    };
    // Public and stored numbers differ, so both directions need translating. Use 1 is stored as 3,
    // the index of "Shadow Map", and must read back as 1; returning the stored number unchanged
    // would give 3. Unknown uses are stored as 0.
    const Case kCases[] = {{0, 0, 0}, {1, 3, 1}, {2, 4, 2}, {3, 1, 3},
                           {4, 2, 4}, {5, 5, 5}, {9, 0, 0}, {-1, 0, 0}};
    KVizTexture* texture = Texture();
    // The texture is reused on purpose: 9 follows 5, so a stored 0 shows that an unknown use
    // resets the property and does not keep the previous one.
    for (const Case& c : kCases) {
        texture->SetTextureUse(static_cast<KVizTexture::ETextureUse>(c.mUse));
        EXPECT_EQ(Mirrored(texture, "TextureTypeUse")->GetAsInt(), c.mStored) << c.mUse;
        EXPECT_EQ(texture->GetTextureUse(), c.mReadBack) << c.mUse;
    }
    texture->SetMaterialUse(KVizTexture::eModelMaterial);
    EXPECT_EQ(Mirrored(texture, "UseMaterial")->GetAsInt(), 1);
    EXPECT_EQ(texture->GetMaterialUse(), KVizTexture::eModelMaterial);
    // Comes right after eModelMaterial, so reading 0 proves that an unknown value falls back to
    // the default and is not ignored.
    texture->SetMaterialUse(static_cast<KVizTexture::EMaterialUse>(7));
    EXPECT_EQ(Mirrored(texture, "UseMaterial")->GetAsInt(), 0);
    EXPECT_EQ(texture->GetMaterialUse(), KVizTexture::eDefaultMaterial);
}

TEST_F(KVizTextureTest, SettersWriteTheMirrorAndTheBlendModeReadsThroughTheProperty) {
    KVizTexture* texture = Texture();
    texture->SetSwapUV(true);
    // U and V get different modes so that a mix-up of the two would be seen.
    texture->SetWrapMode(KVizTexture::eClamp, KVizTexture::eRepeat);
    texture->SetBlendMode(KVizTexture::eModulate2);
    EXPECT_EQ(Mirrored(texture, "UVSwap")->GetAsInt(), 1);
    EXPECT_EQ(Mirrored(texture, "WrapModeU")->GetAsInt(), 1);
    EXPECT_EQ(Mirrored(texture, "WrapModeV")->GetAsInt(), 0);
    EXPECT_EQ(Mirrored(texture, "CurrentTextureBlendMode")->GetAsInt(), 3);
    EXPECT_TRUE(texture->GetSwapUV());
    EXPECT_EQ(texture->GetWrapModeU(), KVizTexture::eClamp);
    EXPECT_EQ(texture->GetBlendMode(), KVizTexture::eModulate2);
    // A value written through the property layer is what the getters answer.
    ASSERT_TRUE(texture->FindProperty("CurrentTextureBlendMode").SetInt(2));
    // 2 is the index of "Modulate". The getter must read the property each time and not a
    // remembered copy of the 3 set before.
    EXPECT_EQ(texture->GetBlendMode(), KVizTexture::eModulate);
}

TEST_F(KVizTextureTest, CroppingKeepsItsWordOrderThroughAssignment) {
    KVizTexture* source = Texture("a");
    // The arguments are left, right, top, bottom, which is not the order in which the getters are
    // called below: 2 is the right edge and 3 the top one. Four different numbers make any swap
    // visible, in the setter as well as in the assignment.
    source->SetCropping(1, 2, 3, 4);
    KVizTexture* target = Texture("b");
    *target = *source;
    for (const KVizTexture* texture : {source, target}) {
        EXPECT_EQ(texture->GetCroppingLeft(), 1);
        EXPECT_EQ(texture->GetCroppingTop(), 3);
        EXPECT_EQ(texture->GetCroppingRight(), 2);
        EXPECT_EQ(texture->GetCroppingBottom(), 4);
    }
}

TEST_F(KVizTextureTest, DefaultTakeCarriesTheTextureChannels) {
    KVizTexture* texture = Texture();
    const KFCurveNode* root = texture->GetDefaultTakeNode()->GetKFCurveNode();
    struct Group {
        const char* mName;
        const char* mDataType;
        int mLayerType;
        float mDefault;
    };
    // Name, data type name, layer type and the default shared by the group's three curves. Scaling
    // starts at 1, so a new texture is not collapsed to nothing.
    const Group kGroups[] = {{"Translation", "Translation", 1, 0.0f},
                             {"Rotation", "Rotation", 2, 0.0f},
                             {"Scaling", "Scaling", 3, 1.0f}};
    const float kColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // At least four, because the channels checked here are the first ones by index and further
    // ones may follow.
    ASSERT_GE(root->GetCount(), 4);
    for (int g = 0; g < 3; ++g) {
        const KFCurveNode* group = root->Get(g);
        EXPECT_STREQ(group->GetName(), kGroups[g].mName);
        ASSERT_NE(group->GetDataType(), nullptr);
        EXPECT_STREQ(group->GetDataType()->GetName(), kGroups[g].mDataType);
        EXPECT_EQ(group->GetLayerType(), kGroups[g].mLayerType);
        ASSERT_EQ(group->GetCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const KFCurveNode* component = group->Get(i);
            // Picks the letter for the component and wraps it in a string, since a single char has
            // no terminator to compare against.
            EXPECT_STREQ(component->GetName(), std::string(1, "XYZ"[i]).c_str());
            const KFCurve* curve = component->GetCurve();
            ASSERT_NE(curve, nullptr);
            EXPECT_EQ(curve->GetDefaultValue(), kGroups[g].mDefault);
            // Colours are bare arrays of three floats, so they are copied into vectors to compare
            // contents and not addresses. X is red, Y green and Z blue.
            EXPECT_EQ(std::vector<float>(curve->GetColor(), curve->GetColor() + 3),
                      std::vector<float>(kColors[i], kColors[i] + 3));
        }
    }
    const KFCurveNode* alpha = root->Get(3);
    EXPECT_STREQ(alpha->GetName(), "Alpha");
    EXPECT_STREQ(alpha->GetDataType()->GetName(), "Number");
    EXPECT_EQ(alpha->GetLayerType(), 1);
    // Unlike the three groups above, alpha is a single number: its curve hangs directly on the
    // node, with no X, Y and Z children in between.
    ASSERT_NE(alpha->GetCurve(), nullptr);
    EXPECT_EQ(alpha->GetCurve()->GetDefaultValue(), 1.0f);
    EXPECT_EQ(std::vector<float>(alpha->GetCurve()->GetColor(), alpha->GetCurve()->GetColor() + 3),
              (std::vector<float>{0.75f, 0, 0}));
}

TEST_F(KVizTextureTest, PlacementGoesThroughTheDefaultTakeCurves) {
    KVizTexture* texture = Texture();
    // Another take made current: the placement still lives in the default take.
    ASSERT_NE(texture->CreateTakeNode("walk"), nullptr);
    ASSERT_TRUE(texture->SetCurrentTakeNode("walk"));
    texture->SetTranslation(0.1, 0.2, 0.3);
    texture->SetRotation(10, 20, 30.5);
    // Takes just the two texture axes; the Z scale must come out as 1, which is checked on the
    // curve and in the mirror.
    texture->SetScaleUV(2, 3);
    texture->SetDefaultAlpha(0.25);

    KVizTakeNode* take = texture->GetDefaultTakeNode();
    // Curves store floats, so the expected value is 0.1f. The literal 0.1 would be a different
    // number once both sides are widened to double.
    EXPECT_EQ(take->GetTextureTranslationXCurve()->GetDefaultValue(), 0.1f);
    EXPECT_EQ(take->GetTextureTranslationZCurve()->GetDefaultValue(), 0.3f);
    EXPECT_EQ(take->GetTextureRotationZCurve()->GetDefaultValue(), 30.5f);
    EXPECT_EQ(take->GetTextureScalingYCurve()->GetDefaultValue(), 3.0f);
    EXPECT_EQ(take->GetTextureScalingZCurve()->GetDefaultValue(), 1.0f);
    EXPECT_EQ(take->GetTextureAlphaCurve()->GetDefaultValue(), 0.25f);

    // The getters answer the curves' single-precision values, widened.
    const KVizVec4 t = texture->GetTranslation();
    EXPECT_EQ(t[0], static_cast<double>(0.1f));
    EXPECT_EQ(t[1], static_cast<double>(0.2f));
    EXPECT_EQ(t[2], static_cast<double>(0.3f));
    // The precision lost in the curve is visible to callers: 0.1f widened is about 0.1000000015.
    // Code that compares a getter's answer with the double it passed in will find them unequal.
    EXPECT_NE(t[0], 0.1);
    EXPECT_EQ(texture->GetTranslationU(), static_cast<double>(0.1f));
    // 30.5 has an exact float form, so it survives the trip through the curve and needs no cast.
    EXPECT_EQ(texture->GetRotationW(), 30.5);
    EXPECT_EQ(texture->GetScaleU(), 2.0);
    EXPECT_EQ(texture->GetScaleV(), 3.0);
    // The mirror's properties hold the values as given.
    double values[4] = {};
    ASSERT_TRUE(Mirrored(texture, "Translation")->GetAsDoubles(values));
    // The placement is held twice, as floats in the curves and as full doubles here. Setters write
    // both, while the getters answer from the curves.
    EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{0.1, 0.2, 0.3}));
    ASSERT_TRUE(Mirrored(texture, "Scaling")->GetAsDoubles(values));
    EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{2, 3, 1}));
    EXPECT_EQ(texture->GetDefaultAlpha(), 0.25);

    // A new default value on a curve is what the getter answers next.
    take->GetTextureRotationXCurve()->SetDefaultValue(45.0f);
    // The mirror still has the 10 given to SetRotation, so an answer of 45 shows that the getter
    // reads the curve.
    EXPECT_EQ(texture->GetRotation()[0], 45.0);
    // A later take copies the default take, placement included.
    KVizTakeNode* run = texture->CreateTakeNode("run");
    ASSERT_NE(run, nullptr);
    // "walk" is the current take and was created before the placement was set. Finding 0.2f here
    // shows that the new take was copied from the default take.
    EXPECT_EQ(run->GetTextureTranslationYCurve()->GetDefaultValue(), 0.2f);
}

TEST_F(KVizTextureTest, FileNamesRefuseEmptyTexts) {
    KVizTexture* texture = Texture();
    ASSERT_TRUE(texture->SetFileName("C:/maps/wood.tif"));
    ASSERT_TRUE(texture->SetRelativeFileName("maps/wood.tif"));
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    EXPECT_FALSE(texture->SetRelativeFileName(nullptr));
    // The four refused calls must also leave the earlier texts untouched, not just return false.
    EXPECT_STREQ(texture->GetFileName(), "C:/maps/wood.tif");
    EXPECT_STREQ(texture->GetRelativeFileName(), "maps/wood.tif");
}

// Two textures with equal settings under names that differ in a trailing number; each case
// changes one value of the second.
TEST_F(KVizTextureTest, EquivalenceComparesEveryListedValue) {
    using T = KVizTexture;
    struct Case {
        const char* mWhat;
        // Applied to the second texture alone, after both have been given the same settings.
        std::function<void(T*)> mChange;
        // True marks a value that the comparison leaves out, so those rows pin down what may
        // differ between textures that still count as equal.
        bool mEquivalent;
    };
    // NaN is unequal to everything, so it must count as a difference. A test of the form "the gap
    // is larger than a tolerance" would be false for NaN and would wrongly report a match.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Z does not count for translation and scaling, but it does for rotation. The relative file
    // name, blend mode, wrap modes, mip maps and rotation pivot are ignored as well, so a caller
    // who merges equivalent textures can lose such settings.
    const Case kCases[] = {
        {"nothing", [](T*) {}, true},
        {"name stem", [](T* t) { t->SetName("Oak 3", false); }, false},
        {"name with other digits", [](T* t) { t->SetName("Wood  \t 99", false); }, true},
        {"translation x", [](T* t) { t->SetTranslation(1, 0, 0); }, false},
        {"translation y", [](T* t) { t->SetTranslation(0, 1, 0); }, false},
        {"translation z", [](T* t) { t->SetTranslation(0, 0, 1); }, true},
        {"rotation x", [](T* t) { t->SetRotation(1, 0, 0); }, false},
        {"rotation y", [](T* t) { t->SetRotation(0, 1, 0); }, false},
        {"rotation z", [](T* t) { t->SetRotation(0, 0, 1); }, false},
        {"scaling x", [](T* t) { t->SetScale(2, 1, 1); }, false},
        {"scaling y", [](T* t) { t->SetScale(1, 2, 1); }, false},
        {"scaling z", [](T* t) { t->SetScale(1, 1, 2); }, true},
        {"alpha", [](T* t) { t->SetDefaultAlpha(0.5); }, false},
        {"alpha NaN", [nan](T* t) { t->SetDefaultAlpha(nan); }, false},
        {"cropping left", [](T* t) { t->SetCropping(1, 0, 0, 0); }, false},
        {"cropping right", [](T* t) { t->SetCropping(0, 1, 0, 0); }, false},
        {"cropping top", [](T* t) { t->SetCropping(0, 0, 1, 0); }, false},
        {"cropping bottom", [](T* t) { t->SetCropping(0, 0, 0, 1); }, false},
        {"alpha source", [](T* t) { t->SetAlphaSource(T::eBlack); }, false},
        {"mapping type", [](T* t) { t->SetMappingType(T::eBox); }, false},
        {"planar normal", [](T* t) { t->SetPlanarMappingNormal(T::ePlanarNormalY); }, false},
        {"material use", [](T* t) { t->SetMaterialUse(T::eModelMaterial); }, false},
        {"texture use", [](T* t) { t->SetTextureUse(T::eLightMap); }, false},
        {"UV swap", [](T* t) { t->SetSwapUV(true); }, false},
        {"file name", [](T* t) { t->SetFileName("other.tif"); }, false},
        {"media name", [](T* t) { t->SetMediaName("Video::other"); }, false},
        {"model UV scaling", [](T* t) { t->SetModelUVScaling(KVizVec2(1, 2)); }, false},
        {"model UV translation", [](T* t) { t->SetModelUVTranslation(KVizVec2(0.5, 0)); }, false},
        {"relative file name", [](T* t) { t->SetRelativeFileName("x/y.tif"); }, true},
        {"blend mode", [](T* t) { t->SetBlendMode(T::eModulate); }, true},
        {"wrap modes", [](T* t) { t->SetWrapMode(T::eClamp, T::eClamp); }, true},
        {"mip maps", [](T* t) { t->FindProperty("UseMipMap").SetBool(true); }, true},
        {"rotation pivot",
         [](T* t) {
             // Four doubles, as the pivot is written and read with a fourth component of 1. The
             // test goes through the mirror to reach it.
             const double pivot[4] = {1, 2, 3, 1};
             t->GetInternalObjectImpl()->FindProperty("TextureRotationPivot")->SetAsDoubles(pivot);
         },
         true},
    };
    for (const Case& c : kCases) {
        // Both names reduce to "Wood", so the pair starts out equivalent and the one change
        // decides the result.
        KVizTexture* first = Texture("Wood12");
        KVizTexture* second = Texture("Wood 3");
        for (T* texture : {first, second}) {
            texture->SetFileName("wood.tif");
            texture->SetMediaName("Video::wood");
        }
        c.mChange(second);
        EXPECT_EQ(first->IsEquivalentTo(*second), c.mEquivalent) << c.mWhat;
        // Run in both directions, since the answer must not depend on which texture is asked.
        EXPECT_EQ(second->IsEquivalentTo(*first), c.mEquivalent) << c.mWhat;
    }
    // A name made only of digits and blanks compares as empty.
    EXPECT_TRUE(Texture("12")->IsEquivalentTo(*Texture(" 7 ")));
}

TEST_F(KVizTextureTest, AssignmentCopiesTheSettingsButNotTheRelativeNameMipMapsOrPivots) {
    KVizTexture* source = Texture("Stone");
    source->SetFileName("stone.tif");
    source->SetRelativeFileName("rel/stone.tif");
    source->SetMediaName("Video::stone");
    source->SetSwapUV(true);
    source->SetAlphaSource(KVizTexture::eRGBIntensity);
    source->SetPlanarMappingNormal(KVizTexture::ePlanarNormalZ);
    // Planar after normal Z makes the stored mapping eUnifiedZ, which the target is checked for
    // below.
    source->SetMappingType(KVizTexture::ePlanar);
    source->SetMaterialUse(KVizTexture::eModelMaterial);
    source->SetTextureUse(KVizTexture::eSphereMap);
    source->SetBlendMode(KVizTexture::eTranslucent);
    source->SetWrapMode(KVizTexture::eClamp, KVizTexture::eClamp);
    source->SetModelUVScaling(KVizVec2(2, 4));
    source->SetModelUVTranslation(KVizVec2(0.5, 0.25));
    source->SetTranslation(1, 2, 3);
    source->SetDefaultAlpha(0.5);
    // This flag, the scaling pivot and the relative file name are set to something other than
    // their defaults so that the checks on the target can tell "not copied" from "copied".
    source->FindProperty("UseMipMap").SetBool(true);
    const double pivot[4] = {1, 2, 3, 1};
    Mirrored(source, "TextureScalingPivot")->SetAsDoubles(pivot);

    KVizTexture* target = Texture("other");
    *target = *source;
    EXPECT_STREQ(target->GetName(), "Stone");
    // Equivalence covers many settings in one go but ignores the blend and wrap modes, which is
    // why those are checked one by one afterwards.
    EXPECT_TRUE(target->IsEquivalentTo(*source));
    EXPECT_EQ(Unified(target), KVizTexture::eUnifiedZ);
    EXPECT_EQ(target->GetBlendMode(), KVizTexture::eTranslucent);
    EXPECT_EQ(target->GetWrapModeV(), KVizTexture::eClamp);
    EXPECT_EQ(target->GetDefaultAlpha(), 0.5);
    // The relative name stays behind even though the file name is copied; code that needs both
    // must set it again on the target.
    EXPECT_STREQ(target->GetRelativeFileName(), "");
    EXPECT_EQ(Mirrored(target, "UseMipMap")->GetAsInt(), 0);
    double values[4] = {};
    Mirrored(target, "TextureScalingPivot")->GetAsDoubles(values);
    EXPECT_EQ(std::vector<double>(values, values + 3), std::vector<double>(3, 0.0));

    // Independent: changing the copy leaves the source alone.
    target->SetTranslation(9, 9, 9);
    target->SetFileName("copy.tif");
    EXPECT_EQ(source->GetTranslation()[0], 1.0);
    EXPECT_STREQ(source->GetFileName(), "stone.tif");
}

TEST_F(KVizTextureTest, CloneOfTypeTwoCopiesSettingsAndCurves) {
    KVizTexture* source = Texture("Brick");
    source->SetFileName("brick.tif");
    source->SetRelativeFileName("rel/brick.tif");
    source->SetRotation(0, 0, 90);
    source->SetDefaultAlpha(0.75);
    source->SetTextureUse(KVizTexture::eBumpNormalMap);
    ASSERT_NE(source->CreateTakeNode("anim"), nullptr);

    // Types 0 and 1 are both refused with null, so callers have to check the result before using
    // it.
    EXPECT_EQ(source->Clone(1), nullptr);
    EXPECT_EQ(source->Clone(0), nullptr);
    auto* clone = dynamic_cast<KVizTexture*>(source->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    EXPECT_STREQ(clone->GetName(), "Brick");
    EXPECT_STREQ(clone->GetFileName(), "brick.tif");
    // The clone leaves out the relative file name just as assignment does.
    EXPECT_STREQ(clone->GetRelativeFileName(), "");
    EXPECT_EQ(clone->GetTextureUse(), KVizTexture::eBumpNormalMap);
    EXPECT_EQ(clone->GetRotationW(), 90.0);
    EXPECT_EQ(clone->GetDefaultAlpha(), 0.75);
    EXPECT_TRUE(clone->IsEquivalentTo(*source));
    // The default take and "anim". The count must hold before the second name can be read by
    // index.
    ASSERT_EQ(clone->GetTakeNodeCount(), 2);
    EXPECT_STREQ(clone->GetTakeNodeName(1), "anim");
    // The clone's curves are its own.
    EXPECT_NE(clone->GetDefaultTakeNode()->GetTextureRotationZCurve(),
              source->GetDefaultTakeNode()->GetTextureRotationZCurve());
    // 45 against the source's 90 also breaks the equivalence, because rotation about Z is one of
    // the compared values.
    clone->SetRotation(0, 0, 45);
    EXPECT_EQ(source->GetRotationW(), 90.0);
    EXPECT_FALSE(clone->IsEquivalentTo(*source));
}

}  // namespace
