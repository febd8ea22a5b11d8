// Posing for export: shapes blended by their channel defaults, skins in their three link modes,
// and the matrices of the node chain.
#include <gtest/gtest.h>

#include "animation/kfcurve.h"
#include "formats/obj/kviz_export_deformation.h"
#include "obj_test_support.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_shape.h"

namespace {

using namespace obj_test;

// Gives each test a mesh of one triangle, with points (0, 0, 0), (2, 0, 0) and (0, 2, 0). A test
// first adds shapes or clusters, then calls Shaped or Skinned, which pose a copy of the points and
// leave the mesh at rest.
class ExportDeformationTest : public ObjTest {
protected:
    void SetUp() override {
        ObjTest::SetUp();
        mScene = NewScene();
        mNode = AddMesh(mScene->GetRootNode(), "body", {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}},
                        {{0, 1, 2}});
        mMesh = MeshOf(mNode);
    }

    // A shape moving every point by offset, its channel default set to weight.
    void AddShape(const char* name, const KVizVec4& offset, double weight, int count = 3) {
        KVizShape* shape = KVizShape::Create(mManager.get(), name);
        shape->InitControlPoints(count);
        for (int i = 0; i < count; ++i) {
            // Shapes store positions, not displacements: offset (0, 0, 2) puts (2, 0, 2) in the
            // shape for the point (2, 0, 0). As each position is read from the mesh, count must
            // not exceed its three points.
            shape->GetControlPoints()[i] = mMesh->GetControlPoints()[i] + offset;
        }
        const int index = mMesh->AddShape(shape, name);
        // A failed ASSERT only leaves this helper; the calling test runs on.
        ASSERT_GE(index, 0);
        KFCurve* curve = mMesh->GetShapeChannel(mNode->GetDefaultTakeNode(), index);
        ASSERT_NE(curve, nullptr);
        // The weights used here, 0, 0.5 and 1, are exact in a float, so the narrowing does not eat
        // into the tolerance of ExpectPoint.
        curve->SetDefaultValue(static_cast<float>(weight));
    }

    // A link node at the translation and rotation (degrees about Z), and a cluster bound to it
    // while it stood at the origin.
    KVizCluster* AddCluster(int mode, const KVizVec4& translation, double degrees,
                            const std::vector<std::pair<int, double>>& pairs,
                            bool withLink = true) {
        KVizNode* link = KVizNode::Create(mManager.get(), "bone");
        mScene->GetRootNode()->AddChild(link);
        link->SetLclTranslation(translation);
        link->SetLclRotation(KVizVec4(0, 0, degrees));
        // No bind matrices are set, so the link's translation and rotation are the whole movement
        // its points see.
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "cluster");
        if (withLink) cluster->SetLink(link);
        cluster->SetLinkMode(mode);
        for (const auto& [index, weight] : pairs) cluster->AddControlPointIndex(index, weight);
        mMesh->AddCluster(cluster);
        return cluster;
    }

    std::vector<KVizVec4> Points() const {
        return std::vector<KVizVec4>(mMesh->GetControlPoints(), mMesh->GetControlPoints() + 3);
    }
    std::vector<KVizVec4> Skinned() {
        std::vector<KVizVec4> points = Points();
        KVizExportApplySkin(KVizAffineMatrix(), mMesh, points.data(), 3);
        return points;
    }
    // The map names, for each entry of from, the control point whose shapes move it; null pairs
    // entries and control points by index.
    std::vector<KVizVec4> Shaped(const std::vector<KVizVec4>& from, const int* map = nullptr) {
        std::vector<KVizVec4> points = from;
        KVizExportApplyShapes(mMesh, points.data(), static_cast<int>(points.size()), map);
        return points;
    }

    static void ExpectPoint(const KVizVec4& point, double x, double y, double z) {
        EXPECT_NEAR(point[0], x, 1e-9);
        EXPECT_NEAR(point[1], y, 1e-9);
        EXPECT_NEAR(point[2], z, 1e-9);
    }

    KVizScene* mScene = nullptr;
    KVizNode* mNode = nullptr;
    KVizMesh* mMesh = nullptr;
};

TEST_F(ExportDeformationTest, ShapesAddTheirWeightedDisplacements) {
    AddShape("none", KVizVec4(5, 5, 5), 0.0);
    EXPECT_EQ(Shaped(Points()), Points()) << "a channel at 0 moves nothing";
    AddShape("up", KVizVec4(0, 0, 2), 0.5);
    AddShape("right", KVizVec4(4, 0, 0), 0.5);
    const std::vector<KVizVec4> posed = Shaped(Points());
    // Half of (0, 0, 2) and half of (4, 0, 0) add (2, 0, 1) to the rest point (2, 0, 0).
    ExpectPoint(posed[1], 4, 0, 1);
    // Tips per polygon vertex follow the shapes of their control points.
    const int owners[] = {2, 0};
    const std::vector<KVizVec4> tips = Shaped({KVizVec4(0, 2, 1), KVizVec4(0, 0, 1)}, owners);
    // The displacement runs from the tip itself to the shape's point. For the tip (0, 2, 1) of
    // control point 2, "up" holds (0, 2, 2) and gives half of (0, 0, 1), "right" holds (4, 2, 0)
    // and gives half of (4, 0, -1); together they add (2, 0, 0).
    ExpectPoint(tips[0], 2, 2, 1);
    ExpectPoint(tips[1], 2, 0, 1);
    EXPECT_EQ(Points()[1], KVizVec4(2, 0, 0, 1)) << "the mesh keeps its rest pose";
}

