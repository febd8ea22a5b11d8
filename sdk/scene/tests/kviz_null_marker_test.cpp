// Nulls and markers: their values, type names, copies and clones, and the marker's channels per
// take as its type changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_null.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Checks nulls and markers from two sides: through the attribute's own getters and properties, and
// through the internal object whose property list mirrors them. The fixture makes the attributes
// on the base fixture's manager, a table comparison checks that mirror, and the channel helpers
// read the curve node of a take. The channel test is one sequence in which connecting, changing
// type and detaching each start from the state left by the step before, so its steps cannot be
// reordered.
class KVizNullMarkerTest : public KVizSceneTest {
protected:
    KVizNull* NewNull(const char* name = "null") {
        // A failed creation is recorded without ending the test, since the fatal ASSERT forms need
        // a function that returns void and this one hands back the pointer.
        KVizNull* null = KVizNull::Create(mManager.get(), name);
        EXPECT_NE(null, nullptr);
        return null;
    }
    KVizMarker* NewMarker(const char* name = "marker") {
        KVizMarker* marker = KVizMarker::Create(mManager.get(), name);
        EXPECT_NE(marker, nullptr);
        return marker;
    }
    // Goes past the attribute to its internal object, because the tests need enum item texts and
    // raw doubles from the property held there.
    static KProperty* Older(KVizObject* object, const char* name) {
        return object->GetInternalObjectImpl()->FindProperty(name);
    }
};

// The names of a take's channels, in order.
std::vector<std::string> ChannelNames(KVizTakeNode* take) {
    std::vector<std::string> names;
    KFCurveNode* root = take->GetKFCurveNode();
    // Lists only what the root holds directly; nothing below those children is visited, so a
    // nested channel would not be seen by name.
    for (int i = 0; i < root->GetCount(); ++i) names.emplace_back(root->Get(i)->GetName());
    return names;
}

bool HasChannel(KVizTakeNode* take, const char* name) {
    const std::vector<std::string> names = ChannelNames(take);
    // Counts matches instead of stopping at the first, so a channel added twice is caught: two
    // equal names give a count of 2, which fails the expectation and also returns false.
    int count = 0;
    for (const std::string& held : names) count += held == name;
    EXPECT_LE(count, 1) << name;
    return count == 1;
}

// One expected property. Only the first mComponents entries of mValue are compared; the rest are
// zero-filled by the initialiser and mean nothing.
struct MarkerPropertyCase {
    const char* mName;
    int mTypeCode;
    double mValue[4];
    int mComponents;
};

// The mirror holds exactly these properties, in this order, with these values.
template <std::size_t N>
void ExpectProperties(KObject* mirror, const MarkerPropertyCase (&rows)[N]) {
    // N comes from the table's length, so a property added to or dropped from the mirror fails
    // here, before the loop indexes by position. A fatal failure leaves only this helper; the
    // calling test carries on.
    ASSERT_EQ(mirror->GetPropertyCount(), static_cast<int>(N));
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(rows[i].mName);
        KProperty* property = mirror->GetPropertyAt(static_cast<int>(i));
        EXPECT_STREQ(property->GetName(), rows[i].mName);
        EXPECT_EQ(property->GetType(), rows[i].mTypeCode);
        double values[16] = {};
        property->GetAsDoubles(values);
        // The comparison is exact, with no tolerance, so table values must be the very doubles the
        // property stores.
        for (int c = 0; c < rows[i].mComponents; ++c) EXPECT_EQ(values[c], rows[i].mValue[c]);
    }
}

