// Take nodes: the "Defaults" root, channel look-up by names and data types, the named getters
// and deep copies.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "animation/kviz_take_node.h"
#include "kfcurve_node_test_support.h"

using namespace node_test;

namespace {

using Getter = KFCurve* (KVizTakeNode::*)();

// One row drives two tests: the getter must fail on an empty take, and it must find the curve once
// AddChannel has built the row's path.
struct NamedGetter {
    const char* name;
    Getter getter;
    const char* path;      // where the test puts the channel, "" for a data-type getter
    // Set for Visibility and the two IK reach getters. Their channels have names unlike the
    // getter's, such as "Deep/Shown", so the data type is what leads to them.
    const char* typeName;  // the data type the channel carries, or null
};

// EveryNamedGetterFindsItsChannel puts all rows into one take, so similar channels stand side by
// side, such as "Transform/T/X" and "Translation/X", or "Color/X" and "BackgroundColor/X". No two
// rows may share a path, or the later one would replace the earlier row's curve.
const NamedGetter kGetters[] = {
    {"TranslationX", &KVizTakeNode::GetTranslationXCurve, "Transform/T/X", nullptr},
    {"TranslationY", &KVizTakeNode::GetTranslationYCurve, "Transform/T/Y", nullptr},
    {"TranslationZ", &KVizTakeNode::GetTranslationZCurve, "Transform/T/Z", nullptr},
    {"RotationX", &KVizTakeNode::GetRotationXCurve, "Transform/R/X", nullptr},
    {"RotationY", &KVizTakeNode::GetRotationYCurve, "Transform/R/Y", nullptr},
    {"RotationZ", &KVizTakeNode::GetRotationZCurve, "Transform/R/Z", nullptr},
    {"ScalingX", &KVizTakeNode::GetScalingXCurve, "Transform/S/X", nullptr},
    {"ScalingY", &KVizTakeNode::GetScalingYCurve, "Transform/S/Y", nullptr},
    {"ScalingZ", &KVizTakeNode::GetScalingZCurve, "Transform/S/Z", nullptr},
    {"Visibility", &KVizTakeNode::GetVisibilityCurve, "Deep/Shown", "Visibility"},
    {"ColorX", &KVizTakeNode::GetColorXCurve, "Color/X", nullptr},
    {"ColorY", &KVizTakeNode::GetColorYCurve, "Color/Y", nullptr},
    {"ColorZ", &KVizTakeNode::GetColorZCurve, "Color/Z", nullptr},
    {"Intensity", &KVizTakeNode::GetIntensityCurve, "Intensity", nullptr},
    {"ConeAngle", &KVizTakeNode::GetConeAngleCurve, "Cone angle", nullptr},
    {"Fog", &KVizTakeNode::GetFogCurve, "Fog", nullptr},
    {"FieldOfView", &KVizTakeNode::GetFieldOfViewCurve, "FieldOfView", nullptr},
    {"FieldOfViewX", &KVizTakeNode::GetFieldOfViewXCurve, "FieldOfViewX", nullptr},
    {"FieldOfViewY", &KVizTakeNode::GetFieldOfViewYCurve, "FieldOfViewY", nullptr},
    {"FocalLength", &KVizTakeNode::GetFocalLengthCurve, "FocalLength", nullptr},
    {"OpticalCenterX", &KVizTakeNode::GetOpticalCenterXCurve, "OpticalCenterX", nullptr},
    {"OpticalCenterY", &KVizTakeNode::GetOpticalCenterYCurve, "OpticalCenterY", nullptr},
    {"Roll", &KVizTakeNode::GetRollCurve, "Roll", nullptr},
    {"TurnTable", &KVizTakeNode::GetTurnTableCurve, "TurnTable", nullptr},
    {"BackgroundColorX", &KVizTakeNode::GetBackgroundColorXCurve, "BackgroundColor/X", nullptr},
    {"BackgroundColorY", &KVizTakeNode::GetBackgroundColorYCurve, "BackgroundColor/Y", nullptr},
    {"BackgroundColorZ", &KVizTakeNode::GetBackgroundColorZCurve, "BackgroundColor/Z", nullptr},
    {"CameraIndex", &KVizTakeNode::GetCameraIndexCurve, "Camera Index", nullptr},
    {"IKReachTranslation", &KVizTakeNode::GetIKReachTranslationCurve, "Reach T",
     "IK Reach Translation"},
    {"IKReachRotation", &KVizTakeNode::GetIKReachRotationCurve, "Reach R", "IK Reach Rotation"},
    {"TextureTranslationX", &KVizTakeNode::GetTextureTranslationXCurve, "Translation/X", nullptr},
    {"TextureTranslationY", &KVizTakeNode::GetTextureTranslationYCurve, "Translation/Y", nullptr},
    {"TextureTranslationZ", &KVizTakeNode::GetTextureTranslationZCurve, "Translation/Z", nullptr},
    {"TextureRotationX", &KVizTakeNode::GetTextureRotationXCurve, "Rotation/X", nullptr},
    {"TextureRotationY", &KVizTakeNode::GetTextureRotationYCurve, "Rotation/Y", nullptr},
    {"TextureRotationZ", &KVizTakeNode::GetTextureRotationZCurve, "Rotation/Z", nullptr},
    {"TextureScalingX", &KVizTakeNode::GetTextureScalingXCurve, "Scaling/X", nullptr},
    {"TextureScalingY", &KVizTakeNode::GetTextureScalingYCurve, "Scaling/Y", nullptr},
    {"TextureScalingZ", &KVizTakeNode::GetTextureScalingZCurve, "Scaling/Z", nullptr},
    {"TextureAlpha", &KVizTakeNode::GetTextureAlphaCurve, "Alpha", nullptr},
    {"Shininess", &KVizTakeNode::GetShininessCurve, "Shininess", nullptr},
};

// Makes the nodes of a slash-separated path below the node; the last one gets a curve and the
// data type.
KFCurve* AddChannel(KFCurveNode& root, const char* path, const char* typeName) {
    KFCurveNode* node = &root;
    std::string rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        // Without a slash the position is npos, and substr then returns the whole rest, which is
        // the last name in the path.
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        // Existing nodes are reused, so "Transform/T/Y" added after "Transform/T/X" creates only
        // the Y node.
        const int index = node->FindIndex(name.c_str());
        if (index >= 0) {
            node = node->Get(index);
        } else {
            // The data type goes to the last name alone: for "Deep/Shown" the node "Deep" gets
            // none and "Shown" gets Visibility. It is not applied when the last node already
            // exists.
            KFCurveNode* child = KFCurveNode::Create(
                name.c_str(), rest.empty() && typeName ? Type(typeName) : nullptr);
            node->Add(child);
            node = child;
        }
    }
    // The curve is set on the node where the walk ended; an empty path would put it on the
    // starting node.
    node->SetCurve(KFCurve::Create());
    return node->GetCurve();
}

