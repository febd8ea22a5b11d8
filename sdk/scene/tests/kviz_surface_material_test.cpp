// Surface materials: the plain, Lambert and Phong defaults, their registration, equivalence
// property by property, copies and clones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/kviz_take_node.h"
#include "core/object/kviz_property_data_type.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_surface_phong.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using Vector3 = vizVectorTemplate3<double>;

// One material value: its property, data type and value (three doubles for colours and vectors,
// the first only for numbers).
struct ValueRow {
    // FindProperty looks this name up, so it must match the spelling on the object exactly.
    const char* mName;
    // A row points at the shared data type object and does not own it; ExpectValues passes it
    // along so that a property with the right name but another type is not found.
    const KVizPropertyDataType* mType;
    // Must hold either one or three numbers. ValueOf and SetValue branch on the size: 1 means a
    // plain number, while the other branch reads elements 0 to 2.
    std::vector<double> mValue;
};

// The table is built on the first call and the same vector is returned from then on. These values
// are expected on Lambert and on Phong materials alike, so a row added here is checked on both.
const std::vector<ValueRow>& LambertRows() {
    static const std::vector<ValueRow> rows = {
        {"EmissiveColor", &DTColor, {0, 0, 0}},
        {"EmissiveFactor", &DTNumber, {1.0}},
        {"AmbientColor", &DTColor, {0.2, 0.2, 0.2}},
        {"AmbientFactor", &DTNumber, {1.0}},
        {"DiffuseColor", &DTColor, {0.8, 0.8, 0.8}},
        {"DiffuseFactor", &DTNumber, {1.0}},
        {"Bump", &DTVector, {0, 0, 0}},
        {"TransparentColor", &DTColor, {0, 0, 0}},
        {"TransparencyFactor", &DTNumber, {0.0}},
    };
    return rows;
}

// Holds just the values Phong has beyond LambertRows, so a full Phong check needs both tables.
// Callers may take begin() and end() from separate calls because both refer to the same static
// vector.
const std::vector<ValueRow>& PhongRows() {
    static const std::vector<ValueRow> rows = {
        {"SpecularColor", &DTColor, {0.2, 0.2, 0.2}}, {"SpecularFactor", &DTNumber, {1.0}},
        {"ShininessExponent", &DTNumber, {20.0}},     {"ReflectionColor", &DTColor, {0, 0, 0}},
        {"ReflectionFactor", &DTNumber, {1.0}},
    };
    return rows;
}

// The count is the size of the expected row, so the result has the same length as that row and the
// two vectors can be compared directly. A count other than 1 yields three doubles.
std::vector<double> ValueOf(const KVizProperty& property, std::size_t count) {
    if (count == 1) return {property.GetDouble()};
    double x = 0, y = 0, z = 0;
    property.GetDouble3(x, y, z);
    return {x, y, z};
}

// The handle is passed by value, yet the write reaches the material, because a handle is a view of
// the object's property and not a copy of its value.
void SetValue(KVizProperty property, const std::vector<double>& value) {
    if (value.size() == 1) {
        property.SetDouble(value[0]);
    } else {
        // Set receives an untyped value plus a tag, so the array has to be exactly the three
        // doubles that eVizValueDouble3 announces.
        const double xyz[3] = {value[0], value[1], value[2]};
        property.Set(xyz, eVizValueDouble3);
    }
}

class KVizSurfaceMaterialTest : public KVizSceneTest {
protected:
    // Failure is recorded with EXPECT and the pointer is returned regardless, because gtest's
    // ASSERT macros work only in functions that return void. The same holds for the two factories
    // below.
    KVizSurfaceMaterial* Material(const char* name = "m") {
        KVizSurfaceMaterial* material = KVizSurfaceMaterial::Create(mManager.get(), name);
        EXPECT_NE(material, nullptr);
        return material;
    }
    KVizSurfaceLambert* Lambert(const char* name = "lambert") {
        KVizSurfaceLambert* material = KVizSurfaceLambert::Create(mManager.get(), name);
        EXPECT_NE(material, nullptr);
        return material;
    }
    KVizSurfacePhong* Phong(const char* name = "phong") {
        KVizSurfacePhong* material = KVizSurfacePhong::Create(mManager.get(), name);
        EXPECT_NE(material, nullptr);
        return material;
    }

    // Returns void so that ASSERT_TRUE can be used. A missing property ends this helper and skips
    // the remaining rows, but the calling test carries on.
    static void ExpectValues(const KVizSurfaceMaterial* material,
                             const std::vector<ValueRow>& rows) {
        for (const ValueRow& row : rows) {
            const KVizProperty property = material->FindProperty(row.mName, *row.mType);
            ASSERT_TRUE(property.IsValid()) << row.mName;
            // Exact comparison of doubles is intended: a default such as 0.2 has to come back as
            // the very same double, with no detour through single precision.
            EXPECT_EQ(ValueOf(property, row.mValue.size()), row.mValue) << row.mName;
            EXPECT_FALSE(property.GetFlag(KVizProperty::eAnimatable)) << row.mName;
        }
    }
};