TEST_F(KVizNullMarkerTest, NewNullHasItsSizeAndLook) {
    KVizNull* null = NewNull();
    // Rows are matched by position, and the marker's table has Look before Size where this one has
    // Size before Look.
    const MarkerPropertyCase rows[] = {
        {"Color", eKPropertyColorRGB, {0.8, 0.8, 0.8}, 3},
        {"Size", eKPropertyDouble, {100}, 1},
        {"Look", eKPropertyEnum, {1}, 1},
    };
    ExpectProperties(null->GetInternalObjectImpl(), rows);
    for (const MarkerPropertyCase& row : rows) EXPECT_TRUE(null->FindProperty(row.mName).IsValid());
    EXPECT_STREQ(Older(null, "Look")->GetEnumItem(1), "Cross");
    EXPECT_STREQ(Older(null, "Look")->GetEnumItem(0), "None");
    // The index just past the last item gives null, which pins the list at two entries.
    EXPECT_EQ(Older(null, "Look")->GetEnumItem(2), nullptr);
    // The size reads 100 by default, yet the flag stays down until SetSize is called.
    EXPECT_FALSE(null->IsSizeSet());
    EXPECT_EQ(null->GetAttributeType(), 1);
    EXPECT_STREQ(null->GetTypeName().Buffer(), "Null");
    ASSERT_EQ(null->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(null->GetTypeNameList().GetStringAt(0), "Null");
}

TEST_F(KVizNullMarkerTest, NullCloneKeepsNameSizeLookAndFlag) {
    KVizNull* null = NewNull("locator");
    null->SetSize(5);
    null->SetLook(KVizNull::eNONE);
    EXPECT_TRUE(null->IsSizeSet());
    EXPECT_EQ(null->FindProperty("Size").GetDouble(), 5);
    // The argument decides whether a copy is made at all: 3 yields null, while 2 yields a new
    // object.
    EXPECT_EQ(null->Clone(3), nullptr);
    auto* clone = dynamic_cast<KVizNull*>(null->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "locator");
    EXPECT_EQ(clone->GetSize(), 5);
    EXPECT_EQ(clone->GetLook(), KVizNull::eNONE);
    EXPECT_TRUE(clone->IsSizeSet());
    // The flag is the source's, not the one the copy's own setter raised.
    KVizNull* plain = NewNull();
    // The clone goes in with size 5, look eNONE and the flag raised, and the source differs in all
    // three, so a member left out of the copy shows up below.
    clone->CopyFrom(*plain);
    EXPECT_FALSE(clone->IsSizeSet());
    EXPECT_EQ(clone->GetSize(), 100);
    EXPECT_EQ(clone->GetLook(), KVizNull::eCROSS);
}

TEST_F(KVizNullMarkerTest, NewMarkerHasItsValues) {
    KVizMarker* marker = NewMarker();
    const MarkerPropertyCase rows[] = {
        {"Color", eKPropertyColorRGB, {1, 0, 0}, 3},
        {"Look", eKPropertyEnum, {0}, 1},
        {"Size", eKPropertyDouble, {100}, 1},
        {"ShowLabel", eKPropertyBool, {0}, 1},
        {"IKPivot", eKPropertyVector3D, {0, 0, 0, 1}, 4},
    };
    ExpectProperties(marker->GetInternalObjectImpl(), rows);
    const char* const looks[] = {"Cube", "Hard Cross", "Light Cross", "Sphere"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(Older(marker, "Look")->GetEnumItem(i), looks[i]);
    EXPECT_EQ(Older(marker, "Look")->GetEnumItem(4), nullptr);
    EXPECT_EQ(marker->GetType(), KVizMarker::eSTANDARD);
    const KVizColorRGBA color = marker->GetColor();
    EXPECT_EQ(color.GetRed(), 1);
    EXPECT_EQ(color.GetGreen(), 0);
    // The Color property carries three components, so alpha is not read from it and comes back as
    // 1.
    EXPECT_EQ(color.GetAlpha(), 1);
    EXPECT_EQ(marker->GetAttributeType(), 2);
}

TEST_F(KVizNullMarkerTest, MarkerTypeNamesFollowTheType) {
    KVizMarker* marker = NewMarker();
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "Marker"},     {1, "OpticalMarker"}, {2, "IKEffector"},
                 {3, "FKEffector"}, {4, "Marker"},        {-1, "Marker"}};
    for (const auto& c : cases) {
        marker->SetType(c.type);
        EXPECT_EQ(marker->GetType(), c.type);
        EXPECT_STREQ(marker->GetTypeName().Buffer(), c.name);
        ASSERT_EQ(marker->GetTypeNameList().GetCount(), 1);
        EXPECT_STREQ(marker->GetTypeNameList().GetStringAt(0), c.name);
        EXPECT_EQ(marker->GetAttributeType(), 2);
    }
}

TEST_F(KVizNullMarkerTest, MarkerValuesColourAndPivot) {
    KVizMarker* marker = NewMarker();
    // The alpha of 0.5 passed here is dropped; the getter below answers 1.
    marker->SetColorRGBA(KVizColorRGBA(0.1, 0.2, 0.3, 0.5));
    const KVizColorRGBA color = marker->GetColor();
    EXPECT_EQ(color.GetRed(), 0.1);
    EXPECT_EQ(color.GetBlue(), 0.3);
    EXPECT_EQ(color.GetAlpha(), 1);
    // The fourth component is not kept either: 9 goes in and 1 is read back.
    marker->SetIKPivot(KVizVec4(1, 2, 3, 9));
    double pivot[16] = {};
    Older(marker, "IKPivot")->GetAsDoubles(pivot);
    EXPECT_EQ(pivot[2], 3);
    EXPECT_EQ(pivot[3], 1);
    marker->SetLook(KVizMarker::eSPHERE);
    marker->SetSize(2.5);
    marker->SetShowLabel(true);
    // The look's value is its index in the enum list, where "Sphere" is item 3.
    EXPECT_EQ(marker->FindProperty("Look").GetInt(), 3);
    EXPECT_EQ(marker->FindProperty("Size").GetDouble(), 2.5);
    EXPECT_TRUE(marker->FindProperty("ShowLabel").GetBool());
    // Not an IK effector: no reach, nothing touched.
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0);
    marker->SetDefaultIKReachRotation(5);
    EXPECT_EQ(marker->GetDefaultIKReachRotation(), 0);
}