TEST(KVizTakeNode, NewTakeHasAnEmptyDefaultsRootAndEveryGetterFails) {
    KVizTakeNode take("Take 001");
    EXPECT_STREQ(take.GetName(), "Take 001");
    ASSERT_NE(take.GetKFCurveNode(), nullptr);
    EXPECT_STREQ(take.GetKFCurveNode()->GetName(), "Defaults");
    EXPECT_EQ(take.GetKFCurveNode()->GetCount(), 0);
    // An id of -1 means that nothing has been reported; "Curve not found" is id 0, so a test for
    // zero would read a failure as success.
    EXPECT_EQ(take.GetError().GetLastErrorID(), -1);
    for (const NamedGetter& g : kGetters) {
        // Cleared for each getter, or the first failure's report would satisfy the checks for all
        // the later ones.
        take.GetError().Clear();
        EXPECT_EQ((take.*g.getter)(), nullptr) << g.name;
        EXPECT_EQ(take.GetError().GetLastErrorID(), 0) << g.name;
        EXPECT_STREQ(take.GetError().GetLastErrorString(), "Curve not found") << g.name;
    }
}

TEST(KVizTakeNode, EveryNamedGetterFindsItsChannel) {
    KVizTakeNode take("Take 001");
    // Filled in the order of kGetters, so index i names the same channel in both. All channels
    // exist before the first look-up, which gives a getter the chance to pick the wrong one.
    std::vector<KFCurve*> curves;
    for (const NamedGetter& g : kGetters) {
        curves.push_back(AddChannel(*take.GetKFCurveNode(), g.path, g.typeName));
    }
    for (std::size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ((take.*kGetters[i].getter)(), curves[i]) << kGetters[i].name;
    }
    EXPECT_EQ(take.GetError().GetLastErrorID(), -1) << "successful look-ups leave no error";
}

