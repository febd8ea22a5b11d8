// Evaluating a node whose default take nothing has reached answers from its properties and
// leaves the take unbuilt; the answers are those of a twin whose take was built first.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_node_pending_take_test {

using KVizNodePendingTakeTest = KVizSceneTest;

void Pose(KVizNode& node) {
    node.SetLclTranslation(KVizVec4(1.5, -2.0, 3.25));
    node.SetLclRotation(KVizVec4(10.0, 20.0, -30.0));
    node.SetLclScaling(KVizVec4(2.0, 0.5, 1.0));
}

void ExpectSameMatrix(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_DOUBLE_EQ(a[row][column], b[row][column]) << row << "," << column;
        }
    }
}

TEST_F(KVizNodePendingTakeTest, EvaluationReadsThePropertiesAndLeavesTheTakeUnbuilt) {
    KVizNode* parent = Node("parent");
    KVizNode* pending = Node("pending");
    KVizNode* built = Node("built");
    KVizNode* builtParent = Node("builtParent");
    ASSERT_TRUE(parent->AddChild(pending));
    ASSERT_TRUE(builtParent->AddChild(built));
    for (KVizNode* node : {parent, pending, built, builtParent}) Pose(*node);
    ASSERT_NE(built->GetDefaultTakeNode(), nullptr);
    ASSERT_NE(builtParent->GetDefaultTakeNode(), nullptr);
    ASSERT_FALSE(built->IsDefaultTakePending());
    ASSERT_TRUE(pending->IsDefaultTakePending());

    ExpectSameMatrix(pending->EvaluateGlobalTransform(), built->EvaluateGlobalTransform());
    ExpectSameMatrix(pending->EvaluateGlobalTransformAtTime(KTime(7)),
                     built->EvaluateGlobalTransformAtTime(KTime(7)));
    EXPECT_TRUE(pending->IsDefaultTakePending());
    EXPECT_TRUE(parent->IsDefaultTakePending());

    // A value changed afterwards is what the next evaluation reads, built or not.
    pending->SetLclTranslation(KVizVec4(-4.0, 0.0, 8.0));
    built->SetLclTranslation(KVizVec4(-4.0, 0.0, 8.0));
    ExpectSameMatrix(pending->EvaluateGlobalTransformAtTime(KTime(9)),
                     built->EvaluateGlobalTransformAtTime(KTime(9)));
    EXPECT_TRUE(pending->IsDefaultTakePending());
}

// The channels hold floats: values a float does not hold exactly read the same whether the take
// is built or not, so a node's place never depends on which came first.
TEST_F(KVizNodePendingTakeTest, ValuesFloatsDoNotHoldReadAsTheChannelsHoldThem) {
    for (const double v : {0.1, 0.3, 1e-3}) {
        KVizNode* pending = Node("pending");
        KVizNode* built = Node("built");
        for (KVizNode* node : {pending, built}) {
            node->SetLclTranslation(KVizVec4(v, -v, 3.0 * v));
            node->SetLclRotation(KVizVec4(v, 2.0 * v, -v));
            node->SetLclScaling(KVizVec4(1.0 + v, v, 1.0));
        }
        ASSERT_NE(built->GetDefaultTakeNode(), nullptr);
        ASSERT_TRUE(pending->IsDefaultTakePending());
        const KVizAffineMatrix a = pending->EvaluateGlobalTransform();
        const KVizAffineMatrix b = built->EvaluateGlobalTransform();
        const KVizAffineMatrix at = pending->EvaluateGlobalTransformAtTime(KTime(3));
        const KVizAffineMatrix bt = built->EvaluateGlobalTransformAtTime(KTime(3));
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                EXPECT_EQ(a[row][column], b[row][column]) << v << " " << row << "," << column;
                EXPECT_EQ(at[row][column], bt[row][column]) << v << " " << row << "," << column;
            }
        }
        EXPECT_EQ(a[3][0], static_cast<double>(static_cast<float>(v))) << v;
    }
}

// ---- the node's own channel properties: made when first reached ------------------------------

const char* const kOwnNames[] = {"Visibility", "Lcl Translation", "Lcl Rotation", "Lcl Scaling"};

