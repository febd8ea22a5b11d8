// Deformers, sub-deformers and skins: kinds and defaults, cluster removal, clones, and geometry
// copies that keep their skins.
#include <gtest/gtest.h>

#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_mesh.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// Covers the deformer classes from defaults to ownership: what a new object reports, how clusters
// leave a skin, what each clone type carries over, and what goes when a skin or a copied mesh is
// destroyed. AddCluster supplies the test data by connecting a cluster to a skin, with its own
// link node, one pair and a translation. ExpectSameData then checks that a cloned cluster is a
// separate object with equal contents. Clusters hang on a skin and the skin on a mesh, so cloning
// the mesh has to reach through both levels.
class KVizDeformerTest : public KVizGeometryTestBase {
protected:
    KVizSkin* Skin(const char* name = "skin") {
        KVizSkin* skin = KVizSkin::Create(mManager.get(), name);
        EXPECT_NE(skin, nullptr);
        return skin;
    }
    // A cluster on the skin linked to a new node, with one pair and a translated Transform.
    KVizCluster* AddCluster(KVizSkin* skin, const char* link, int index, double x) {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), link);
        EXPECT_NE(cluster, nullptr);
        // Node and cluster share one name, so a lookup by name has to give the class as well.
        cluster->SetLink(Node(link));
        cluster->AddControlPointIndex(index, 0.5);
        KVizAffineMatrix t;
        // Row 3 holds the translation. The clone tests pass a different x for each cluster, so
        // copies in the wrong order would not match.
        t[3][0] = x;
        cluster->SetTransformMatrix(t);
        EXPECT_TRUE(skin->ConnectSrcObject(cluster));
        return cluster;
    }
    static void ExpectSameData(const KVizCluster* copy, const KVizCluster* source) {
        EXPECT_NE(copy, source);
        EXPECT_EQ(copy->GetLink(), source->GetLink());
        // Stops this helper before the arrays are indexed, as they can be null when there are no
        // pairs. It ends only the helper, and the calling test goes on.
        ASSERT_EQ(copy->GetControlPointIndicesCount(), source->GetControlPointIndicesCount());
        EXPECT_EQ(copy->GetControlPointIndices()[0], source->GetControlPointIndices()[0]);
        KVizAffineMatrix a;
        KVizAffineMatrix b;
        EXPECT_EQ(copy->GetTransformMatrix(a), source->GetTransformMatrix(b));
    }
};