TEST_F(KVizSurfaceMaterialTest, PlainMaterialHasItsShadingModelAndOneTake) {
    KVizSurfaceMaterial* material = Material();
    EXPECT_STREQ(material->GetShadingModel().Get().Buffer(), "unknown");
    EXPECT_FALSE(material->GetMultiLayer().Get());
    EXPECT_EQ(material->GetShadingModel().GetPropertyDataType(), DTKString);
    EXPECT_EQ(material->GetMultiLayer().GetPropertyDataType(), DTBool);
    // Stops the test unless there are exactly two properties, since the next lines index them. The
    // same two are the leading 2 in the Phong property count.
    ASSERT_EQ(material->GetPropertyCount(), 2);
    EXPECT_STREQ(material->GetProperty(0).GetName().Buffer(), "ShadingModel");
    EXPECT_STREQ(material->GetProperty(1).GetName().Buffer(), "MultiLayer");
    ASSERT_EQ(material->GetTakeNodeCount(), 1);
    EXPECT_STREQ(material->GetTakeNodeName(0), "Default");
    EXPECT_EQ(material->GetObjectTypeCode(), 3);
    EXPECT_STREQ(material->GetNamePrefix().Buffer(), "Material::");
    EXPECT_TRUE(material->GetTypeName().IsEmpty());
    EXPECT_EQ(material->GetTypeNameList().GetCount(), 0);
    EXPECT_TRUE(material->SetShadingModel(KString("toon")));
    EXPECT_STREQ(material->GetShadingModel().Get().Buffer(), "toon");
    // The handle is a view of the object's property.
    EXPECT_STREQ(material->FindProperty("ShadingModel").GetString().Buffer(), "toon");
}

TEST_F(KVizSurfaceMaterialTest, LambertAndPhongDefaults) {
    KVizSurfaceLambert* lambert = Lambert();
    EXPECT_STREQ(lambert->GetShadingModel().Get().Buffer(), "Lambert");
    EXPECT_FALSE(lambert->GetMultiLayer().Get());
    ExpectValues(lambert, LambertRows());
    // Shows that the PhongRows values are absent from a Lambert material, which the check against
    // LambertRows alone would not reveal.
    EXPECT_FALSE(lambert->FindProperty("SpecularColor").IsValid());

    KVizSurfacePhong* phong = Phong();
    EXPECT_STREQ(phong->GetShadingModel().Get().Buffer(), "Phong");
    EXPECT_FALSE(phong->GetMultiLayer().Get());
    ExpectValues(phong, LambertRows());
    ExpectValues(phong, PhongRows());
    // ShadingModel and MultiLayer, the nine Lambert rows and the five Phong rows make 16. A
    // property missing from the tables would show up here, so a new one needs both a row and a new
    // sum.
    EXPECT_EQ(phong->GetPropertyCount(), 2 + 9 + 5);
    EXPECT_TRUE(phong->GetTypeName().IsEmpty());
    EXPECT_STREQ(phong->GetNamePrefix().Buffer(), "Material::");

    // The accessors are views of the named properties.
    EXPECT_EQ(lambert->GetDiffuseColor(), lambert->FindProperty("DiffuseColor"));
    EXPECT_EQ(lambert->GetTransparencyFactor(), lambert->FindProperty("TransparencyFactor"));
    EXPECT_EQ(phong->GetShininessExponent(), phong->FindProperty("ShininessExponent"));
    EXPECT_EQ(phong->GetReflectionColor(), phong->FindProperty("ReflectionColor"));
    const Vector3 diffuse = phong->GetDiffuseColor().Get();
    EXPECT_EQ(diffuse[1], 0.8);
    // Writes through the accessor and reads back by name, which proves that both reach the same
    // stored value.
    ASSERT_TRUE(phong->GetSpecularFactor().Set(0.5));
    EXPECT_EQ(phong->FindProperty("SpecularFactor").GetDouble(), 0.5);
}

