// The geometry converter's mesh half: polygon corner lists and the edges they keep, triangulation
// of meshes with their layers, edges and materials, in-place replacement of a node's geometry with
// its animated shapes, control points per polygon vertex, and skins carried through a mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_weighted_mapping.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

class KVizGeometryConverterTest : public KVizGeometryTestBase {
protected:
    void SetUp() override {
        KVizGeometryTestBase::SetUp();
        mConverter = KVizGeometryConverter::Create(mManager.get(), "converter");
        ASSERT_NE(mConverter, nullptr);
    }

    // A cluster linked to a new node, with the given pairs and a translated Transform.
    KVizCluster* Cluster(int linkMode, const std::vector<std::pair<int, double>>& pairs,
                         double x = 1.0) {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "");
        EXPECT_NE(cluster, nullptr);
        cluster->SetLink(Node("bone"));
        cluster->SetLinkMode(linkMode);
        cluster->SetUserData("id", "data");
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        cluster->SetTransformMatrix(KVizTestTranslation(x));
        cluster->SetTransformLinkMatrix(KVizTestTranslation(0.0, x));
        cluster->SetTransformAssociateModelMatrix(KVizTestTranslation(0.0, 0.0, x));
        return cluster;
    }
    KVizSkin* Skin(const char* name, const std::vector<KVizCluster*>& clusters) {
        KVizSkin* skin = KVizSkin::Create(mManager.get(), name);
        EXPECT_NE(skin, nullptr);
        for (KVizCluster* cluster : clusters) EXPECT_TRUE(skin->ConnectSrcObject(cluster));
        return skin;
    }
    static std::vector<std::pair<int, double>> Pairs(const KVizCluster* cluster) {
        std::vector<std::pair<int, double>> pairs;
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i) {
            pairs.emplace_back(cluster->GetControlPointIndices()[i],
                               cluster->GetControlPointWeights()[i]);
        }
        return pairs;
    }
    static void ExpectPairs(const KVizCluster* cluster,
                            const std::vector<std::pair<int, double>>& expected) {
        const auto pairs = Pairs(cluster);
        ASSERT_EQ(pairs.size(), expected.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, expected[i].first) << i;
            EXPECT_NEAR(pairs[i].second, expected[i].second, 1e-12) << i;
        }
    }

    KVizGeometryConverter* mConverter = nullptr;
};

// ---- skins --------------------------------------------------------------------------------------

// Three source points onto three destination points: d0 from s0 and s1, d1 from s1 and s2, d2
// from s2 alone. The weights are given unnormalised, as an evaluator leaves them.
void FillPointMap(KVizWeightedMapping& map) {
    map.Add(0, 0, 1.0);
    map.Add(1, 0, 1.0);
    map.Add(1, 1, 2.0);
    map.Add(2, 1, -2.0);
    map.Add(2, 2, 3.0);
}

struct LinkModeCase {
    int mMode;
    int mExpectedMode;
    std::vector<std::pair<int, double>> mFirst;
    std::vector<std::pair<int, double>> mSecond;
};

