// The channels a node builds in its takes: the transform and visibility trees with their
// defaults, the property links of the default take only, and the attribute's turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_null.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_node_attribute.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizNodeChannelsTest = KVizSceneTest;

struct DefaultCase {
    const char* mGroup;
    const char* mChannel;
    double mExpected;
};

TEST_F(KVizNodeChannelsTest, NewTakeCarriesThePropertyValuesAsDefaults) {
    KVizNode* node = Node("n");
    node->SetLclTranslation(KVizVec4(1, 2, 3));
    node->SetLclScaling(KVizVec4(2, 2, 2));
    node->SetDefaultVisibility(0.0);
    // Not a copy of the default take: built from the properties.
    ASSERT_TRUE(node->RemoveTakeNode(0) == false);
    KVizTakeNode* take = node->CreateTakeNode("other");
    ASSERT_NE(take, nullptr);
    const DefaultCase cases[] = {
        {"T", "X", 1}, {"T", "Z", 3}, {"R", "Y", 0}, {"S", "X", 2}, {"S", "Z", 2}};
    for (const DefaultCase& c : cases) {
        KFCurve* curve = take->GetChannelCurve("Transform", c.mGroup, c.mChannel);
        ASSERT_NE(curve, nullptr) << c.mGroup << c.mChannel;
        EXPECT_EQ(curve->GetDefaultValue(), c.mExpected) << c.mGroup << c.mChannel;
    }
    ASSERT_NE(take->GetVisibilityCurve(), nullptr);
    EXPECT_EQ(take->GetVisibilityCurve()->GetDefaultValue(), 0.0f);
}

TEST_F(KVizNodeChannelsTest, DefaultTakeIsBuiltAndLinkedInAnyCase) {
    KVizNode* node = Node("n");
    KVizTakeNode* take = node->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    KFCurveNode* root = take->GetKFCurveNode();
    ASSERT_EQ(root->GetCount(), 2);
    EXPECT_STREQ(root->Get(0)->GetName(), "Transform");
    EXPECT_STREQ(root->Get(1)->GetName(), "Visibility");
    KFCurveNode* transform = root->Get(0);
    ASSERT_EQ(transform->GetCount(), 3);
    EXPECT_STREQ(transform->Get(2)->GetName(), "S");
    EXPECT_EQ(take->GetScalingYCurve()->GetDefaultValue(), 1.0f);
    // Ten curves linked: nine transform components and the visibility.
    EXPECT_EQ(node->GetPropertyCurveLinkCount(), 10);
    // A new default value of a linked curve reaches the property.
    take->GetTranslationYCurve()->SetDefaultValue(4.0f);
    KVizVec4 translation;
    node->GetLclTranslation(translation);
    EXPECT_EQ(translation[1], 4.0);
    // A take only called "default" in another case is linked too; another name is not.
    const int links = node->GetPropertyCurveLinkCount();
    KVizNode* fresh = Node("fresh");
    fresh->RemoveTakeNode(0);
    EXPECT_EQ(fresh->GetPropertyCurveLinkCount(), links);
    fresh->CreateTakeNode("Walk");
    EXPECT_EQ(fresh->GetPropertyCurveLinkCount(), links);
}

TEST_F(KVizNodeChannelsTest, LinkingDependsOnTheTakeNameIgnoringCase) {
    for (const char* name : {"DEFAULT", "dEfAuLt", "Walk"}) {
        SCOPED_TRACE(name);
        KVizNode* node = Node("n");
        const int before = node->GetPropertyCurveLinkCount();
        KVizTakeNode take(name);
        node->CreateTakeNodeCurves(&take);
        const bool linked = std::string(name) != "Walk";
        EXPECT_EQ(node->GetPropertyCurveLinkCount(), before + (linked ? 10 : 0));
        EXPECT_NE(take.GetTranslationXCurve(), nullptr);
        // The transform properties never get a second channel of their own name.
        EXPECT_EQ(take.GetKFCurveNode()->GetCount(), 2);
        // Links to curves of a take that goes away go with them.
        node->ClearPropertyCurveLinks();
    }
}

// Notes whether the node's own channels were complete when its turn came.
class ProbeAttribute : public KVizNodeAttribute {
public:
    ProbeAttribute() : KVizNodeAttribute(nullptr, "probe") { CreateInternalObject(); }
    void CreateTakeNodeCurves(KVizTakeNode* take) override {
        ++mCalls;
        mSawNodeChannels = take->GetKFCurveNode()->Find("Visibility") != nullptr &&
                           take->GetScalingZCurve() != nullptr;
    }
    int mCalls = 0;
    bool mSawNodeChannels = false;
};