TEST(KVizTakeNode, LookUpIgnoresCaseAndTakesTheGroupDataTypes) {
    KVizTakeNode take("Take");
    KFCurveNode* root = take.GetKFCurveNode();
    KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr);
    root->Add(transform);
    // The group is named after its data type and not "T", so asking for "T" can succeed only
    // through the data type.
    KFCurveNode* translation = KFCurveNode::Create("Lcl Translation", Type("Lcl Translation"));
    transform->Add(translation);
    KFCurve* x = AddChannel(*translation, "X", nullptr);
    EXPECT_EQ(take.GetTranslationXCurve(), x) << "a T group found by its data type";
    EXPECT_EQ(take.GetChannelCurve("transform", "t", "x"), nullptr)
        << "lower-case t has no data-type rule and names nothing";
    // The group's real name is matched without case, unlike the short form "T" that stands for a
    // data type.
    EXPECT_EQ(take.GetChannelCurve("TRANSFORM", "Lcl translation", "x"), x);
    // Null names for the outer levels are skipped, and the search goes down the whole tree.
    EXPECT_EQ(take.GetChannelCurve(nullptr, nullptr, "X"), x) << "X is found at any depth";
    EXPECT_EQ(take.GetChannelCurve("Transform", "T", nullptr), nullptr) << "a group has no curve";
    EXPECT_EQ(take.GetChannelCurveByDataType("Transform", nullptr, nullptr), nullptr);

    // Here the group really is called "T", so the lower-case "t" that failed above now matches as
    // a plain name.
    KVizTakeNode named("Take");
    KFCurve* namedX = AddChannel(*named.GetKFCurveNode(), "Transform/T/X", nullptr);
    EXPECT_EQ(named.GetChannelCurve("transform", "t", "x"), namedX) << "names ignore case";
}

TEST(KVizTakeNode, ChannelIsAnimatedOnceItHasAKey) {
    KVizTakeNode take("Take");
    KFCurve* x = AddChannel(*take.GetKFCurveNode(), "Transform/T/X", nullptr);
    AddChannel(*take.GetKFCurveNode(), "Deep/Shown", "Visibility");
    EXPECT_FALSE(take.IsChannelAnimated("Transform", "T", "X"));
    // There is no Y channel, so the answer is false and the failed look-up is also reported. The X
    // query before it found its curve, which merely had no keys.
    EXPECT_FALSE(take.IsChannelAnimated("Transform", "T", "Y"));
    EXPECT_EQ(take.GetError().GetLastErrorID(), 0);
    x->KeySet(0, Sec(1), 2.0f);
    EXPECT_TRUE(take.IsChannelAnimated("Transform", "T", "X"));
    EXPECT_FALSE(take.IsChannelAnimatedByDataType(nullptr, nullptr, Type("Visibility")));
    // The single key at 4 seconds makes Visibility animated and also sets the end of the interval
    // checked below.
    take.GetVisibilityCurve()->KeySet(0, Sec(4), 1.0f);
    EXPECT_TRUE(take.IsChannelAnimatedByDataType(nullptr, nullptr, Type("Visibility")));

    // The times start as an inverted, empty interval, so the first key found replaces both. The
    // keys at 1 and 4 seconds lie on different curves, and the result spans them.
    KTime start = KTIME_PLUS_INFINITY;
    KTime stop = KTIME_MINUS_INFINITY;
    EXPECT_TRUE(take.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Sec(1));
    EXPECT_EQ(stop, Sec(4));

    KVizTakeNode bare("Bare");
    // Without keys the call returns false and leaves both arguments as they were, even this pair
    // with start after stop.
    start = Sec(3);
    stop = Sec(2);
    EXPECT_FALSE(bare.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Sec(3));
    EXPECT_EQ(stop, Sec(2));
}

TEST(KVizTakeNode, CopyIsDeepAndIndependent) {
    KVizTakeNode source("Take");
    KFCurve* x = AddChannel(*source.GetKFCurveNode(), "Transform/T/X", nullptr);
    x->KeySet(0, Sec(1), 5.0f);
    x->SetDefaultValue(3.0f);
    KFCurveNode* t = source.GetKFCurveNode()->Find("T");
    // Gives the source's T node a second layer, so that the check for a null next layer in the
    // copy has something to leave out.
    t->AddLayer(1);

    KVizTakeNode copy(source);
    EXPECT_STREQ(copy.GetName(), "Take");
    KFCurve* copied = copy.GetTranslationXCurve();
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied, x);
    EXPECT_EQ(copied->GetKeyCount(), 1);
    EXPECT_EQ(copied->GetKeyValue(0), 5.0f);
    EXPECT_EQ(copied->GetDefaultValue(), 3.0f);
    EXPECT_EQ(copy.GetKFCurveNode()->Find("T")->GetNextLayer(), nullptr) << "no layers copied";
    // Changes the copy after copying. The source must still have one key, which shared curves or
    // shared key storage would not allow.
    copied->KeySet(1, Sec(2), 6.0f);
    EXPECT_EQ(x->GetKeyCount(), 1);
    copy.SetName("Other");
    EXPECT_STREQ(source.GetName(), "Take");
}

}  // namespace
