// A node's frame turned under its children (a camera's or light's post-rotation changed), the
// children re-expressed: every child stays where it stood, moving or not, whatever its rotation
// order and pivots.
#include <gtest/gtest.h>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_node_reframe.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace node_reframe_test {

KTime At(double seconds) {
    KTime time;
    time.SetSeconds(seconds);
    return time;
}

void LinearKeys(KFCurve* curve, float first, float last) {
    curve->KeyModifyBegin();
    curve->KeySet(0, At(0.0), first, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeySet(1, At(1.0), last, KFCURVE_INTERPOLATION_LINEAR);
    curve->KeyModifyEnd();
}

struct TurnCase {
    const char* name;
    KVizVec4 from, to;     // the parent's post-rotation before and after
    bool animatedChild;    // the child's translation keyed (moved exactly by quarter turns only)
    bool childMoves;       // what the reframing answers
};

const TurnCase kTurns[] = {
    {"light onto the file's axes", KVizVec4(0, 0, 0), KVizVec4(-90, 0, 0), true, true},
    {"camera onto the file's axes", KVizVec4(0, 0, 0), KVizVec4(0, -90, 0), true, true},
    {"back onto the host's axes", KVizVec4(-90, 0, 0), KVizVec4(0, 0, 0), true, true},
    {"quarter turns about two axes", KVizVec4(0, 90, 0), KVizVec4(90, 0, 180), true, true},
    {"any turn, child still", KVizVec4(0, 0, 0), KVizVec4(10, 20, 30), false, true},
    {"any turn, child moving", KVizVec4(0, 0, 0), KVizVec4(10, 20, 30), true, false},
};

class KVizNodeReframe : public KVizSceneTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(KVizNodeReframe, ChildrenStayWhereTheyStood) {
    const TurnCase& turn = GetParam();
    KVizNode* parent = Node("parent");
    KVizNode* child = Node("child");
    ASSERT_TRUE(parent->AddChild(child));
    parent->SetLclTranslation(KVizVec4(1, 2, 3));
    parent->SetLclRotation(KVizVec4(10, 20, 30));
    parent->SetRotationOrder(0, 5);
    parent->SetPostRotation(0, turn.from);
    parent->SetRotationActive(true);
    // A child in another order, pre-rotated, with a rotation pivot and offset.
    child->SetLclTranslation(KVizVec4(0.5, -1, 2));
    child->SetLclRotation(KVizVec4(5, 40, -15));
    child->SetRotationOrder(0, 3);
    child->SetPreRotation(0, KVizVec4(0, 0, 25));
    child->SetRotationPivot(0, KVizVec4(0.25, 0.5, 0));
    child->SetRotationOffset(0, KVizVec4(0, 0.125, 0));
    child->SetRotationActive(true);
    if (turn.animatedChild) {
        LinearKeys(child->GetDefaultTakeNode()->GetTranslationYCurve(), -1.0f, 3.0f);
        LinearKeys(child->GetDefaultTakeNode()->GetTranslationZCurve(), 2.0f, -2.0f);
    }
    const double times[] = {0.0, 0.25, 1.0};
    KVizAffineMatrix before[3];
    for (int i = 0; i < 3; ++i) before[i] = child->EvaluateGlobalTransformAtTime(At(times[i]));

    parent->SetPostRotation(0, turn.to);
    EXPECT_EQ(KVizReframeChildren(parent, KVizPostRotationChange(turn.from, turn.to)), turn.childMoves);
    parent->SetCurrentTakeNode(0);
    child->SetCurrentTakeNode(0);
    if (!turn.childMoves) return;
    for (int i = 0; i < 3; ++i) {
        const KVizAffineMatrix after = child->EvaluateGlobalTransformAtTime(At(times[i]));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(after[r][c], before[i][r][c], 1e-5) << turn.name << " at " << times[i] << "s, [" << r << "][" << c << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, KVizNodeReframe, ::testing::ValuesIn(kTurns));

}  // namespace node_reframe_test