TEST_F(KVizGeometryConverterTest, MapClustersPushesWeightsThroughTheNormalisedMapping) {
    // Clusters: c0 (s0 1.0, s1 0.5), c1 (s1 0.5, s2 2.0). Link mode 0 first shares every
    // source point among the clusters (s1: 0.5 / 0.5, s2: 1.0); the other modes keep the weights.
    const LinkModeCase cases[] = {
        {KVizCluster::eNormalize, KVizCluster::eTotal1, {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 0.75}, {2, 1.0}}},
        {KVizCluster::eAdditive, KVizCluster::eAdditive, {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 1.25}, {2, 2.0}}},
        {KVizCluster::eTotal1, KVizCluster::eTotal1, {{0, 0.75}, {1, 0.25}},
         {{0, 0.25}, {1, 1.25}, {2, 2.0}}},
    };
    for (const LinkModeCase& c : cases) {
        SCOPED_TRACE(c.mMode);
        KVizWeightedMapping map(3, 3);
        FillPointMap(map);
        // The second cluster's mode does not count: the first one's decides for all.
        const std::vector<KVizCluster*> clusters = {Cluster(c.mMode, {{0, 1.0}, {1, 0.5}}, 2.0),
                                                    Cluster(7, {{1, 0.5}, {2, 2.0}, {9, 4.0}})};
        std::vector<KVizCluster*> result;
        mConverter->MapClusters(clusters, 3, result, &map);
        ASSERT_EQ(result.size(), 2u);
        ExpectPairs(result[0], c.mFirst);
        ExpectPairs(result[1], c.mSecond);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NE(result[i], clusters[i]);
            EXPECT_EQ(result[i]->GetLinkMode(), c.mExpectedMode);
            EXPECT_EQ(result[i]->GetLink(), clusters[i]->GetLink());
            EXPECT_STREQ(result[i]->GetUserDataID().Buffer(), "id");
            EXPECT_STREQ(result[i]->GetUserData().Buffer(), "data");
        }
        KVizAffineMatrix a;
        KVizAffineMatrix b;
        EXPECT_EQ(result[0]->GetTransformMatrix(a), KVizTestTranslation(2.0));
        EXPECT_EQ(result[0]->GetTransformLinkMatrix(a), clusters[0]->GetTransformLinkMatrix(b));
        EXPECT_EQ(result[0]->GetTransformAssociateModelMatrix(a),
                  clusters[0]->GetTransformAssociateModelMatrix(b));
        // The mapping itself was normalised per destination point with absolute weights.
        EXPECT_DOUBLE_EQ(map.GetRelation(KVizWeightedMapping::eDestination, 1, 1).mWeight, 0.5);
    }
}

TEST_F(KVizGeometryConverterTest, MapClustersWithoutClustersMakesNothing) {
    KVizWeightedMapping map(1, 1);
    std::vector<KVizCluster*> result;
    mConverter->MapClusters({}, 1, result, &map);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 0);
}

TEST_F(KVizGeometryConverterTest, ConvertSkinsReplacesTheDestinationSkins) {
    KVizMesh* source = Mesh("source");
    source->InitControlPoints(3);
    KVizSkin* sourceSkin = Skin("skin", {Cluster(KVizCluster::eAdditive, {{0, 1.0}, {1, 0.5}})});
    sourceSkin->SetDeformAccuracy(12.0);
    ASSERT_GE(source->AddDeformer(sourceSkin), 0);
    KVizMesh* destination = Mesh("destination");
    destination->InitControlPoints(3);
    KVizCluster* doomed = Cluster(KVizCluster::eAdditive, {{0, 1.0}});
    destination->AddDeformer(Skin("old a", {doomed}));
    destination->AddDeformer(Skin("old b", {}));

    KVizWeightedMapping map(3, 3);
    FillPointMap(map);
    mConverter->ConvertSkins(source, destination, &map);

    ASSERT_EQ(destination->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    auto* skin = static_cast<KVizSkin*>(destination->GetDeformerOfType(0, KVizDeformer::eSkin));
    EXPECT_NE(skin, sourceSkin);
    EXPECT_STREQ(skin->GetName(), "skin");
    EXPECT_EQ(skin->GetDeformAccuracy(), 12.0);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    ExpectPairs(skin->GetCluster(0), {{0, 0.75}, {1, 0.25}});
    // The old skins went with their clusters; the source keeps its own.
    EXPECT_EQ(mManager->GetObjectCount(KVizSkin::ClassId), 2);
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 2);
    EXPECT_EQ(source->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    EXPECT_EQ(sourceSkin->GetClusterCount(), 1);

    // A source without a skin leaves the destination without one.
    KVizMesh* bare = Mesh("bare");
    mConverter->ConvertSkins(bare, destination, &map);
    EXPECT_EQ(destination->GetDeformerCountOfType(KVizDeformer::eSkin), 0);
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), 1);

    // A geometry converted onto itself gets its skin remade, never read after it is gone.
    KVizWeightedMapping identity(3, 3);
    for (int i = 0; i < 3; ++i) identity.Add(i, i, 1.0);
    mConverter->ConvertSkins(source, source, &identity);
    ASSERT_EQ(source->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    ExpectPairs(source->GetCluster(0), {{0, 1.0}, {1, 0.5}});
}

}  // namespace
