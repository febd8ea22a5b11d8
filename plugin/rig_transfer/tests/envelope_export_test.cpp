/*
 * Checks how ExportEnvelopes turns host envelopes into clusters and, when it is given a pose, into
 * bind pose entries. The tests bind triangles to the first two bones of a host rig, let RigExport
 * make the nodes and then export from the root node down. AddHostScene has to come first, because
 * the clusters hang on and link to the nodes it makes. Problems are read back from the exporter
 * afterwards: the failure flag, the messages picked out by number and the nodes without static
 * state.
 */
#include <gtest/gtest.h>

#include "manager/kviz_sdk_manager.h"
#include "plugin/export/export_envelopes.h"
#include "rig_transfer_fixture.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_pose.h"

using namespace rig_transfer_test;

namespace envelope_export_test {

constexpr int kConflict = 26;
constexpr int kNotExported = 27;

// A triangle enveloped on the first two bones: point 0 at 60 and 40, point 1 wholly on the first
// bone, point 2 on neither.
Halvex::X3DObject EnvelopedTriangle(const HostRig& rig, const wchar_t* name) {
    Halvex::X3DObject triangle = Halvex::X3DObject(Halvex::Application().GetActiveSceneRoot())
                                     .AddPolygonMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 0, 1, 2}, name);
    Halvex::CRefArray deformers;
    deformers.Add(rig.bones[0]);
    deformers.Add(rig.bones[1]);
    Halvex::EnvelopeWeight envelope =
        Halvex::PolygonMesh(triangle.GetActivePrimitive().GetGeometry()).GetClusterPropertyBuilder().AddEnvelopeWeight(deformers);
    // One percentage per point, zeros included. The export is expected to divide by 100 and leave
    // the zeros out: 60, 100, 0 becomes the pairs (0, 0.6) and (1, 1.0).
    const double first[] = {60, 100, 0}, second[] = {40, 0, 0};
    envelope.SetValues(rig.bones[0], first, 3);
    envelope.SetValues(rig.bones[1], second, 3);
    return triangle;
}

// Keeps the cluster's own order, so comparing the result checks the order of the entries as well
// as their values.
std::vector<std::pair<int, double>> Pairs(const KVizCluster& cluster) {
    std::vector<std::pair<int, double>> out;
    for (int i = 0; i < cluster.GetControlPointIndicesCount(); ++i)
        out.emplace_back(cluster.GetControlPointIndices()[i], cluster.GetControlPointWeights()[i]);
    return out;
}

}  // namespace envelope_export_test

using namespace envelope_export_test;

TEST_F(RigTransferTest, EnvelopeExportMakesOneClusterPerBoneWithItsPointsWithAndWithoutPose) {
    for (const bool withPose : {true, false}) {
        // Without a new host the second pass would add another rig and triangle beside those of
        // the first.
        FreshHost();
        HostRig rig = BuildHostRig();
        Rotate(rig.bones[1], 20.0);
        const Halvex::X3DObject triangle = EnvelopedTriangle(rig, L"tri");
        // Moves the bone away from where it was bound, so an export that took its current matrix
        // instead of the static one would fail the link matrix check below.
        Rotate(rig.bones[1], 70.0);
        RigExport exporter;
        exporter.AddHostScene();
        KVizPose* pose = withPose ? exporter.Manager().CreateKVizPose("BIND_POSES", true) : nullptr;
        exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), pose);

        KVizGeometry* geometry = exporter.Node("tri")->GetGeometry();
        ASSERT_EQ(geometry->GetClusterCount(), 2);
        const KVizCluster& first = *geometry->GetCluster(0);
        const KVizCluster& second = *geometry->GetCluster(1);
        EXPECT_EQ(Pairs(first), (std::vector<std::pair<int, double>>{{0, 0.6}, {1, 1.0}}));
        EXPECT_EQ(Pairs(second), (std::vector<std::pair<int, double>>{{0, 0.4}}));
        EXPECT_EQ(first.GetLinkMode(), KVizCluster::eTotal1);
        EXPECT_EQ(first.GetLink(), exporter.Node("arm_bone1"));
        EXPECT_EQ(second.GetLink(), exporter.Node("arm_bone2"));
        KVizAffineMatrix link, transform;
        EXPECT_TRUE(MatrixNear(second.GetTransformLinkMatrix(link), HostGlobalMatrix(rig.bones[1], true), 1e-9));
        EXPECT_TRUE(MatrixNear(second.GetTransformMatrix(transform), HostGlobalMatrix(triangle, true), 1e-9));
        EXPECT_FALSE(exporter.HasBindPoseFailed());
        EXPECT_TRUE(Details(exporter, kConflict).empty());
        // Nothing is listed without a pose, although the third bone has no static state in this
        // pass either. The pass must also end here, as the checks below dereference the pose.
        if (!withPose) {
            EXPECT_TRUE(exporter.GetNodesWithoutStaticState().empty());
            continue;
        }
        // The triangle, both bones and the chain root; the root has no static state, so its
        // entry is its current matrix.
        EXPECT_EQ(pose->GetCount(), 4);
        EXPECT_TRUE(MatrixNear(pose->GetMatrix(pose->Find(exporter.Node("arm_bone2"))), HostGlobalMatrix(rig.bones[1], true), 1e-9));
        EXPECT_TRUE(MatrixNear(pose->GetMatrix(pose->Find(exporter.Node("arm_root"))), HostGlobalMatrix(rig.root, false), 1e-9));
    }
}

