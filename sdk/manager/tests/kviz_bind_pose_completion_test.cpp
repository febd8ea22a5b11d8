// Bind-pose completion: one "VizSDKBindPose" for the skinned nodes that no bind pose holds, the
// 0.5 tolerance of its matrix tests, and the rebuild from the node's global matrix when every link
// matrix is the identity while the Transform matrices disagree.
#include <gtest/gtest.h>

#include <memory>

#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

KVizAffineMatrix Translation(double x, double y = 0.0, double z = 0.0) {
    return KVizTestTranslation(x, y, z);
}

class KVizBindPoseCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManager>();
        mScene = mManager->CreateKVizScene();
        ASSERT_NE(mScene, nullptr);
    }
    void TearDown() override {
        mManager->DestroyAllObjects();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    // A node with a skinned mesh (and an empty skin when there are no clusters).
    KVizNode* SkinnedNode(const char* name) {
        KVizNode* node = mManager->CreateKVizNode(name);
        KVizMesh* mesh = mManager->CreateKVizMesh(name);
        node->SetNodeAttribute(mesh);
        KVizSkin* skin = KVizSkin::Create(mManager.get(), "");
        mesh->AddDeformer(skin);
        return node;
    }
    KVizCluster* Bind(KVizNode* node, KVizNode* link, const KVizAffineMatrix& t,
                      const KVizAffineMatrix& tl) {
        KVizCluster* cluster = mManager->CreateKVizCluster();
        cluster->SetLink(link);
        cluster->SetTransformMatrix(t);
        cluster->SetTransformLinkMatrix(tl);
        node->GetGeometry()->AddCluster(cluster);
        return cluster;
    }
    KVizPose* OnlyPose() {
        EXPECT_EQ(mScene->GetSrcObjectCount(KVizPose::ClassId), 1);
        return static_cast<KVizPose*>(mScene->GetSrcObject(KVizPose::ClassId, 0));
    }

    std::unique_ptr<KVizSdkManager> mManager;
    KVizScene* mScene = nullptr;
};

TEST_F(KVizBindPoseCompletionTest, TwoSkinnedMeshesShareOneNewPose) {
    KVizNode* arm = SkinnedNode("arm");
    KVizNode* leg = SkinnedNode("leg");
    KVizNode* shoulder = mManager->CreateKVizNode("shoulder");
    KVizNode* elbow = mManager->CreateKVizNode("elbow");
    KVizNode* hip = mManager->CreateKVizNode("hip");
    Bind(arm, shoulder, Translation(0, 10), Translation(1, 10));
    Bind(arm, elbow, Translation(0, 10), Translation(2, 10));
    Bind(leg, hip, Translation(0, 5), Translation(0, 6));
    Bind(leg, shoulder, Translation(0, 5), Translation(1, 10));  // shared link, same matrix

    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 0);
    mManager->CreateMissingBindPoses(mScene);
    KVizPose* pose = OnlyPose();
    ASSERT_NE(pose, nullptr);
    EXPECT_STREQ(pose->GetName(), "VizSDKBindPose");
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
    const KVizNode* expected[] = {arm, shoulder, elbow, leg, hip};
    ASSERT_EQ(pose->GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pose->GetNode(i), expected[i]) << i;
        EXPECT_FALSE(pose->IsLocalMatrix(i));
    }
    EXPECT_EQ(pose->GetMatrix(pose->Find(leg)), Translation(0, 5));
    EXPECT_TRUE(pose->CheckBindPose(arm, 1e-9));

    // Everything skinned is in a bind pose now.
    mManager->CreateMissingBindPoses(mScene);
    EXPECT_EQ(mScene->GetSrcObjectCount(KVizPose::ClassId), 1);
    EXPECT_EQ(pose->GetCount(), 5);
}

TEST_F(KVizBindPoseCompletionTest, NodesInABindPoseAreLeftAlone) {
    KVizNode* arm = SkinnedNode("arm");
    KVizNode* bone = mManager->CreateKVizNode("bone");
    Bind(arm, bone, Translation(0, 1), Translation(0, 2));
    KVizPose* rest = mManager->CreateKVizPose("rest", false);
    mScene->ConnectSrcObject(rest);
    rest->Add(arm, KVizAffineMatrix(), false);
    KVizPose* bind = mManager->CreateKVizPose("bind", true);
    mScene->ConnectSrcObject(bind);
    bind->Add(arm, Translation(0, 1), false);
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
    EXPECT_EQ(mManager->GetBindPoseCount(nullptr), 0);

    mManager->CreateMissingBindPoses(mScene);
    mManager->CreateMissingBindPoses(nullptr);
    EXPECT_EQ(mScene->GetSrcObjectCount(KVizPose::ClassId), 2);
    EXPECT_EQ(bind->GetCount(), 1);
}

TEST_F(KVizBindPoseCompletionTest, ASkinWithoutClustersStillMakesThePose) {
    SkinnedNode("empty");
    mManager->CreateMissingBindPoses(mScene);
    KVizPose* pose = OnlyPose();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetCount(), 0);
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
}