TEST_F(ExportDeformationTest, AShapeAtOneReplacesThePoints) {
    AddShape("short", KVizVec4(1, 1, 1), 1.0, 2);
    const std::vector<KVizVec4> posed = Shaped(Points());
    ExpectPoint(posed[0], 1, 1, 1);
    ExpectPoint(posed[1], 3, 1, 1);
    // A shape moves only the points it has.
    ExpectPoint(posed[2], 0, 2, 0);
}

TEST_F(ExportDeformationTest, NormalizedModeDividesByTheTotalWeight) {
    AddCluster(KVizCluster::eNormalize, KVizVec4(0, 0, 0), 0.0, {{1, 0.5}});
    // The link stands where it was bound, so even its full weight leaves the point at rest.
    ExpectPoint(Skinned()[1], 2, 0, 0);
    // For point 2 the weight becomes 0.5 / 0.5 = 1, the link's whole step of (1, 0, 0). Indexes 7
    // and -1 lie outside the buffer of three points that Skinned passes, so following them would
    // touch foreign memory.
    AddCluster(KVizCluster::eNormalize, KVizVec4(1, 0, 0), 0.0, {{2, 0.5}, {7, 1.0}, {-1, 1.0}});
    const std::vector<KVizVec4> skinned = Skinned();
    // Weight 0.5 alone still moves the whole way; no weight, no move; pairs naming no point
    // are skipped.
    ExpectPoint(skinned[2], 1, 2, 0);
    ExpectPoint(skinned[0], 0, 0, 0);
}

TEST_F(ExportDeformationTest, TotalOneModeKeepsTheRestOfTheWeightInPlace) {
    AddCluster(KVizCluster::eTotal1, KVizVec4(1, 0, 0), 0.0, {{1, 0.25}});
    // A quarter of the moved point and three quarters of the rest point: 0.25 * 3 + 0.75 * 2 =
    // 2.25.
    ExpectPoint(Skinned()[1], 2.25, 0, 0);
}

TEST_F(ExportDeformationTest, AdditiveModeChainsTheClustersInOrder) {
    AddCluster(KVizCluster::eAdditive, KVizVec4(1, 0, 0), 0.0, {{1, 1.0}});
    AddCluster(KVizCluster::eAdditive, KVizVec4(0, 0, 0), 90.0, {{1, 1.0}});
    KVizAffineMatrix move;
    move.SetTRS(KVizVec4(1, 0, 0), KVizVec4(), KVizVec4(1, 1, 1));
    KVizAffineMatrix turn;
    turn.SetTRS(KVizVec4(), KVizVec4(0, 0, 90), KVizVec4(1, 1, 1));
    // The inner call is the first cluster: (2, 0, 0) moves to (3, 0, 0) and then turns onto the Y
    // axis at distance 3. Turning first would leave the point only 2 away from the X axis.
    const KVizVec4 expected = turn.MultT(move.MultT(KVizVec4(2, 0, 0)));
    ExpectPoint(Skinned()[1], expected[0], expected[1], expected[2]);
    // The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::abs(expected[1]), 3.0, 1e-9) << "moved first, turned second";
}

TEST_F(ExportDeformationTest, ClustersWithoutLinkLeaveThePointsAlone) {
    AddCluster(KVizCluster::eNormalize, KVizVec4(1, 0, 0), 0.0, {{0, 1.0}, {1, 1.0}}, false);
    // The link node stands moved in the scene but is not attached to the cluster; exact equality
    // shows that the points are not even recomputed with rounding.
    EXPECT_EQ(Skinned(), Points());
}

TEST_F(ExportDeformationTest, GlobalMatrixChainsTheLocalOnes) {
    KVizNode* parent = KVizNode::Create(mManager.get(), "parent");
    KVizNode* child = KVizNode::Create(mManager.get(), "child");
    parent->AddChild(child);
    parent->SetLclTranslation(KVizVec4(0, 0, 5));
    parent->SetLclScaling(KVizVec4(2, 2, 2));
    child->SetLclTranslation(KVizVec4(1, 0, 0));
    // The child's translation takes the point to x = 2, the parent's scaling doubles it to 4, and
    // the parent's translation adds 5 in z, unscaled.
    ExpectPoint(KVizExportGlobalMatrix(child).MultT(KVizVec4(1, 0, 0)), 4, 0, 5);

    KVizAffineMatrix m;
    KVizExportScaleMatrix(m, 3.0);
    KVizExportAddToDiagonal(m, -1.0);
    // The identity times 3 less 1 leaves 2 along the diagonal, the corner [3][3] included, and 0
    // elsewhere.
    EXPECT_EQ(m[0][0], 2.0);
    EXPECT_EQ(m[3][3], 2.0);
    EXPECT_EQ(m[0][1], 0.0);
    // Source and target are the same matrix here, so each element must simply double: 2 + 2 = 4.
    KVizExportAddMatrix(m, m);
    EXPECT_EQ(m[1][1], 4.0);
}

}  // namespace