TEST_F(KVizNullMarkerTest, MarkerTypeChangesBuildChannelsAndKeepThePreviousOnes) {
    KVizNode* node = Node("markerNode");
    // The node already has its default take at index 0, so this one becomes index 1 and the loops
    // below cover both.
    ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
    KVizMarker* marker = NewMarker();
    ASSERT_TRUE(node->ConnectSrcObject(marker));
    const std::vector<std::string> plain = ChannelNames(node->GetTakeNode(0));
    EXPECT_FALSE(HasChannel(node->GetTakeNode(0), "Occlusion"));

    marker->SetType(KVizMarker::eOPTICAL);
    for (int t = 0; t < 2; ++t) {
        KVizTakeNode* take = node->GetTakeNode(t);
        ASSERT_TRUE(HasChannel(take, "Occlusion")) << take->GetName();
        // Looks the channel up by data type as well as by name, so a channel of the right name but
        // the wrong type fails.
        KFCurveNode* occlusion =
            take->GetKFCurveNode()->FindByDataType(KDataType::Find("Occlusion"));
        ASSERT_NE(occlusion, nullptr);
        EXPECT_EQ(occlusion->GetLayerType(), 0);
        ASSERT_NE(occlusion->GetCurve(), nullptr);
        EXPECT_EQ(occlusion->GetCurve()->GetDefaultValue(), 0.0f);
    }
    // The type changes, the previous type's channel stays.
    marker->SetType(KVizMarker::eIK_EFFECTOR);
    for (int t = 0; t < 2; ++t) {
        KVizTakeNode* take = node->GetTakeNode(t);
        SCOPED_TRACE(take->GetName());
        EXPECT_TRUE(HasChannel(take, "Occlusion"));
        EXPECT_TRUE(HasChannel(take, "IK Reach Translation"));
        EXPECT_TRUE(HasChannel(take, "IK Reach Rotation"));
        ASSERT_NE(take->GetIKReachTranslationCurve(), nullptr);
        EXPECT_EQ(take->GetKFCurveNode()
                      ->FindByDataType(KDataType::Find("IK Reach Rotation"))
                      ->GetLayerType(),
                  1);
    }
    // A snapshot of names in order, so that channels rebuilt, doubled or moved by the repeated
    // call would show.
    const std::vector<std::string> before = ChannelNames(node->GetTakeNode(1));
    marker->SetType(KVizMarker::eIK_EFFECTOR);  // the same type: nothing
    EXPECT_EQ(ChannelNames(node->GetTakeNode(1)), before);

    // The reach defaults live on the default take's curves.
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0);
    // The curve stores its default as a float. 0.75 and 0.5 are exact in binary, so they survive
    // the round trip; a value such as 0.1 would not compare equal as a double.
    marker->SetDefaultIKReachTranslation(0.75);
    marker->SetDefaultIKReachRotation(0.5);
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0.75);
    EXPECT_EQ(marker->GetDefaultIKReachRotation(), 0.5);
    EXPECT_EQ(node->GetTakeNode(0)->GetIKReachTranslationCurve()->GetDefaultValue(), 0.75f);
    // The other take's curve keeps 0, which shows the setter writes to the default take alone.
    EXPECT_EQ(node->GetTakeNode(1)->GetIKReachTranslationCurve()->GetDefaultValue(), 0.0f);

    // Detaching removes the current type's channels only.
    ASSERT_TRUE(node->DisconnectSrcObject(marker));
    EXPECT_FALSE(HasChannel(node->GetTakeNode(0), "IK Reach Rotation"));
    EXPECT_TRUE(HasChannel(node->GetTakeNode(0), "Occlusion"));
    // With no node connected there is no curve to read, so the getter answers 0 although 0.75 was
    // set earlier.
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0);
}

TEST_F(KVizNullMarkerTest, MarkerCloneHasNoNameAndNoPivot) {
    KVizMarker* marker = NewMarker("source");
    marker->SetType(KVizMarker::eFK_EFFECTOR);
    // The values set here differ from a new marker's, so the clone can match them only by copying.
    marker->SetLook(KVizMarker::eHARD_CROSS);
    marker->SetSize(12);
    marker->SetColor(KVizColorRGBA(0, 1, 0));
    marker->SetShowLabel(true);
    marker->SetIKPivot(KVizVec4(4, 5, 6));
    EXPECT_EQ(marker->Clone(1), nullptr);
    auto* clone = dynamic_cast<KVizMarker*>(marker->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "");
    EXPECT_EQ(clone->GetType(), KVizMarker::eFK_EFFECTOR);
    EXPECT_EQ(clone->GetLook(), KVizMarker::eHARD_CROSS);
    EXPECT_EQ(clone->GetSize(), 12);
    EXPECT_EQ(clone->GetColor().GetGreen(), 1);
    EXPECT_EQ(clone->GetColor().GetRed(), 0);
    EXPECT_TRUE(clone->GetShowLabel());
    double pivot[16] = {};
    Older(clone, "IKPivot")->GetAsDoubles(pivot);
    // The clone's pivot is back at a new marker's 0, 0, 0, 1 instead of the source's 4, 5, 6.
    EXPECT_EQ(pivot[0], 0);
    EXPECT_EQ(pivot[3], 1);
}

}  // namespace
