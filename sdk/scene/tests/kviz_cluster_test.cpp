// Skin clusters: pairs with hostile indexes, link and source-model connections, matrices read
// back without shear, and copies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "scene/kviz_cluster.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Runs a cluster through its public interface: index and weight pairs, four matrices, node
// connections, Reset and Clone. Each test gets a fresh cluster from the fixture's manager, so no
// state passes between tests. Matrix tests build their input from translation, rotation and
// scaling, store it, and compare what the getters rebuild within a tolerance. Connection tests
// rest on a difference between the two kinds of node: links add up, while the source-model
// reference holds one node at a time.
class KVizClusterTest : public KVizSceneTest {
protected:
    // A failed creation is recorded with EXPECT and the pointer still returned, because the ASSERT
    // macros only compile in functions that return void.
    KVizCluster* Cluster(const char* name = "cluster") {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), name);
        EXPECT_NE(cluster, nullptr);
        return cluster;
    }
};

// Every caller in these tests passes 0 as the fourth component of all three vectors.
KVizAffineMatrix FromTRS(KVizVec4 t, KVizVec4 r, KVizVec4 s) {
    KVizAffineMatrix m;
    m.SetTRS(t, r, s);
    return m;
}

// EXPECT does not stop at the first mismatch, so a failing test lists every wrong element with its
// row and column.
void ExpectNear(const KVizAffineMatrix& a, const KVizAffineMatrix& b, double tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << r << "," << c;
    }
}

TEST_F(KVizClusterTest, NewClusterIsAdditiveWithItsBlockAndDefaultTake) {
    KVizCluster* cluster = Cluster();
    EXPECT_EQ(cluster->GetLinkMode(), KVizCluster::eAdditive);
    EXPECT_EQ(cluster->GetSubDeformerType(), 1);
    EXPECT_EQ(cluster->GetObjectTypeCode(), 19);
    EXPECT_STREQ(cluster->GetTypeName().Buffer(), "Cluster");
    ASSERT_EQ(cluster->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(cluster->GetTypeNameList()[0].Buffer(), "SubDeformer");
    EXPECT_EQ(cluster->GetTakeNodeCount(), 1);
    EXPECT_STREQ(cluster->GetTakeNodeName(0), "Default");
    EXPECT_TRUE(cluster->FindProperty("SrcModel").IsValid());
    EXPECT_TRUE(cluster->FindProperty("SrcModelReference").IsValid());
    EXPECT_FALSE(cluster->GetMultiLayer());
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 0);
    // Without pairs the index array is a null pointer, not an empty array, so callers look at the
    // count before they index it.
    EXPECT_EQ(cluster->GetControlPointIndices(), nullptr);
}

// Indices are kept as given (only negative ones are refused) and checked when they are used.
TEST_F(KVizClusterTest, HostileIndexesAreKeptButNeverNameAControlPoint) {
    KVizCluster* cluster = Cluster();
    struct Pair {
        int mIndex;
        double mWeight;
        bool mStored;
    };
    // The two negative indexes are refused, which leaves 0, INT_MAX, 3 and 2 at positions 0 to 3.
    // Weights are not limited to the range 0 to 1: both 0.0 and 2.0 are stored.
    const Pair pairs[] = {
        {-1, 0.5, false}, {INT_MIN, 1.0, false}, {0, 0.0, true},
        {INT_MAX, 1.0, true}, {3, 0.25, true},   {2, 2.0, true},
    };
    int stored = 0;
    for (const Pair& pair : pairs) {
        cluster->AddControlPointIndex(pair.mIndex, pair.mWeight);
        if (pair.mStored) ++stored;
        // Checking after each add shows that a refused pair leaves the count alone, not just that
        // the final total is right.
        EXPECT_EQ(cluster->GetControlPointIndicesCount(), stored) << pair.mIndex;
    }
    EXPECT_EQ(cluster->GetControlPointIndices()[1], INT_MAX);
    EXPECT_EQ(cluster->GetControlPointWeights()[3], 2.0);

    const int controlPoints = 3;
    // With three control points the usable indexes are 0 to 2, so INT_MAX and 3 are the two
    // invalid ones. Index 3 tests the boundary, being equal to the count.
    EXPECT_EQ(cluster->GetInvalidIndexCount(controlPoints), 2);
    const bool valid[] = {true, false, false, true};
    for (int pair = 0; pair < 4; ++pair) {
        // No stored index is -7, so finding it afterwards proves that a failed lookup did not
        // write to the caller's index.
        int index = -7;
        double weight = -7.0;
        EXPECT_EQ(cluster->GetControlPointPair(pair, controlPoints, index, weight), valid[pair]);
        if (!valid[pair]) {
            EXPECT_EQ(index, -7);
        }
    }
    int index = 0;
    double weight = 0.0;
    // Position 4 is one past the last pair and -1 lies before the first. Pair 0 holds index 0,
    // valid above with three control points, yet it fails once the geometry has none.
    EXPECT_FALSE(cluster->GetControlPointPair(4, controlPoints, index, weight));
    EXPECT_FALSE(cluster->GetControlPointPair(-1, controlPoints, index, weight));
    EXPECT_FALSE(cluster->GetControlPointPair(0, 0, index, weight));
}

