#include <gtest/gtest.h>

#include "core/object/kviz_user_notification.h"
#include "manager/kviz_sdk_manager.h"
#include "rig_transfer_fixture.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_pose.h"

using namespace rig_transfer_test;

namespace envelope_round_trip_test {

struct ExportedRig {
    std::vector<std::vector<double>> weights;
    std::vector<KVizAffineMatrix> bindPoses;  // the bones', then the mesh's static pose
    int clusters = 0;
    int poseEntries = 0;
};

// The host rig enveloped in a pose of its bones, then moved away from it, exported with a bind
// pose and written to the file.
ExportedRig ExportEnvelopedRig(const std::string& path) {
    ExportedRig out;
    HostRig rig = BuildHostRig();
    Rotate(rig.bones[0], 15.0);
    Rotate(rig.bones[1], -30.0);
    Rotate(rig.bones[2], 45.0);
    out.weights = StripWeights();
    Envelop(rig, out.weights);
    for (const Halvex::X3DObject& bone : rig.bones) out.bindPoses.push_back(HostGlobalMatrix(bone, true));
    out.bindPoses.push_back(HostGlobalMatrix(rig.mesh, true));
    // Where the bones are now is not where they were bound.
    Rotate(rig.bones[0], 60.0);
    Rotate(rig.bones[1], 10.0);

    RigExport exporter;
    exporter.AddHostScene();
    KVizPose* pose = exporter.Manager().CreateKVizPose("BIND_POSES", true);
    exporter.ExportEnvelopes(exporter.Scene()->GetRootNode(), pose);
    EXPECT_FALSE(exporter.HasBindPoseFailed());
    exporter.Scene()->ConnectSrcObject(pose);
    out.clusters = exporter.Scene()->FindNodeByName("skin")->GetGeometry()->GetClusterCount();
    out.poseEntries = pose->GetCount();
    EXPECT_TRUE(exporter.Write(path));
    return out;
}

}  // namespace envelope_round_trip_test

using namespace envelope_round_trip_test;

TEST_F(RigTransferTest, EnvelopeWeightsAndBindPoseRoundTripThroughAVizFile) {
    const std::string path = Path("skin.viz");
    const ExportedRig exported = ExportEnvelopedRig(path);
    EXPECT_EQ(exported.clusters, 3);
    // The mesh, the three bones and the chain root above them.
    EXPECT_EQ(exported.poseEntries, 5);

    FreshHost();
    HostRig rig = BuildHostRig();
    Rotate(rig.bones[0], -20.0);
    Rotate(rig.bones[2], 5.0);
    std::vector<KVizAffineMatrix> before;
    for (const Halvex::X3DObject& bone : rig.bones) before.push_back(HostGlobalMatrix(bone, false));

    RigImport importer;
    ASSERT_TRUE(importer.Read(path));
    // The file's bind pose holds the matrices the host had when it bound the envelope.
    KVizPose* pose = importer.Scene()->GetPoseCount() > 0 ? importer.Scene()->GetPose(0) : nullptr;
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsBindPose());
    const char* const names[] = {"arm_bone1", "arm_bone2", "arm_bone3", "skin"};
    for (int i = 0; i < 4; ++i) {
        const int entry = pose->Find(importer.Node(names[i]));
        ASSERT_GE(entry, 0) << names[i];
        EXPECT_TRUE(MatrixNear(pose->GetMatrix(entry), exported.bindPoses[static_cast<std::size_t>(i)], 1e-9)) << names[i];
    }

    importer.ImportEnvelopes(importer.Nodes(), importer.Scene()->GetRootNode());

    const Halvex::CRefArray envelopes = Halvex::SceneItem(rig.mesh).GetEnvelopes();
    ASSERT_EQ(envelopes.GetCount(), 1);
    const Halvex::Envelope envelope(envelopes.GetItem(0L));
    ASSERT_EQ(envelope.GetDeformers().GetCount(), 3);
    for (std::size_t d = 0; d < 3; ++d) {
        const Halvex::CDoubleArray weights = envelope.GetDeformerWeights(rig.bones[d]);
        ASSERT_EQ(weights.size(), exported.weights[d].size());
        for (std::size_t p = 0; p < weights.size(); ++p)
            EXPECT_NEAR(weights[p], exported.weights[d][p], 1e-4) << "bone " << d << " point " << p;
    }
    // The host bound the envelope with every bone in its pose of the file, and the bones are back
    // where they were.
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_TRUE(MatrixNear(HostGlobalMatrix(rig.bones[d], true), exported.bindPoses[d], 1e-9)) << d;
        EXPECT_TRUE(MatrixNear(HostGlobalMatrix(rig.bones[d], false), before[d], 1e-9)) << d;
    }
    EXPECT_TRUE(MatrixNear(HostGlobalMatrix(rig.mesh, true), exported.bindPoses[3], 1e-9));
    EXPECT_TRUE(MatrixNear(HostGlobalMatrix(rig.mesh, false), importer.Node("skin")->EvaluateGlobalTransform(), 1e-9));
}
