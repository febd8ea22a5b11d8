/*
 * Checks the way from clusters to host envelopes, first in its steps and then as a whole.
 * PreNormalizeClusterWeights, OrderClustersByNodes and FillEnvelopeWeightRow are called directly
 * on hand-made clusters; the remaining tests run ImportEnvelopes and read weights, static states
 * and messages back. Those use StripImport, whose nodes are bound to a host rig on construction,
 * so a test only adds clusters, calls Import and looks at the host. Weights are fractions of 1 in
 * clusters and percentages in the host.
 */
#include <gtest/gtest.h>

#include <random>

#include "manager/kviz_sdk_manager.h"
#include "plugin/import/import_envelopes.h"
#include "rig_transfer_fixture.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_pose.h"

using namespace rig_transfer_test;

namespace envelope_import_test {

constexpr int kDeformerProblem = 25;
constexpr int kConfusedWeights = 21;

struct Entry {
    int index;
    double weight;
};

KVizCluster* AddCluster(KVizSdkManager& manager, KVizGeometry& geometry, KVizNode* link, const std::vector<Entry>& entries,
                        int mode = KVizCluster::eTotal1) {
    KVizCluster* cluster = manager.CreateKVizCluster();
    cluster->SetLinkMode(mode);
    if (link) cluster->SetLink(link);
    // Negative indices as a damaged file may hold them: the adding refuses them, so they are
    // written in afterwards.
    for (const Entry& entry : entries) cluster->AddControlPointIndex(std::max(entry.index, 0), entry.weight);
    // Relies on each call above having made a slot of its own, also for repeated indices and zero
    // weights, so that slot e belongs to entry e.
    for (std::size_t e = 0; e < entries.size(); ++e) cluster->GetControlPointIndices()[e] = entries[e].index;
    geometry.AddCluster(cluster);
    return cluster;
}

std::vector<double> Weights(const KVizCluster& cluster) {
    return std::vector<double>(cluster.GetControlPointWeights(), cluster.GetControlPointWeights() + cluster.GetControlPointIndicesCount());
}

// The normalisation as a scan of every entry of every cluster for each point.
void ScanNormalize(KVizGeometry& geometry) {
    for (int i = 0; i < geometry.GetControlPointsCount(); ++i) {
        std::vector<double*> collected;
        bool considered = false;
        for (int c = 0; c < geometry.GetClusterCount(); ++c) {
            KVizCluster* cluster = geometry.GetCluster(c);
            // Only linked clusters of mode 0 or 2 take part; the weights of the others are neither
            // counted nor changed.
            if (!cluster->GetLink() || (cluster->GetLinkMode() != 0 && cluster->GetLinkMode() != 2)) continue;
            considered = true;
            for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e)
                if (cluster->GetControlPointIndices()[e] == i) collected.push_back(&cluster->GetControlPointWeights()[e]);
        }
        if (!considered) continue;
        // A point with a single weight gets all of it: 0.3 becomes 1. A zero stays zero, and a
        // weight of 1 or more stays as it is.
        if (collected.size() == 1 && *collected[0] > 0 && *collected[0] < 1) *collected[0] = 1;
        double sum = 0, best = 0;
        double* largest = nullptr;
        for (double* w : collected) {
            sum += *w;
            // Strictly greater, so the first of equal weights stays the largest: 0.3 and 0.3
            // become 0.7 and 0.3.
            if (*w > best) best = *w, largest = w;
        }
        // 0.2 and 0.5 add up to 0.7, so the larger becomes 0.8. Sums above 1 are not scaled down.
        if (largest && sum > 0 && sum < 1) *largest += 1 - sum;
    }
}

// An import scene of the strip mesh and the three bones, bound to a fresh host rig.
struct StripImport {
    HostRig rig = BuildHostRig();
    RigImport importer;
    PluginNode* mesh = nullptr;
    KVizMesh* geometry = nullptr;
    PluginNode* bones[3] = {};