// Everything the four properties and the default take's own channels say.
std::string DescribeOwn(KVizNode& node) {
    std::string text;
    for (const char* name : kOwnNames) {
        KVizProperty property = node.FindProperty(name);
        if (!property.IsValid()) {
            text += std::string(name) + " missing\n";
            continue;
        }
        double x = 0, y = 0, z = 0;
        property.GetDouble3(x, y, z);
        const double single = property.GetDouble();
        KProperty* older = property.GetKProperty();
        double held[16] = {};
        if (older) older->GetAsDoubles(held);
        text += std::string(name) + " " + property.GetPropertyDataType().GetName() + " " +
                std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                std::to_string(single) + " flags " +
                std::to_string(property.GetFlag(KVizProperty::eAnimatable)) +
                std::to_string(property.GetFlag(KVizProperty::eAnimated)) +
                std::to_string(property.GetFlag(KVizProperty::eUser)) + " older " +
                std::to_string(held[0]) + " " + std::to_string(held[1]) + " " +
                std::to_string(held[2]) + " " + std::to_string(held[3]) + "\n";
    }
    text += "visible " + std::to_string(node.GetVisibility()) + "\n";
    // The current take, then the default one.
    for (KVizTakeNode* take : {node.GetCurrentTakeNode(), node.GetDefaultTakeNode()}) {
        KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
        text += std::string("take ") + (take ? take->GetName() : "none") + "\n";
        for (const char* path : {"T", "R", "S"}) {
            KFCurveNode* channel = root ? root->Find(path) : nullptr;
            for (int i = 0; channel && i < channel->GetCount(); ++i) {
                KFCurve* curve = channel->Get(i)->GetCurve();
                text += std::string(path) + std::to_string(i) + " " +
                        std::to_string(curve ? curve->GetDefaultValue() : -99.0f) + "\n";
            }
        }
        KFCurveNode* visibility = root ? root->Find("Visibility") : nullptr;
        if (visibility && visibility->GetCurve()) {
            text += "V " + std::to_string(visibility->GetCurve()->GetDefaultValue()) + "\n";
        }
    }
    return text;
}

void PoseAndHide(KVizNode& node, double shift) {
    node.SetLclTranslation(KVizVec4(1.5 + shift, -2.0, 3.25));
    node.SetLclRotation(KVizVec4(10.0, 20.0 + shift, -30.0));
    node.SetLclScaling(KVizVec4(2.0, 0.5, 1.0 + shift));
    node.SetVisibility(false);
    node.SetDefaultVisibility(0.25 + shift);
}

// A node whose four properties were reached right after it was made, and one that leaves them
// unmade, given the same edits around a first reach in each way: both read the same afterwards,
// and the second made none of them before it was reached.
TEST_F(KVizNodePendingTakeTest, OwnChannelPropertiesMadeLateReadAsIfMadeAtOnce) {
    const struct {
        const char* name;
        std::function<void(KVizNode&)> reach;
    } kReaches[] = {
        {"typed look-up", [](KVizNode& n) { n.FindProperty("Lcl Rotation"); }},
        {"typed index", [](KVizNode& n) { n.GetProperty(KVizNode_internal::kFirstCreatedIndex); }},
        {"older look-up",
         [](KVizNode& n) { n.GetPropertyHolder()->FindProperty("Lcl Scaling"); }},
        {"default take", [](KVizNode& n) { n.GetDefaultTakeNode(); }},
        {"take of its own", [](KVizNode& n) {
             // Current while the default take stays unbuilt: edits reach it at once.
             ASSERT_NE(n.CreateTakeNodeLeavingDefaultUnbuilt("own"), nullptr);
             ASSERT_TRUE(n.SetCurrentTakeNode("own"));
         }},
        {"copy", [](KVizNode& n) {
             // The copy drops the pending take: later edits go to the made properties.
             KVizNode* source = KVizNode::Create(n.GetSdkManager(), "source");
             source->SetLclTranslation(KVizVec4(7.0, 8.0, 9.0));
             n.CopyFrom(*source);
         }},
    };
    for (const auto& reach : kReaches) {
        SCOPED_TRACE(reach.name);
        KVizNode* eager = Node("eager");
        for (const char* name : kOwnNames) ASSERT_TRUE(eager->FindProperty(name).IsValid());
        KVizNode* lazy = Node("lazy");
        KVizNode_internal* holder = lazy->GetPropertyHolder();
        for (KVizNode* node : {eager, lazy}) PoseAndHide(*node, 0.0);
        KVizVec4 translation;
        lazy->GetLclTranslation(translation);
        EXPECT_EQ(translation[0], 1.5);
        EXPECT_TRUE(lazy->GetVisibility());
        for (int which = 0; which < KVizNode_internal::eCreatedCount; ++which) {
            EXPECT_EQ(holder->PeekPropertyAt(KVizNode_internal::kFirstCreatedIndex + which), nullptr);
        }
        for (KVizNode* node : {eager, lazy}) reach.reach(*node);
        for (KVizNode* node : {eager, lazy}) PoseAndHide(*node, 1.0);
        EXPECT_EQ(DescribeOwn(*lazy), DescribeOwn(*eager));
    }
}

}  // namespace kviz_node_pending_take_test