TEST_F(KVizClusterTest, MatricesComeBackAsTranslationRotationScaling) {
    KVizCluster* cluster = Cluster();
    // The cases add difficulty in turn: translation alone, then rotation, then uneven scaling with
    // rotation. The last one scales by -1 on all three axes, which gives a negative determinant,
    // so the mirroring has to survive the split into parts.
    const KVizAffineMatrix cases[] = {
        FromTRS({1, 2, 3, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}),
        FromTRS({-4, 0.5, 9, 0}, {30, -45, 60, 0}, {1, 1, 1, 0}),
        FromTRS({0, 0, 0, 0}, {10, 20, 30, 0}, {2, 0.5, 3, 0}),
        FromTRS({7, 7, 7, 0}, {0, 90, 0, 0}, {-1, -1, -1, 0}),
    };
    // None of these matrices has shear, so each getter must return the whole matrix, up to
    // rounding.
    for (const KVizAffineMatrix& m : cases) {
        cluster->SetTransformMatrix(m);
        cluster->SetTransformLinkMatrix(m);
        cluster->SetTransformAssociateModelMatrix(m);
        cluster->SetTransformParentMatrix(m);
        KVizAffineMatrix out;
        ExpectNear(cluster->GetTransformMatrix(out), m, 1e-9);
        ExpectNear(cluster->GetTransformLinkMatrix(out), m, 1e-9);
        ExpectNear(cluster->GetTransformAssociateModelMatrix(out), m, 1e-9);
        ExpectNear(cluster->GetTransformParentMatrix(out), m, 1e-9);
    }
}

TEST_F(KVizClusterTest, ShearIsDroppedAndTheCallersFourthColumnKept) {
    KVizCluster* cluster = Cluster();
    KVizAffineMatrix sheared = FromTRS({1, 2, 3, 0}, {0, 0, 0, 0}, {2, 2, 2, 0});
    sheared[1][0] = 0.7;  // the Y axis leans towards X
    cluster->SetTransformMatrix(sheared);
    KVizAffineMatrix out;
    // A new matrix would hold 0 here, so 5.0 shows whether the getter writes to this element.
    out[0][3] = 5.0;
    cluster->GetTransformMatrix(out);
    EXPECT_EQ(out[0][3], 5.0);
    EXPECT_NE(out.CompareWithTolerance(sheared, 1e-3), 0);
    // Visits the axis pairs 0,1 then 0,2 then 1,2. Axes without shear are perpendicular and give a
    // dot product of 0; in the input, rows 0 and 1 gave 2 * 0.7 = 1.4.
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            const double dot = out[a][0] * out[b][0] + out[a][1] * out[b][1] + out[a][2] * out[b][2];
            EXPECT_NEAR(dot, 0.0, 1e-9) << a << "," << b;
        }
    }
    // Translation sits in row 3 and must come through unchanged when the axes are straightened.
    EXPECT_NEAR(out[3][0], 1.0, 1e-12);
    EXPECT_NEAR(out[3][2], 3.0, 1e-12);
}

TEST_F(KVizClusterTest, TransformParentFlagFollowsItsSetter) {
    KVizCluster* cluster = Cluster();
    KVizAffineMatrix out;
    EXPECT_FALSE(cluster->IsTransformParentSet());
    EXPECT_EQ(cluster->GetTransformParentMatrix(out), KVizAffineMatrix());
    // The value stored equals the one read before the call, so the flag records that the setter
    // ran, not that the matrix differs from the default.
    cluster->SetTransformParentMatrix(KVizAffineMatrix());
    EXPECT_TRUE(cluster->IsTransformParentSet());
    cluster->Reset();
    EXPECT_FALSE(cluster->IsTransformParentSet());
}