struct ToleranceCase {
    const char* mWhat;
    double mLinkOffset;       // of every TransformLink matrix from the identity
    double mTransformSpread;  // between the two clusters' Transform matrices
    bool mRebuilt;
};

// Matrices within 0.5 count as equal. When every link is the identity and the Transform matrices
// disagree, the node takes its global matrix and each link the matrix that keeps its cluster's
// relation; otherwise the stored matrices are used as they are.
TEST_F(KVizBindPoseCompletionTest, HalfUnitToleranceDecidesTheCourse) {
    const ToleranceCase cases[] = {
        {"links identity within 0.4, transforms 0.6 apart", 0.4, 0.6, true},
        {"links 0.6 off, transforms 0.6 apart", 0.6, 0.6, false},
        {"links identity within 0.4, transforms 0.4 apart", 0.4, 0.4, false},
        {"links identity, transforms agree", 0.0, 0.0, false},
    };
    for (const ToleranceCase& c : cases) {
        TearDown();
        SetUp();
        KVizNode* body = SkinnedNode("body");
        body->SetLclTranslation(KVizVec4(5, 0, 0, 0));
        KVizNode* a = mManager->CreateKVizNode("a");
        KVizNode* b = mManager->CreateKVizNode("b");
        const KVizAffineMatrix t0 = Translation(0, 0, 1);
        const KVizAffineMatrix t1 = Translation(c.mTransformSpread, 0, 1);
        const KVizAffineMatrix link = Translation(0, c.mLinkOffset);
        Bind(body, a, t0, link);
        Bind(body, b, t1, link);
        // A second skinned node after it still gets its entries.
        KVizNode* other = SkinnedNode("other");
        KVizNode* bone = mManager->CreateKVizNode("bone");
        Bind(other, bone, Translation(3), Translation(4));

        mManager->CreateMissingBindPoses(mScene);
        KVizPose* pose = OnlyPose();
        ASSERT_NE(pose, nullptr) << c.mWhat;
        EXPECT_EQ(pose->GetCount(), 5) << c.mWhat;
        EXPECT_EQ(pose->GetMatrix(pose->Find(other)), Translation(3)) << c.mWhat;
        const KVizAffineMatrix& bodyMatrix = pose->GetMatrix(pose->Find(body));
        if (c.mRebuilt) {
            EXPECT_EQ(bodyMatrix, Translation(5)) << c.mWhat;
            // Each link keeps its cluster's relation to the node.
            EXPECT_TRUE(pose->CheckBindPose(body, 1e-9)) << c.mWhat;
        } else {
            EXPECT_EQ(bodyMatrix, t0) << c.mWhat;
            EXPECT_EQ(pose->GetMatrix(pose->Find(a)), link) << c.mWhat;
        }
    }
}

// A cluster without a link adds no entry, but its matrices still count when the completion
// decides between the stored matrices and the rebuild; a first cluster without a link leaves the
// skinned node itself out of the pose.
TEST_F(KVizBindPoseCompletionTest, ClustersWithoutALinkStillCountInTheSurvey) {
    struct Case {
        const char* mWhat;
        bool mFirstLinked;  // else the second cluster has the link
        int mCount;
        KVizAffineMatrix mBody;  // when it has an entry
        KVizAffineMatrix mLink;
    };
    // The body sits at x = 5; both links are the identity and the Transform matrices are 0.6
    // apart, so the entries are rebuilt from the body's global matrix.
    const Case cases[] = {
        {"second cluster unlinked", true, 2, Translation(5), Translation(5, 0, -1)},
        {"first cluster unlinked", false, 1, KVizAffineMatrix(), Translation(4.4, 0, -1)},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        KVizNode* body = SkinnedNode("body");
        body->SetLclTranslation(KVizVec4(5, 0, 0, 0));
        KVizNode* bone = mManager->CreateKVizNode("bone");
        const KVizAffineMatrix identity;
        Bind(body, c.mFirstLinked ? bone : nullptr, Translation(0, 0, 1), identity);
        Bind(body, c.mFirstLinked ? nullptr : bone, Translation(0.6, 0, 1), identity);

        mManager->CreateMissingBindPoses(mScene);
        KVizPose* pose = OnlyPose();
        ASSERT_NE(pose, nullptr) << c.mWhat;
        EXPECT_EQ(pose->GetCount(), c.mCount) << c.mWhat;
        EXPECT_EQ(pose->Find(body) >= 0, c.mFirstLinked) << c.mWhat;
        if (c.mFirstLinked) {
            EXPECT_EQ(pose->GetMatrix(pose->Find(body)), c.mBody) << c.mWhat;
        }
        ASSERT_GE(pose->Find(bone), 0) << c.mWhat;
        EXPECT_EQ(pose->GetMatrix(pose->Find(bone)), c.mLink) << c.mWhat;
    }
}

}  // namespace
