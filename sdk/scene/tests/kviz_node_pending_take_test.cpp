// Evaluating a node whose default take nothing has reached answers from its properties and
// leaves the take unbuilt; the answers are those of a twin whose take was built first.
#include <gtest/gtest.h>

#include "animation/kviz_take_node.h"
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

}  // namespace kviz_node_pending_take_test