TEST_F(RigTransferTest, EnvelopeExportNumbersNurbsPointsVFirst) {
    // The host index runs along v fastest, the exported one along u. Of 4 x 3 points, index 5 is u
    // = 5 / 3 = 1 and v = 5 % 3 = 2, which gives 2 * 4 + 1 = 9; the first and last points keep
    // their numbers.
    EXPECT_EQ(EnvelopeControlPointIndex(5, 4, 3), 9);
    EXPECT_EQ(EnvelopeControlPointIndex(0, 4, 3), 0);
    EXPECT_EQ(EnvelopeControlPointIndex(11, 4, 3), 11);
    EXPECT_EQ(EnvelopeControlPointIndex(3, 4, 3), 1);

    HostRig rig = BuildHostRig();
    EnvelopedTriangle(rig, L"tri");
    RigExport exporter;
    exporter.AddHostScene();
    // The node stands for a surface of 4 x 3 control points.
    KVizNurb* nurb = KVizNurb::Create(&exporter.Manager(), "");
    ASSERT_TRUE(nurb->InitControlPoints(4, 0, 3, 0));
    exporter.Node("tri")->SetNodeAttribute(nurb);
    exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), nullptr);
    ASSERT_EQ(nurb->GetClusterCount(), 2);
    // Point 1 of the triangle is u 0, v 1 and so lands on control point 4; point 0 stays where it
    // is.
    EXPECT_EQ(Pairs(*nurb->GetCluster(0)), (std::vector<std::pair<int, double>>{{0, 0.6}, {4, 1.0}}));
}

TEST_F(RigTransferTest, BindPoseConflictDropsOnlyThePoseAndLaterEnvelopesAreExported) {
    HostRig rig = BuildHostRig();
    EnvelopedTriangle(rig, L"tri_a");
    EnvelopedTriangle(rig, L"tri_b");
    RigExport exporter;
    exporter.AddHostScene();
    // Another bind pose of the run's scenes already binds the first bone elsewhere.
    KVizPose* other = exporter.Manager().CreateKVizPose("other", true);
    KVizAffineMatrix elsewhere;
    elsewhere[3][1] = 50.0;
    ASSERT_GE(other->Add(exporter.Node("arm_bone1"), elsewhere, false), 0);
    exporter.Scene()->ConnectSrcObject(other);

    KVizPose* pose = exporter.Manager().CreateKVizPose("BIND_POSES", true);
    exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), pose);
    EXPECT_TRUE(exporter.HasBindPoseFailed());
    // Both triangles use this bone, yet the conflict is reported once.
    EXPECT_EQ(Details(exporter, kConflict), std::vector<std::string>{"arm_bone1"});
    // Only what came before the conflict is in the pose, and both triangles keep their skins.
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(exporter.Node("tri_a")->GetGeometry()->GetClusterCount(), 2);
    EXPECT_EQ(exporter.Node("tri_b")->GetGeometry()->GetClusterCount(), 2);
}

TEST_F(RigTransferTest, DeformerWithoutNodeIsSkippedWithAWarningNamingIt) {
    HostRig rig = BuildHostRig();
    EnvelopedTriangle(rig, L"tri");
    RigExport exporter;
    exporter.AddHostScene(L"arm_bone2");
    KVizPose* pose = exporter.Manager().CreateKVizPose("BIND_POSES", true);
    exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), pose);
    KVizGeometry* geometry = exporter.Node("tri")->GetGeometry();
    ASSERT_EQ(geometry->GetClusterCount(), 1);
    EXPECT_EQ(geometry->GetCluster(0)->GetLink(), exporter.Node("arm_bone1"));
    EXPECT_EQ(Details(exporter, kNotExported), std::vector<std::string>{"arm_bone2"});
    EXPECT_FALSE(exporter.HasBindPoseFailed());
    // The four entries of a full export less the one for the bone left out: triangle, first bone
    // and chain root.
    EXPECT_EQ(pose->GetCount(), 3);
}

TEST_F(RigTransferTest, NodesBelowADeformerWithoutStaticStateAreListedOnce) {
    HostRig rig = BuildHostRig();
    rig.bones[1].AddNull(L"marker");
    EnvelopedTriangle(rig, L"tri_a");
    EnvelopedTriangle(rig, L"tri_b");
    RigExport exporter;
    exporter.AddHostScene();
    KVizPose* pose = exporter.Manager().CreateKVizPose("BIND_POSES", true);
    exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), pose);
    // The third bone was never bound, so it has no static state either.
    std::vector<std::string> names;
    for (PluginNode* node : exporter.GetNodesWithoutStaticState()) names.push_back(node->GetName());
    // Two triangles share the bones, but each node appears once. The chain root is not listed
    // although it has no static state, since it lies above the deformers and not below them.
    EXPECT_EQ(names, (std::vector<std::string>{"arm_bone3", "marker"}));
}