TEST_F(KVizClusterTest, LinksAccumulateAndTheReferenceIsReplaced) {
    KVizCluster* cluster = Cluster();
    KVizNode* first = Node("first");
    KVizNode* second = Node("second");
    // A null link is ignored and leaves no connection behind.
    cluster->SetLink(nullptr);
    EXPECT_EQ(cluster->GetLink(), nullptr);
    cluster->SetLink(first);
    cluster->SetLink(second);
    // SetLink appends, and GetLink reports the earliest link still connected, so the second call
    // does not change the answer.
    EXPECT_EQ(cluster->GetLink(), first);
    EXPECT_TRUE(cluster->IsConnectedSrcObject(second));

    cluster->SetSrcModelReference(first);
    cluster->SetSrcModelReference(second);
    cluster->SetSrcModelReference(nullptr);
    // The second node replaced the first, and the null call after it did not clear the reference.
    // The count of 1 below confirms that nothing piled up.
    EXPECT_EQ(cluster->GetSrcModelReference(), second);
    EXPECT_EQ(cluster->FindProperty("SrcModelReference").GetSrcObjectCount(), 1);

    // Reset takes away the first link and the reference; a second link stays.
    cluster->Reset();
    EXPECT_EQ(cluster->GetSrcModelReference(), nullptr);
    // With the first link disconnected, the second one moves to the front and becomes the answer
    // of GetLink.
    EXPECT_EQ(cluster->GetLink(), second);
    EXPECT_FALSE(cluster->IsConnectedSrcObject(first));
}

TEST_F(KVizClusterTest, CloneCopiesEverythingButTheNamesAsRead) {
    KVizCluster* source = Cluster("bound");
    KVizNode* bone = Node("bone");
    KVizNode* model = Node("model");
    source->SetLink(bone);
    source->SetSrcModelReference(model);
    source->SetLinkMode(KVizCluster::eTotal1);
    source->SetUserData("id", "data");
    // Set to a non-empty name so that the empty string in the copy proves the name was left out.
    source->SetLinkNameAsRead("bone");
    // Indexes run from 0 to 1198 in steps of two, and weights from 0 to 599/600. The check below
    // repeats the same division, so the weights can be compared exactly.
    for (int i = 0; i < 600; ++i) source->AddControlPointIndex(i * 2, i / 600.0);
    KVizAffineMatrix t = FromTRS({1, 2, 3, 0}, {10, 0, 0, 0}, {1, 1, 1, 0});
    t[2][3] = 0.5;  // kept exactly as set
    source->SetTransformMatrix(t);
    source->SetTransformParentMatrix(FromTRS({0, 4, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}));

    // A cluster has a copy only for clone type 2; types 0 and 1 give null.
    EXPECT_EQ(source->Clone(0), nullptr);
    EXPECT_EQ(source->Clone(1), nullptr);
    auto* copy = dynamic_cast<KVizCluster*>(source->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy->GetName(), "bound");
    // The copy is connected to the same bone and model as its source: the nodes are shared, not
    // cloned.
    EXPECT_EQ(copy->GetLink(), bone);
    EXPECT_EQ(copy->GetSrcModelReference(), model);
    EXPECT_EQ(copy->GetLinkMode(), KVizCluster::eTotal1);
    EXPECT_STREQ(copy->GetUserDataID().Buffer(), "id");
    EXPECT_STREQ(copy->GetUserData().Buffer(), "data");
    EXPECT_STREQ(copy->GetLinkNameAsRead().Buffer(), "");
    EXPECT_TRUE(copy->IsTransformParentSet());
    // A fatal check, since the loop below indexes the copy's arrays up to 599.
    ASSERT_EQ(copy->GetControlPointIndicesCount(), 600);
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(copy->GetControlPointIndices()[i], i * 2);
        EXPECT_EQ(copy->GetControlPointWeights()[i], i / 600.0);
    }
    KVizAffineMatrix a;
    KVizAffineMatrix b;
    // Both matrices go through the same getter, so any rounding in the rebuild is the same on each
    // side and a tolerance of 0 can be required.
    EXPECT_EQ(copy->GetTransformMatrix(a).CompareWithTolerance(source->GetTransformMatrix(b), 0),
              0);
    EXPECT_EQ(copy->GetTransformParentMatrix(a).CompareWithTolerance(
                  source->GetTransformParentMatrix(b), 0),
              0);
}

}  // namespace