TEST_F(KVizDeformerTest, KindsAndDefaults) {
    KVizSkin* skin = Skin();
    EXPECT_EQ(skin->GetDeformerType(), KVizDeformer::eSkin);
    EXPECT_EQ(skin->GetObjectTypeCode(), 18);
    EXPECT_STREQ(skin->GetTypeName().Buffer(), "Skin");
    ASSERT_EQ(skin->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(skin->GetTypeNameList()[0].Buffer(), "Deformer");
    EXPECT_EQ(skin->GetDeformAccuracy(), 50.0);
    EXPECT_FALSE(skin->GetMultiLayer());
    ASSERT_EQ(skin->GetTakeNodeCount(), 1);
    EXPECT_STREQ(skin->GetTakeNodeName(0), "Default");
    EXPECT_EQ(skin->GetClusterCount(), 0);
    // Asking an empty skin for a cluster gives null and, as the next check shows, leaves no error
    // text.
    EXPECT_EQ(skin->GetCluster(0), nullptr);
    EXPECT_STREQ(skin->GetError().GetLastErrorString(), "");

    KVizDeformer* plain = KVizDeformer::Create(mManager.get(), "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetDeformerType(), KVizDeformer::eUnidentified);
    // A plain deformer has neither a type name nor a take node, unlike the skin above, and even
    // clone type 2 gives null.
    EXPECT_STREQ(plain->GetTypeName().Buffer(), "");
    EXPECT_EQ(plain->GetTakeNodeCount(), 0);
    EXPECT_EQ(plain->Clone(2), nullptr);

    KVizSubDeformer* sub = KVizSubDeformer::Create(mManager.get(), "sub");
    ASSERT_NE(sub, nullptr);
    // The base sub-deformer reports type 0 where a cluster reports 1, while both share object type
    // code 19.
    EXPECT_EQ(sub->GetSubDeformerType(), 0);
    EXPECT_EQ(sub->GetObjectTypeCode(), 19);
    EXPECT_EQ(sub->GetTakeNodeCount(), 0);
    sub->SetMultiLayer(true);
    EXPECT_TRUE(sub->GetMultiLayer());

    // The static forms accept a null pointer and answer as if there were no clusters.
    EXPECT_EQ(KVizSkin::GetClusterCount(nullptr), 0);
    EXPECT_EQ(KVizSkin::GetCluster(nullptr, 0), nullptr);
}

TEST_F(KVizDeformerTest, RemoveClusterTakesOnlyItsOwn) {
    KVizSkin* skin = Skin();
    KVizSkin* other = Skin("other");
    KVizCluster* a = AddCluster(skin, "a", 0, 1.0);
    KVizCluster* b = AddCluster(skin, "b", 1, 2.0);
    KVizCluster* foreign = AddCluster(other, "c", 2, 3.0);
    // An index equal to the count is one past the end and gives null.
    EXPECT_EQ(skin->GetCluster(skin->GetClusterCount()), nullptr);
    EXPECT_EQ(skin->RemoveCluster(nullptr), nullptr);
    // A cluster connected to another skin is refused with null and stays where it was.
    EXPECT_EQ(skin->RemoveCluster(foreign), nullptr);
    EXPECT_EQ(other->GetCluster(0), foreign);
    EXPECT_EQ(skin->RemoveCluster(a), a);
    // The first removal hands the cluster back; the second finds it no longer connected and
    // returns null. Cluster b then moves down to index 0.
    EXPECT_EQ(skin->RemoveCluster(a), nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    EXPECT_EQ(skin->GetCluster(0), b);
}

TEST_F(KVizDeformerTest, SkinClonesByType) {
    KVizSkin* skin = Skin("bound");
    skin->SetDeformAccuracy(12.5);
    skin->SetMultiLayer(true);
    KVizCluster* a = AddCluster(skin, "a", 4, 1.0);
    KVizCluster* b = AddCluster(skin, "b", 5, 2.0);

    // Type 1 gives null, type 0 copies the skin's own name and accuracy without clusters, and type
    // 2 clones the clusters too.
    EXPECT_EQ(skin->Clone(1), nullptr);
    auto* shallow = dynamic_cast<KVizSkin*>(skin->Clone(0));
    ASSERT_NE(shallow, nullptr);
    EXPECT_STREQ(shallow->GetName(), "bound");
    EXPECT_EQ(shallow->GetDeformAccuracy(), 12.5);
    EXPECT_EQ(shallow->GetClusterCount(), 0);

    auto* full = dynamic_cast<KVizSkin*>(skin->Clone(2));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetDeformAccuracy(), 12.5);
    // The source has this flag set to true, so false shows that a full clone does not carry it
    // over.
    EXPECT_FALSE(full->GetMultiLayer());
    ASSERT_EQ(full->GetClusterCount(), 2);
    // A cluster cloned along with its skin loses its name: the source was called "a". Order is
    // kept, so index 0 matches a and index 1 matches b.
    EXPECT_STREQ(full->GetCluster(0)->GetName(), "");
    ExpectSameData(full->GetCluster(0), a);
    ExpectSameData(full->GetCluster(1), b);
    // The source still has both clusters, so they were cloned and not moved.
    EXPECT_EQ(skin->GetClusterCount(), 2);
}

TEST_F(KVizDeformerTest, DestroyingASkinTakesItsClusters) {
    KVizSkin* skin = Skin();
    AddCluster(skin, "a", 0, 1.0);
    AddCluster(skin, "b", 1, 1.0);
    // Counted just before the call, so the check needs only the difference of two and not the
    // manager's total.
    const int before = mManager->GetObjectCount(KVizCluster::ClassId);
    skin->Destroy(false, false);
    EXPECT_EQ(mManager->GetObjectCount(KVizCluster::ClassId), before - 2);
    // The link node outlives the cluster of the same name: destroying a skin takes its clusters
    // but not the nodes they point to.
    EXPECT_NE(mManager->FindObjectByName(KVizNode::ClassId, "a"), nullptr);
}

// A geometry copy clones every deformer: the skin now comes along with its clusters.
TEST_F(KVizDeformerTest, GeometryCopiesKeepTheirSkins) {
    KVizMesh* mesh = Mesh();
    mesh->InitControlPoints(8);
    KVizSkin* skin = Skin();
    skin->SetDeformAccuracy(80.0);
    ASSERT_EQ(mesh->AddDeformer(skin), 0);
    // Connected after the skin joined the mesh, so the clone must read the skin's clusters as they
    // are when it runs. Pair indexes 3 and 7 fit the eight control points, 7 being the last.
    KVizCluster* a = AddCluster(skin, "a", 3, 1.0);
    KVizCluster* b = AddCluster(skin, "b", 7, 2.0);

    auto* copy = dynamic_cast<KVizMesh*>(mesh->Clone(2));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    auto* copiedSkin = dynamic_cast<KVizSkin*>(copy->GetDeformerOfType(0, KVizDeformer::eSkin));
    ASSERT_NE(copiedSkin, nullptr);
    EXPECT_NE(copiedSkin, skin);
    EXPECT_EQ(copiedSkin->GetDeformAccuracy(), 80.0);
    // The mesh counts clusters through its skin, so 2 means that the copied skin brought its own.
    ASSERT_EQ(copy->GetClusterCount(), 2);
    ExpectSameData(copy->GetCluster(0), a);
    ExpectSameData(copy->GetCluster(1), b);
    // Cloning left the source mesh with its original cluster.
    EXPECT_EQ(mesh->GetCluster(0), a);

    // Destroying the copy leaves the source's skin and clusters alone.
    copy->Destroy(false, false);
    EXPECT_EQ(mesh->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(1), b);
}

}  // namespace