    StripImport() {
        mesh = importer.AddNode("skin");
        geometry = KVizMesh::Create(&importer.Manager(), "");
        geometry->InitControlPoints(2 * kStripColumns);
        mesh->SetNodeAttribute(geometry);
        PluginNode* root = importer.AddNode("arm_root");
        KVizNode* parent = root;
        for (int b = 0; b < 3; ++b) parent = bones[b] = importer.AddNode(("arm_bone" + std::to_string(b + 1)).c_str(), parent);
        // Comes last, when the mesh and the whole bone chain exist and can be matched with the
        // host rig.
        importer.BindScene();
    }
    KVizCluster* Cluster(int bone, const std::vector<Entry>& entries) {
        return AddCluster(importer.Manager(), *geometry, bones[bone], entries);
    }
    void Import() { importer.ImportEnvelopes(importer.Nodes(), importer.Scene()->GetRootNode()); }
    Halvex::Envelope HostEnvelope() const {
        const Halvex::CRefArray envelopes = Halvex::SceneItem(rig.mesh).GetEnvelopes();
        return Halvex::Envelope(envelopes.GetCount() ? envelopes.GetItem(envelopes.GetCount() - 1) : Halvex::CRef());
    }
};

}  // namespace envelope_import_test

using namespace envelope_import_test;

TEST_F(RigTransferTest, PreNormalizeMakesShortWeightsWhole) {
    struct Case {
        std::vector<std::vector<Entry>> clusters;
        std::vector<std::vector<double>> expected;
    };
    const Case cases[] = {
        {{{{0, 0.3}}}, {{1.0}}},
        {{{{0, 0.2}}, {{0, 0.5}}}, {{0.2}, {0.8}}},
        {{{{0, 0.7}}, {{0, 0.6}}}, {{0.7}, {0.6}}},
        // The first of two equal largest weights takes the shortfall.
        {{{{0, 0.3}}, {{0, 0.3}}}, {{0.7}, {0.3}}},
        {{{{0, 0.0}}}, {{0.0}}},
    };
    for (const Case& c : cases) {
        RigImport importer;
        PluginNode* node = importer.AddNode("skin");
        KVizMesh* mesh = KVizMesh::Create(&importer.Manager(), "");
        mesh->InitControlPoints(1);
        node->SetNodeAttribute(mesh);
        std::vector<KVizCluster*> clusters;
        for (const auto& entries : c.clusters)
            clusters.push_back(AddCluster(importer.Manager(), *mesh, importer.AddNode("bone"), entries));
        PreNormalizeClusterWeights(mesh);
        for (std::size_t k = 0; k < clusters.size(); ++k) {
            const std::vector<double> weights = Weights(*clusters[k]);
            ASSERT_EQ(weights.size(), c.expected[k].size());
            for (std::size_t e = 0; e < weights.size(); ++e) EXPECT_NEAR(weights[e], c.expected[k][e], 1e-12) << k;
        }
    }
}

TEST_F(RigTransferTest, PreNormalizeGivesWhatAScanOfEveryEntryGives) {
    std::mt19937 random(61);
    std::uniform_real_distribution<double> weight(0.0, 0.6);
    // With 37 points, indices from -3 to 40 fall outside at both ends, and up to 60 entries drawn
    // from these 44 values bring repeats within a cluster. A count of 0 gives an empty cluster.
    std::uniform_int_distribution<int> index(-3, 40), mode(0, 3), count(0, 60);
    for (int round = 0; round < 20; ++round) {
        RigImport importer;
        PluginNode* node = importer.AddNode("skin");
        KVizMesh* indexed = KVizMesh::Create(&importer.Manager(), "");
        KVizMesh* scanned = KVizMesh::Create(&importer.Manager(), "");
        indexed->InitControlPoints(37);
        scanned->InitControlPoints(37);
        node->SetNodeAttribute(indexed);
        const int clusters = 1 + round % 6;
        for (int c = 0; c < clusters; ++c) {
            std::vector<Entry> entries;
            for (int e = count(random); e > 0; --e) entries.push_back({index(random), weight(random)});
            // The third cluster has no link, so rounds with three or more clusters also cover
            // weights that must stay untouched.
            KVizNode* link = c == 2 ? nullptr : importer.AddNode("bone");
            const int linkMode = mode(random);
            AddCluster(importer.Manager(), *indexed, link, entries, linkMode);
            AddCluster(importer.Manager(), *scanned, link, entries, linkMode);
        }
        PreNormalizeClusterWeights(indexed);
        ScanNormalize(*scanned);
        // Compares without a tolerance, so the function under test has to add the weights in the
        // scan's order, cluster by cluster and entry by entry; another order could round
        // differently.
        for (int c = 0; c < clusters; ++c) EXPECT_EQ(Weights(*indexed->GetCluster(c)), Weights(*scanned->GetCluster(c))) << round;
    }
}