TEST_F(KVizSurfaceMaterialTest, PhongIsRegisteredUnderTheMaterialBase) {
    KVizSurfacePhong* phong = Phong();
    KVizSurfaceLambert* lambert = Lambert();
    EXPECT_TRUE(phong->Is(KVizSurfaceMaterial::ClassId));
    // Phong carries all the Lambert values, but it is not a Lambert by class: code that asks for
    // Lambert materials by class id will not get Phong ones.
    EXPECT_FALSE(phong->Is(KVizSurfaceLambert::ClassId));
    EXPECT_TRUE(lambert->Is(KVizSurfaceMaterial::ClassId));
    EXPECT_EQ(KVizSurfaceLambert::Create(mManager.get(), "x")->GetClassId(),
              KVizSurfaceLambert::ClassId);

    KVizScene* scene = KVizScene::Create(mManager.get(), "scene");
    ASSERT_NE(scene, nullptr);
    // The Lambert material is left unconnected, so the count of 0 below can only mean that the
    // connected Phong is not counted as a Lambert.
    ASSERT_TRUE(scene->ConnectSrcObject(phong));
    EXPECT_EQ(scene->GetSrcObjectCount(KVizSurfaceMaterial::ClassId), 1);
    EXPECT_EQ(scene->GetSrcObjectCount(KVizSurfaceLambert::ClassId), 0);
}

TEST_F(KVizSurfaceMaterialTest, NoMaterialPropertyGetsAChannel) {
    // The casts give the braced list a single element type; without them the range-for could not
    // deduce one from three different pointer types.
    for (KVizSurfaceMaterial* material : {Material(), static_cast<KVizSurfaceMaterial*>(Lambert()),
                                          static_cast<KVizSurfaceMaterial*>(Phong())}) {
        EXPECT_EQ(material->GetDefaultTakeNode()->GetKFCurveNode()->GetCount(), 0);
        KVizTakeNode take("extra");
        // Builds channels on a take that does not belong to the material. None of the values is
        // animatable, so the root must stay empty here just as it does in the default take.
        material->CreateTakeNodeCurves(&take);
        EXPECT_EQ(take.GetKFCurveNode()->GetCount(), 0);
    }
}

// Two new Phong materials, then one value of the second changed: every compared value counts.
TEST_F(KVizSurfaceMaterialTest, EquivalenceComparesEveryProperty) {
    // A copy, because the Phong rows are appended and the shared table must stay as it is for
    // other tests.
    std::vector<ValueRow> rows = LambertRows();
    rows.insert(rows.end(), PhongRows().begin(), PhongRows().end());
    EXPECT_TRUE(Phong("a")->IsEquivalentTo(*Phong("b")));
    for (const ValueRow& row : rows) {
        // A fresh pair for each row, so that a change made for an earlier row cannot be the reason
        // for a difference.
        KVizSurfacePhong* first = Phong("first");
        KVizSurfacePhong* second = Phong("second");
        std::vector<double> changed = row.mValue;
        // Changes just the last component: {0.2, 0.2, 0.2} becomes {0.2, 0.2, 0.7}. A comparison
        // that looked at the first component alone would still call the two equal and fail here.
        changed.back() += 0.5;
        SetValue(second->FindProperty(row.mName), changed);
        EXPECT_FALSE(first->IsEquivalentTo(*second)) << row.mName;
        EXPECT_FALSE(second->IsEquivalentTo(*first)) << row.mName;
    }
    KVizSurfacePhong* first = Phong("first");
    KVizSurfacePhong* second = Phong("second");
    second->SetShadingModel(KString("Blinn"));
    EXPECT_FALSE(first->IsEquivalentTo(*second)) << "ShadingModel";
    // The old second material differs by its shading model already, so a new one is needed to test
    // MultiLayer alone. The first was never changed and can stay.
    second = Phong("second");
    second->GetMultiLayer().Set(true);
    EXPECT_FALSE(first->IsEquivalentTo(*second)) << "MultiLayer";
}

TEST_F(KVizSurfaceMaterialTest, EquivalenceLooksAtThisMaterialsProperties) {
    KVizSurfaceLambert* lambert = Lambert();
    KVizSurfaceMaterial* plain = Material();
    // The plain material has no "EmissiveColor"; the other way round the shading models differ.
    EXPECT_FALSE(lambert->IsEquivalentTo(*plain));
    EXPECT_FALSE(plain->IsEquivalentTo(*lambert));
    plain->SetShadingModel(KString("Lambert"));
    // Properties that only the other has are not looked at.
    EXPECT_TRUE(plain->IsEquivalentTo(*lambert));
    // Setting the shading model made the match one-sided: the plain material's two properties
    // agree, but the Lambert still has values that the plain one lacks.
    EXPECT_FALSE(lambert->IsEquivalentTo(*plain));
    // A property of the same name but another data type does not match.
    KVizSurfaceMaterial* typed = Material("typed");
    KVizSurfaceMaterial* other = Material("other");
    // The number 1.0 and the integer 1 are equal as values and all else is at its default, so the
    // data type alone must cause the mismatch.
    KVizProperty::Create(typed, "Extra", DTNumber, "").SetDouble(1.0);
    KVizProperty::Create(other, "Extra", DTInteger, "").SetInt(1);
    EXPECT_FALSE(typed->IsEquivalentTo(*other));
    // Names differ, values do not: equivalent.
    EXPECT_TRUE(Lambert("x")->IsEquivalentTo(*Lambert("y")));
}