TEST_F(KVizNodeChannelsTest, DefaultAttributeBuildsItsChannelsAfterTheNode) {
    KVizNode* node = Node("n");
    auto* probe = new ProbeAttribute();
    ASSERT_EQ(node->SetNodeAttribute(probe), nullptr);
    EXPECT_EQ(probe->mCalls, 1);  // attached: once for the default take
    KVizTakeNode take("Walk");
    node->CreateTakeNodeCurves(&take);
    EXPECT_EQ(probe->mCalls, 2);
    EXPECT_TRUE(probe->mSawNodeChannels);
    // Without a default attribute the node builds its own channels only.
    node->SetNodeAttribute(nullptr);
    KVizTakeNode other("Run");
    node->CreateTakeNodeCurves(&other);
    EXPECT_EQ(probe->mCalls, 2);
    probe->Destroy();
}

// A node's default take is built when first reached. Whatever happened to the node before, it
// must then hold what a take reached right after construction holds after the same steps: the
// same channel tree with the same default values, the same links in the same order.
struct Steps {
    const char* mName;
    void (*mRun)(KVizSdkManager& manager, KVizNode* node);
};

const Steps kStepCases[] = {
    {"values",
     [](KVizSdkManager&, KVizNode* node) {
         node->SetLclTranslation(KVizVec4(1, 2, 3));
         node->SetLclRotation(KVizVec4(0, 45, 0));
         node->SetVisibility(false);
         node->SetLclScaling(KVizVec4(2, 3, 4));
     }},
    {"attributes attached, then their values",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizLight* light = KVizLight::Create(&manager, "light");
         KVizCamera* camera = KVizCamera::Create(&manager, "camera");
         node->AddNodeAttribute(camera);
         node->AddNodeAttribute(light);
         light->SetDefaultIntensity(25.0);
         node->SetLclTranslation(KVizVec4(5, 0, 0));
     }},
    {"an attribute that comes and goes",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizLight* light = KVizLight::Create(&manager, "light");
         node->SetNodeAttribute(light);
         KVizCamera* camera = KVizCamera::Create(&manager, "camera");
         node->SetNodeAttribute(camera)->Destroy();
         node->SetLclScaling(KVizVec4(3, 3, 3));
     }},
    {"a marker changing type",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizMarker* marker = KVizMarker::Create(&manager, "marker");
         node->SetNodeAttribute(marker);
         marker->SetType(KVizMarker::eIK_EFFECTOR);
     }},
    {"properties of the node's own",
     [](KVizSdkManager&, KVizNode* node) {
         KVizProperty::Create(node, "Plain", DTNumber, "").SetDouble(2.0);
         KVizProperty animated = KVizProperty::Create(node, "Animated", DTNumber, "");
         animated.ModifyFlag(KVizProperty::eAnimatable, true);
         animated.SetDouble(3.0);
         // A name that finds one of the transform channels.
         KVizProperty clash = KVizProperty::Create(node, "X", DTNumber, "");
         clash.ModifyFlag(KVizProperty::eAnimatable, true);
         clash.SetDouble(7.0);
         node->SetLclTranslation(KVizVec4(1, 1, 1));
     }},
    {"attributes without channels of their own, then a shape",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizMesh* mesh = KVizMesh::Create(&manager, "mesh");
         node->AddNodeAttribute(KVizSkeleton::Create(&manager, "skeleton"));
         node->AddNodeAttribute(KVizNull::Create(&manager, "null"));
         node->AddNodeAttribute(mesh);
         node->SetLclRotation(KVizVec4(0, 0, 90));
         KVizShape* shape = KVizShape::Create(&manager, "");
         shape->InitControlPoints(0);
         mesh->AddShape(shape, "smile");
     }},
    {"a mesh with a shape, attached",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizMesh* mesh = KVizMesh::Create(&manager, "mesh");
         mesh->AddShape(KVizShape::Create(&manager, ""), "frown");
         node->SetNodeAttribute(mesh);
     }},
    {"a mesh attached, then destroyed",
     [](KVizSdkManager& manager, KVizNode* node) {
         KVizMesh* mesh = KVizMesh::Create(&manager, "mesh");
         node->SetNodeAttribute(mesh);
         node->SetLclTranslation(KVizVec4(0, 6, 0));
         mesh->Destroy();
     }},
    {"a mesh another node holds, then given a property that finds a channel",
     [](KVizSdkManager& manager, KVizNode* node) {
         // The mesh's names are asked about once for each node it joins, with what it holds then.
         KVizMesh* mesh = KVizMesh::Create(&manager, "mesh");
         KVizNode::Create(&manager, "other")->SetNodeAttribute(mesh);
         KVizProperty clash = KVizProperty::Create(mesh, "X", DTNumber, "");
         clash.ModifyFlag(KVizProperty::eAnimatable, true);
         clash.SetDouble(7.0);
         node->SetNodeAttribute(mesh);
     }},
    {"another take, then values",
     [](KVizSdkManager&, KVizNode* node) {
         node->SetLclTranslation(KVizVec4(9, 8, 7));
         node->CreateTakeNode("Walk");
         node->SetCurrentTakeNode("Walk");
         node->SetLclTranslation(KVizVec4(1, 2, 3));
     }},
    // What the node answers about its other takes goes back into it, so that a wrong answer for
    // a node whose default take waits shows in its takes.
    {"a take of its own keyed, evaluated and asked about",
     [](KVizSdkManager&, KVizNode* node) {
         node->SetLclTranslation(KVizVec4(4, 5, 6));
         node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
         node->SetCurrentTakeNode("Take 001");
         KFCurve* x = node->GetCurrentTakeNode()->GetTranslationXCurve();
         x->KeySet(0, KTime(0), 1.0f);
         x->KeySet(1, KTime(1000), 3.0f);
         const KVizAffineMatrix at = node->EvaluateGlobalTransformAtTime(KTime(1000));
         const KVizAffineMatrix still = node->EvaluateGlobalTransform();
         node->SetLclRotation(KVizVec4(at[3][0], still[3][0], 0));
         node->SetLclScaling(KVizVec4(node->IsChannelAnimated("Transform", "T", "X") ? 2 : 1, 1, 1));
         KTime start(KTime::kPlusInfinity), stop(KTime::kMinusInfinity);
         if (node->GetAnimationInterval(start, stop)) node->SetLclTranslation(KVizVec4(static_cast<double>(stop.Get()), 0, 0));
     }},
    {"a take of its own whose curves are given their defaults, as the export gives them",
     [](KVizSdkManager&, KVizNode* node) {
         node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
         node->SetCurrentTakeNode("Take 001");
         node->GetCurrentTakeNode()->GetRotationYCurve()->SetDefaultValue(30.0f);
         node->GetCurrentTakeNode()->GetScalingZCurve()->SetDefaultValue(2.0f);
     }},
    {"takes of its own named, chosen and removed",
     [](KVizSdkManager&, KVizNode* node) {
         node->CreateTakeNodeLeavingDefaultUnbuilt("A");
         node->CreateTakeNode("B");
         EXPECT_EQ(node->CreateTakeNodeLeavingDefaultUnbuilt("Default"), nullptr);
         EXPECT_EQ(node->CreateTakeNodeLeavingDefaultUnbuilt("B"), nullptr);
         node->SetCurrentTakeNode("B");
         node->SetLclTranslation(KVizVec4(1, 0, 0));
         node->RemoveTakeNode(1);
         node->SetLclTranslation(KVizVec4(2, 0, 0));
         node->CreateTakeNodeLeavingDefaultUnbuilt((std::string(node->GetTakeNodeName(node->GetCurrentTakeNodeIndex())) + "2").c_str());
         node->SetCurrentTakeNode(2);
         node->SetLclScaling(KVizVec4(3, 3, 3));
         node->SetCurrentTakeNode("a");
         node->SetLclRotation(KVizVec4(0, 0, 5));
     }},
    {"a take of its own, then an attribute with channels and one without",
     [](KVizSdkManager& manager, KVizNode* node) {
         node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
         node->SetCurrentTakeNode("Take 001");
         KVizMesh* mesh = KVizMesh::Create(&manager, "mesh");
         node->SetNodeAttribute(mesh);
         node->SetLclTranslation(KVizVec4(0, 0, 2));
         KVizLight* light = KVizLight::Create(&manager, "light");
         node->SetNodeAttribute(light);
         light->SetDefaultIntensity(40.0);
     }},
    {"a take of its own, then an animatable property",
     [](KVizSdkManager&, KVizNode* node) {
         node->CreateTakeNodeLeavingDefaultUnbuilt("Take 001");
         node->SetCurrentTakeNode("Take 001");
         KVizProperty animated = KVizProperty::Create(node, "Animated", DTNumber, "");
         animated.ModifyFlag(KVizProperty::eAnimatable, true);
         animated.SetDouble(3.0);
     }},
};

TEST_F(KVizNodeChannelsTest, DefaultTakeReachedLateHoldsWhatOneReachedEarlyHolds) {
    for (const Steps& steps : kStepCases) {
        SCOPED_TRACE(steps.mName);
        KVizNode* early = Node("early");
        ASSERT_NE(early->GetDefaultTakeNode(), nullptr);
        KVizNode* late = Node("late");
        // Counting, naming and choosing the takes does not need the channels.
        EXPECT_EQ(late->GetTakeNodeCount(), 1);
        EXPECT_STREQ(late->GetTakeNodeName(0), "Default");
        EXPECT_TRUE(late->SetCurrentTakeNode("Default"));
        KTime start;
        KTime stop;
        EXPECT_FALSE(late->GetAnimationInterval(start, stop));
        steps.mRun(*mManager, early);
        steps.mRun(*mManager, late);
        EXPECT_EQ(KVizDescribeTakes(*late), KVizDescribeTakes(*early));
    }
}

}  // namespace