TEST_F(RigTransferTest, ClustersAreOrderedByNodesAndTheLaterOfTwoOnANodeStays) {
    StripImport strip;
    KVizCluster* third = strip.Cluster(2, {{0, 1.0}});
    KVizCluster* firstEarly = strip.Cluster(0, {{1, 1.0}});
    KVizCluster* firstLate = strip.Cluster(0, {{2, 1.0}});
    // Made by the manager and not by the importer's AddNode, so its node is not in Nodes() and the
    // ordering drops the cluster.
    KVizCluster* stray = AddCluster(strip.importer.Manager(), *strip.geometry, strip.importer.Manager().CreateNode("stray"), {{3, 1.0}});
    std::vector<KVizCluster*> clusters{third, firstEarly, firstLate, stray};
    OrderClustersByNodes(clusters, strip.importer.Nodes());
    EXPECT_EQ(clusters, (std::vector<KVizCluster*>{firstLate, third}));
    // The same cluster stays when it is the only one in the list.
    std::vector<KVizCluster*> alone{stray};
    OrderClustersByNodes(alone, strip.importer.Nodes());
    EXPECT_EQ(alone.size(), 1u);
}

TEST_F(RigTransferTest, FillEnvelopeWeightRowWritesPercentAndSkipsHostileIndices) {
    StripImport strip;
    // Point 1 comes twice and the later entry wins, 0.75 giving 75. The indices -4, 14 and 1 << 30
    // lie outside the row of 14 and match the 3 returned; 14 is the first one past its end.
    KVizCluster* cluster = strip.Cluster(0, {{0, 0.25}, {1, 0.5}, {1, 0.75}, {2, 0.0}, {-4, 0.5}, {14, 0.5}, {1 << 30, 0.5}});
    std::vector<float> row(14, 0.0f);
    EXPECT_EQ(FillEnvelopeWeightRow(*cluster, row), 3);
    EXPECT_EQ(row[0], 25.0f);
    EXPECT_EQ(row[1], 75.0f);
    EXPECT_EQ(row[2], 0.0f);
}

TEST_F(RigTransferTest, HostileClusterIndicesAreSkippedAndCountedInOneWarning) {
    StripImport strip;
    strip.Cluster(0, {{0, 1.0}, {-1, 1.0}, {3, 0.5}, {100000, 1.0}});
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. With -1
    // and 100000 from the first cluster it makes up the 3 in the warning, which counts over the
    // whole mesh.
    strip.Cluster(1, {{3, 0.5}, {-2147483647 - 1, 1.0}});
    // A cluster whose weights are nearly all nothing takes no part.
    strip.Cluster(2, {{5, 0.0001}, {6, 0.0}});
    strip.Import();
    const Halvex::Envelope envelope = strip.HostEnvelope();
    ASSERT_TRUE(envelope.IsValid());
    ASSERT_EQ(envelope.GetDeformers().GetCount(), 2);
    const Halvex::CDoubleArray first = envelope.GetDeformerWeights(strip.rig.bones[0]);
    ASSERT_EQ(first.size(), 14u);
    EXPECT_EQ(first[0], 100.0);
    EXPECT_EQ(first[3], 50.0);
    EXPECT_EQ(envelope.GetDeformerWeights(strip.rig.bones[1])[3], 50.0);
    EXPECT_EQ(Details(strip.importer, kConfusedWeights),
              std::vector<std::string>{"skin: 3 control point index(es) outside the mesh skipped"});
}