TEST_F(KVizSurfaceMaterialTest, CopyTakesValuesTakesAndExtraPropertiesIndependently) {
    KVizSurfacePhong* source = Phong("source");
    source->GetShininessExponent().Set(50.0);
    source->GetDiffuseColor().Set(Vector3(0.1, 0.2, 0.3));
    source->SetShadingModel(KString("Phong"));
    // A property that the Phong class does not create itself, added to this one object. The copy
    // must create it on the target before it can carry the value.
    KVizProperty::Create(source, "UserValue", DTNumber, "").SetDouble(7.0);
    ASSERT_NE(source->CreateTakeNode("take 1"), nullptr);

    KVizSurfacePhong* target = Phong("target");
    *target = *source;
    // Assignment replaces the name as well, so the target can no longer be found as "target".
    EXPECT_STREQ(target->GetName(), "source");
    EXPECT_EQ(target->GetShininessExponent().Get(), 50.0);
    EXPECT_EQ(target->GetDiffuseColor().Get()[2], 0.3);
    EXPECT_EQ(target->GetSpecularFactor().Get(), 1.0);
    const KVizProperty extra = target->FindProperty("UserValue", DTNumber);
    ASSERT_TRUE(extra.IsValid());
    EXPECT_EQ(extra.GetDouble(), 7.0);
    // The take every material starts with plus "take 1"; the target's own default take is not kept
    // as an additional one.
    ASSERT_EQ(target->GetTakeNodeCount(), 2);
    EXPECT_STREQ(target->GetTakeNodeName(1), "take 1");
    EXPECT_TRUE(target->IsEquivalentTo(*source));
    EXPECT_TRUE(source->IsEquivalentTo(*target));

    // The copy's values are its own.
    target->GetShininessExponent().Set(5.0);
    target->FindProperty("UserValue").SetDouble(8.0);
    EXPECT_EQ(source->GetShininessExponent().Get(), 50.0);
    EXPECT_EQ(source->FindProperty("UserValue").GetDouble(), 7.0);
    // The takes must be separate objects, or an edit to the copy's animation would change the
    // source.
    EXPECT_NE(target->GetDefaultTakeNode(), source->GetDefaultTakeNode());
}

TEST_F(KVizSurfaceMaterialTest, CloneOfTypeTwoKeepsTheClassNameAndValues) {
    KVizSurfaceLambert* lambert = Lambert("Red");
    lambert->GetDiffuseColor().Set(Vector3(1, 0, 0));
    lambert->GetTransparencyFactor().Set(0.25);
    ASSERT_NE(lambert->CreateTakeNode("take"), nullptr);
    KVizSurfacePhong* phong = Phong("Shiny");
    phong->GetShininessExponent().Set(50.0);
    phong->GetReflectionColor().Set(Vector3(0.5, 0.5, 0.5));
    KVizSurfaceMaterial* plain = Material("Plain");
    plain->GetMultiLayer().Set(true);

    struct Case {
        KVizSurfaceMaterial* mSource;
        KClassId mClass;
    };
    const Case kCases[] = {{lambert, KVizSurfaceLambert::ClassId},
                           {phong, KVizSurfacePhong::ClassId},
                           {plain, KVizSurfaceMaterial::ClassId}};
    for (const Case& c : kCases) {
        // Clone(1) is refused with null, while Clone(2) below gives a new object.
        EXPECT_EQ(c.mSource->Clone(1), nullptr) << c.mSource->GetName();
        // The cast to the common base serves all three cases; the exact class is checked
        // separately through GetClassId.
        auto* clone = dynamic_cast<KVizSurfaceMaterial*>(c.mSource->Clone(2));
        ASSERT_NE(clone, nullptr) << c.mSource->GetName();
        EXPECT_NE(clone, c.mSource);
        // Compares the exact class id and not Is(), because a Phong cloned as a plain material
        // would still satisfy Is() for the base.
        EXPECT_EQ(clone->GetClassId(), c.mClass) << c.mSource->GetName();
        EXPECT_STREQ(clone->GetName(), c.mSource->GetName());
        EXPECT_EQ(clone->GetPropertyCount(), c.mSource->GetPropertyCount());
        EXPECT_EQ(clone->GetTakeNodeCount(), c.mSource->GetTakeNodeCount());
        EXPECT_TRUE(clone->IsEquivalentTo(*c.mSource)) << c.mSource->GetName();
        EXPECT_TRUE(c.mSource->IsEquivalentTo(*clone)) << c.mSource->GetName();
        clone->SetShadingModel(KString("changed"));
        EXPECT_STRNE(c.mSource->GetShadingModel().Get().Buffer(), "changed");
    }
}

}  // namespace