TEST_F(RigTransferTest, ClusterMatricesDisagreeingWithStaticStatesRaiseOneMessageAndStaticStatesWin) {
    StripImport strip;
    KVizAffineMatrix link;
    // Seven along z against static poses set to 3 and 6 along x: both clusters disagree, yet one
    // message naming the mesh is expected.
    link[3][2] = 7.0;
    for (int b = 0; b < 2; ++b) {
        strip.Cluster(b, {{b, 1.0}})->SetTransformLinkMatrix(link);
        KVizAffineMatrix pose;
        pose[3][0] = 3.0 * (b + 1);
        Halvex::Host::SetStaticPose(strip.rig.bones[static_cast<std::size_t>(b)], Halvex::MATH::CMatrix4(&pose[0][0]));
    }
    std::vector<KVizAffineMatrix> statics;
    for (int b = 0; b < 2; ++b) statics.push_back(HostGlobalMatrix(strip.rig.bones[static_cast<std::size_t>(b)], true));
    strip.Import();
    EXPECT_EQ(Details(strip.importer, kDeformerProblem), std::vector<std::string>{"skin"});
    // The host bound each bone in its static state.
    for (int b = 0; b < 2; ++b)
        EXPECT_TRUE(MatrixNear(HostGlobalMatrix(strip.rig.bones[static_cast<std::size_t>(b)], true), statics[static_cast<std::size_t>(b)], 1e-9));
}

TEST_F(RigTransferTest, IdentityLinkWithoutStaticStateBindsAtTheMeshInverse) {
    StripImport strip;
    strip.mesh->SetLclTranslation(KVizVec4(1, 2, 3, 0));
    KVizAffineMatrix transform;
    transform[3][0] = -5.0;
    // The link matrix is left at its default, so the bind place comes from the mesh: its
    // translation (1, 2, 3) combined with the inverse of -5 along x puts the bone at (6, 2, 3).
    strip.Cluster(1, {{4, 1.0}})->SetTransformMatrix(transform);
    const KVizAffineMatrix meshGlobal = strip.mesh->EvaluateGlobalTransform();
    strip.Import();
    EXPECT_TRUE(MatrixNear(HostGlobalMatrix(strip.rig.bones[1], true), meshGlobal * transform.Inverse(), 1e-9));
    EXPECT_TRUE(MatrixNear(HostGlobalMatrix(strip.rig.mesh, true), meshGlobal, 1e-9));
    EXPECT_TRUE(Details(strip.importer, kDeformerProblem).empty());
}

TEST_F(RigTransferTest, NormalizedImportAndKeptHostObjects) {
    {
        StripImport strip;
        // With this option on, short weights are made whole on the way to the host. Point 0 goes
        // from 0.3 to 100 percent; point 1 has 0.2 and 0.5, and the missing 0.3 goes to the
        // larger, giving 20 and 80.
        SetOption(61, Halvex::CValue(true));
        strip.Cluster(0, {{0, 0.3}, {1, 0.2}});
        strip.Cluster(1, {{1, 0.5}});
        strip.Import();
        const Halvex::Envelope envelope = strip.HostEnvelope();
        ASSERT_TRUE(envelope.IsValid());
        EXPECT_NEAR(envelope.GetDeformerWeights(strip.rig.bones[0])[0], 100.0, 1e-4);
        EXPECT_NEAR(envelope.GetDeformerWeights(strip.rig.bones[0])[1], 20.0, 1e-4);
        EXPECT_NEAR(envelope.GetDeformerWeights(strip.rig.bones[1])[1], 80.0, 1e-4);
    }
    // The first import is already gone here, its scope closed above, so it does not outlive the
    // host it refers to.
    FreshHost();
    StripImport kept;
    // Done after the constructor has bound the scene, so it replaces that binding. The mesh now
    // counts as a kept host object, and the import must give it no envelope.
    kept.mesh->SetHostRef(kept.rig.mesh, true);
    kept.Cluster(0, {{0, 1.0}});
    kept.Import();
    EXPECT_EQ(Halvex::SceneItem(kept.rig.mesh).GetEnvelopes().GetCount(), 0);
}
