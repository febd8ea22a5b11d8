// Poses: the add rules with repeated nodes within one pose and across the bind poses of the
// manager's scenes, entries and their invalid indexes, the search over scenes, and the bind-pose
// check with its error codes, lists and report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/tests/kviz_scene_test_support.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

KVizAffineMatrix Translation(double x, double y = 0.0, double z = 0.0) {
    return KVizTestTranslation(x, y, z);
}

class KVizPoseTest : public KVizGeometryTestBase {
protected:
    // A fatal ASSERT works only in functions returning void, so these helpers use EXPECT. A failed
    // creation is reported, but the null pointer still goes back to the caller.
    KVizScene* Scene(const char* name = "scene") {
        KVizScene* scene = KVizScene::Create(mManager.get(), name);
        EXPECT_NE(scene, nullptr);
        return scene;
    }
    // With a null scene the pose belongs to the manager but is connected to no scene. The tests
    // use this to tell what holds for poses in scenes from what holds for loose ones.
    KVizPose* Pose(KVizScene* scene, bool bind, const char* name = "pose") {
        KVizPose* pose = mManager->CreateKVizPose(name, bind);
        EXPECT_NE(pose, nullptr);
        if (scene) {
            EXPECT_TRUE(scene->ConnectSrcObject(pose));
        }
        return pose;
    }
    // Keeps the list's order and its repeats, so a comparison with a vector also checks how often
    // a node was listed.
    static std::vector<std::string> Names(const KVizPose::NodeList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetCount(); ++i) names.emplace_back(list[i]->GetName());
        return names;
    }
};

// ---- add rules ----------------------------------------------------------------------------------

struct AddCase {
    const char* mWhat;
    int mNode;  // 0 or 1; -1 for a null node
    double mX;  // translation of the matrix
    bool mLocal;
    // The index Add returns, whether the entry is new or was there already; -1 when the call is
    // refused.
    int mExpected;
};

TEST_F(KVizPoseTest, AddKeepsOneMatrixPerNode) {
    KVizScene* scene = Scene();
    KVizPose* pose = Pose(scene, true);
    KVizNode* nodes[2] = {Node("a"), Node("b")};
    // The rows run in order on one pose, so each depends on the entries the rows before it left.
    // Moving the repeat rows ahead of the first additions would change what they test.
    const AddCase cases[] = {
        {"null node", -1, 0.0, false, -1},
        {"first node", 0, 1.0, false, 0},
        {"second node", 1, 2.0, true, 1},
        {"repeat, same matrix", 0, 1.0, false, 0},
        {"repeat within 1e-6, other local flag", 0, 1.0 + 0.9e-6, true, 0},
        {"repeat beyond 1e-6", 0, 1.0 + 2e-6, false, -1},
        {"repeat of the second", 1, 2.0, false, 1},
    };
    for (const AddCase& c : cases) {
        KVizNode* node = c.mNode < 0 ? nullptr : nodes[c.mNode];
        // Node a is stored with x = 1. A repeat at 1 + 0.9e-6 lies within the 1e-6 tolerance and
        // gets the old index 0, while 1 + 2e-6 lies beyond it and gets -1.
        EXPECT_EQ(pose->Add(node, Translation(c.mX), c.mLocal), c.mExpected) << c.mWhat;
    }
    // Five calls returned a valid index, yet only two entries exist: an accepted repeat adds
    // nothing.
    EXPECT_EQ(pose->GetCount(), 2);
    // The repeat that passed a true flag was accepted, but the first entry keeps the flag of its
    // first addition.
    EXPECT_FALSE(pose->IsLocalMatrix(0));
    EXPECT_TRUE(pose->IsLocalMatrix(1));
    // The comparison is exact on purpose. Had the accepted repeat overwritten the matrix, this
    // element would be 1.0000009. Row 3 of the matrix holds the translation.
    EXPECT_EQ(pose->GetMatrix(0)[3][0], 1.0);
}

// In each case another pose already holds the node at x = 1, and the pose under test, always in
// the first scene, then adds the same node at mX.
struct CrossCase {
    const char* mWhat;
    bool mOtherIsBind;
    bool mOtherInAScene;
    // Read only when mOtherInAScene is true; otherwise the other pose gets no scene at all.
    bool mOtherInSecondScene;
    bool mThisIsBind;
    double mX;
    int mExpected;
};

// An addition is refused only when three things meet: both poses are bind poses, the other one is
// in a scene of the manager, and the matrices differ. Rows four to six each take away one of the
// first two conditions and expect index 0 in spite of 5 against 1.
TEST_F(KVizPoseTest, BindPosesAgreeAcrossTheManagersScenes) {
    const CrossCase cases[] = {
        {"same matrix in another bind pose", true, true, false, true, 1.0, 0},
        {"other matrix in another bind pose", true, true, false, true, 5.0, -1},
        {"other matrix in a bind pose of another scene", true, true, true, true, 5.0, -1},
        {"other matrix, but this is a rest pose", true, true, false, false, 5.0, 0},
        {"other matrix in a rest pose", false, true, false, true, 5.0, 0},
        {"other matrix in a bind pose of no scene", true, false, false, true, 5.0, 0},
    };
    for (const CrossCase& c : cases) {
        KVizScene* first = Scene("first");
        KVizScene* second = Scene("second");
        KVizNode* node = Node("node");
        KVizScene* otherScene =
            c.mOtherInAScene ? (c.mOtherInSecondScene ? second : first) : nullptr;
        KVizPose* other = Pose(otherScene, c.mOtherIsBind, "other");
        // Fatal, because the row means nothing unless the other pose really holds the node.
        ASSERT_EQ(other->Add(node, Translation(1.0), false), 0);
        KVizPose* pose = Pose(first, c.mThisIsBind);
        EXPECT_EQ(pose->Add(node, Translation(c.mX), false), c.mExpected) << c.mWhat;
        // Clears the row's scenes, node and poses, so that the next row's search over the
        // manager's scenes does not meet them.
        mManager->DestroyAllObjects();
    }
}

TEST_F(KVizPoseTest, InvalidIndexesAndRemoval) {
    KVizPose* pose = Pose(Scene(), false);
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    KVizNode* c = Node("c");
    pose->Add(a, Translation(1), false);
    pose->Add(b, Translation(2), true);
    pose->Add(c, Translation(3), false);

    // An index out of range is not an error for the getters. They answer neutral values: a
    // default-constructed matrix, a null node, a false local flag and an empty name.
    EXPECT_EQ(pose->GetMatrix(-1), KVizAffineMatrix());
    EXPECT_EQ(pose->GetNode(3), nullptr);
    EXPECT_FALSE(pose->IsLocalMatrix(3));
    EXPECT_STREQ(pose->GetNodeName(3).GetCurrentName(), "");
    EXPECT_STREQ(pose->GetNodeName(1).GetCurrentName(), "b");
    // Three entries make 0 to 2 the valid range; removing at 3 or -1 leaves the pose as it was.
    pose->Remove(3);
    pose->Remove(-1);
    EXPECT_EQ(pose->GetCount(), 3);

    // Later entries move down by one, with their flags: b goes from 1 to 0 and c from 2 to 1. Find
    // has to answer the new positions, and callers must not keep an index across a removal.
    pose->Remove(0);
    ASSERT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->GetNode(0), b);
    EXPECT_EQ(pose->Find(b), 0);
    EXPECT_EQ(pose->Find(c), 1);
    EXPECT_EQ(pose->Find(a), -1);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    // The removed node may come back with another matrix.
    EXPECT_EQ(pose->Add(a, Translation(9), false), 2);
}

// Runs the same steps on a pose in a scene and on a loose one, since the clean-up must not depend
// on a search over scenes.
TEST_F(KVizPoseTest, ADestroyedNodeLeavesEveryPose) {
    KVizNode* a = Node("a");
    KVizNode* b = Node("b");
    KVizNode* c = Node("c");
    KVizPose* inScene = Pose(Scene(), true, "inScene");
    KVizPose* loose = Pose(nullptr, false, "loose");
    for (KVizPose* pose : {inScene, loose}) {
        pose->Add(a, Translation(1), false);
        pose->Add(b, Translation(2), false);
        pose->Add(c, Translation(3), false);
    }
    // Nobody calls Remove here: destroying the node is enough to drop its entry. c moves from
    // index 2 to 1 and takes its matrix, x = 3, along.
    b->Destroy(false, false);
    for (KVizPose* pose : {inScene, loose}) {
        ASSERT_EQ(pose->GetCount(), 2) << pose->GetName();
        EXPECT_EQ(pose->GetNode(0), a);
        EXPECT_EQ(pose->GetNode(1), c);
        EXPECT_EQ(pose->Find(c), 1);
        EXPECT_EQ(pose->GetMatrix(1)[3][0], 3.0);
    }
    // Several nodes gone before the next look-up: the survivors keep their order.
    KVizNode* d = Node("d");
    KVizNode* e = Node("e");
    for (KVizPose* pose : {inScene, loose}) {
        pose->Add(d, Translation(4), false);
        pose->Add(e, Translation(5), false);
    }
    // Each pose holds a, c, d, e at this point. Losing entries 0 and 2 together must leave c at 0
    // and e at 1, so e's index drops by two without a look-up in between.
    a->Destroy(false, false);
    d->Destroy(false, false);
    for (KVizPose* pose : {inScene, loose}) {
        ASSERT_EQ(pose->GetCount(), 2) << pose->GetName();
        EXPECT_EQ(pose->Find(e), 1);
        EXPECT_EQ(pose->GetNode(0), c);
        EXPECT_EQ(pose->GetMatrix(1)[3][0], 5.0);
        // A new node takes the next free index, 2, which shows that no gap or stale entry is left
        // behind. The pose's name merely gives each new node a name of its own.
        EXPECT_EQ(pose->Add(Node(pose->GetName()), Translation(6), false), 2);
    }
}

// A pose may hold nodes of another manager: none of its entries outlives its node.
TEST_F(KVizPoseTest, ADestroyedNodeLeavesThePosesOfOtherManagersToo) {
    auto second = std::make_unique<KVizSdkManager>();
    KVizPose* foreign = second->CreateKVizPose("foreign", true);
    ASSERT_NE(foreign, nullptr);
    KVizNode* kept = Node("kept");
    KVizNode* gone = Node("gone");
    ASSERT_EQ(foreign->Add(gone, Translation(1), false), 0);
    ASSERT_EQ(foreign->Add(kept, Translation(2), false), 1);
    // The node belongs to the fixture's manager and the pose to the second one, so the entry has
    // to go across managers. The kept node then moves from index 1 to 0.
    gone->Destroy(false, false);
    ASSERT_EQ(foreign->GetCount(), 1);
    EXPECT_EQ(foreign->GetNode(0), kept);
    EXPECT_EQ(foreign->Find(gone), -1);
    // Now the opposite order: the pose dies before a node it still lists. The link between them
    // must be undone from the pose's side as well, or destroying the node would reach into freed
    // memory.
    second->DestroyAllObjects();
    second.reset();
    // The pose went with its manager: destroying the other node touches nothing of it.
    kept->Destroy(false, false);
}

TEST_F(KVizPoseTest, KindNamesAndClone) {
    KVizPose* pose = Pose(Scene(), false, "rest");
    EXPECT_TRUE(pose->IsRestPose());
    EXPECT_STREQ(pose->GetTypeName().Buffer(), "RestPose");
    EXPECT_EQ(pose->GetTypeNameList().GetCount(), 0);
    EXPECT_EQ(pose->GetObjectTypeCode(), 11);
    // The kind is a flag that can change during the pose's life, and the type name follows it.
    pose->SetIsBindPose(true);
    EXPECT_STREQ(pose->GetTypeName().Buffer(), "BindPose");
    // Gives the original one entry, so that the empty copy below shows that Clone leaves entries
    // out.
    pose->Add(Node("n"), KVizAffineMatrix(), false);

    // The argument decides whether a copy is made: 0 answers null, while 2 gives a new pose with
    // the name and the kind of the original.
    EXPECT_EQ(pose->Clone(0), nullptr);
    auto* copy = dynamic_cast<KVizPose*>(pose->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "rest");
    EXPECT_TRUE(copy->IsBindPose());
    EXPECT_EQ(copy->GetCount(), 0);
}

TEST_F(KVizPoseTest, PosesContainingANodeOverEveryScene) {
    KVizScene* first = Scene("first");
    KVizScene* second = Scene("second");
    KVizNode* node = Node("node");
    KVizPose* rest = Pose(first, false, "rest");
    KVizPose* bind = Pose(second, true, "bind");
    // Two poses must stay out of the result: this one is in a scene but lacks the node, and the
    // loose one has the node but no scene.
    Pose(first, true, "empty");
    KVizPose* loose = Pose(nullptr, true, "loose");
    // Another node goes in first, so the searched node sits at index 1 and the index answered
    // cannot be a mere default of 0.
    rest->Add(Node("x"), KVizAffineMatrix(), false);
    rest->Add(node, KVizAffineMatrix(), false);
    bind->Add(node, KVizAffineMatrix(), false);
    loose->Add(node, KVizAffineMatrix(), false);

    KArrayTemplate<KVizPose*> poses;
    KArrayTemplate<int> indices;
    // The two arrays run in parallel: indices[i] is the node's place within poses[i]. The pose of
    // the first scene comes before that of the second.
    ASSERT_TRUE(KVizPose::GetPosesContaining(mManager.get(), node, poses, indices));
    ASSERT_EQ(poses.GetCount(), 2);
    EXPECT_EQ(poses[0], rest);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(poses[1], bind);
    EXPECT_EQ(indices[1], 0);

    // The narrower search gets arrays of its own, because the results of the first search are
    // looked at once more at the end.
    KArrayTemplate<KVizPose*> bindPoses;
    KArrayTemplate<int> bindIndices;
    ASSERT_TRUE(KVizPose::GetBindPoseContaining(mManager.get(), node, bindPoses, bindIndices));
    ASSERT_EQ(bindPoses.GetCount(), 1);
    EXPECT_EQ(bindPoses[0], bind);
    // A null node or manager answers false and leaves the arrays untouched, so the two poses found
    // earlier are still there.
    EXPECT_FALSE(KVizPose::GetPosesContaining(mManager.get(), nullptr, poses, indices));
    EXPECT_FALSE(KVizPose::GetPosesContaining(nullptr, node, poses, indices));
    EXPECT_EQ(poses.GetCount(), 2);
}

// ---- bind-pose check ----------------------------------------------------------------------------

// root -> hip -> knee, root -> body (a skinned mesh whose two clusters link knee and, in some
// cases, a node outside the pose). The pose holds body, hip and knee with matrices that agree with
// the clusters unless a case changes them.
class KVizBindPoseCheckTest : public KVizPoseTest {
protected:
    // The base must run first, since it provides the manager that the helpers create objects in.
    // The loose node hangs under a parent that is not below mRoot, and the skin starts without
    // clusters and the pose without entries; each test adds what it needs.
    void SetUp() override {
        KVizPoseTest::SetUp();
        mScene = Scene();
        mRoot = Node("root");
        mHip = Node("hip");
        mKnee = Node("knee");
        mBody = Node("body");
        mLoose = Node("loose");
        mLooseParent = Node("looseParent");
        mRoot->AddChild(mHip);
        mHip->AddChild(mKnee);
        mRoot->AddChild(mBody);
        mLooseParent->AddChild(mLoose);
        KVizMesh* mesh = Mesh();
        mBody->SetNodeAttribute(mesh);
        mSkin = KVizSkin::Create(mManager.get(), "skin");
        mesh->AddDeformer(mSkin);
        mPose = Pose(mScene, true);
    }
    // Stores the mesh's matrix (t) and the link's matrix (tl) at bind time. The bind-pose check
    // compares the relation between these two with the relation between the pose's entries for
    // mesh node and link.
    KVizCluster* Bind(KVizNode* link, const KVizAffineMatrix& t, const KVizAffineMatrix& tl) {
        KVizCluster* cluster = KVizCluster::Create(mManager.get(), "");
        cluster->SetLink(link);
        cluster->SetTransformMatrix(t);
        cluster->SetTransformLinkMatrix(tl);
        mSkin->ConnectSrcObject(cluster);
        return cluster;
    }

    // All of these are set anew by each SetUp. ErrorCodesOnCraftedScenes calls it once per row, so
    // a pointer kept from an earlier row is no longer valid.
    KVizScene* mScene = nullptr;
    KVizNode* mRoot = nullptr;
    KVizNode* mHip = nullptr;
    KVizNode* mKnee = nullptr;
    KVizNode* mBody = nullptr;
    KVizNode* mLoose = nullptr;
    KVizNode* mLooseParent = nullptr;
    KVizSkin* mSkin = nullptr;
    KVizPose* mPose = nullptr;
};

struct CheckCase {
    const char* mWhat;
    bool mHipInPose;
    bool mKneeInPose;
    bool mLinkLoose;      // a second cluster links the node outside the pose
    double mKneeShift;    // added to the knee's pose translation
    int mExpectedError;   // -1: the check passes
    // Separate from mExpectedError because the detailed check goes on after a problem, and a later
    // one may replace the code. With a loose link, the plain check ends with eMissingLinks, the
    // detailed one with eMissingLinkAncestors.
    int mExpectedDetailedError;
};

TEST_F(KVizBindPoseCheckTest, ErrorCodesOnCraftedScenes) {
    const CheckCase cases[] = {
        {"complete", true, true, false, 0.0, -1, -1},
        {"knee's parent missing", false, true, false, 0.0, KVizPose::eMissingAncestors,
         KVizPose::eMissingAncestors},
        {"link missing", true, false, false, 0.0, KVizPose::eMissingLinks,
         KVizPose::eMissingLinks},
        {"link and its parent missing", true, true, true, 0.0, KVizPose::eMissingLinks,
         KVizPose::eMissingLinkAncestors},
        {"relative matrices differ", true, true, false, 0.01, KVizPose::eMismatchedMatrices,
         KVizPose::eMismatchedMatrices},
    };
    for (const CheckCase& c : cases) {
        // Each row needs an empty pose and a skin without clusters, so the fixture is rebuilt by
        // hand. The calls stay balanced with those gtest makes around the test: one TearDown for
        // its SetUp, and the last SetUp for its TearDown.
        TearDown();
        SetUp();
        const KVizAffineMatrix body = Translation(0, 10, 0);
        const KVizAffineMatrix knee = Translation(1, 5, 0);
        Bind(mKnee, body, knee);
        if (c.mLinkLoose) Bind(mLoose, body, Translation(4));
        // The root never gets an entry, and the complete row passes all the same: the node given
        // to the check as root does not count as a missing ancestor.
        mPose->Add(mBody, body, false);
        if (c.mHipInPose) mPose->Add(mHip, Translation(1, 8, 0), false);
        // Body at (0, 10, 0) and knee at (1, 5, 0) are (1, -5, 0) apart, both in the cluster and
        // in the unshifted pose. A shift of 0.01 makes that (1.01, -5, 0), which is beyond the
        // tolerance of 0.001.
        if (c.mKneeInPose) mPose->Add(mKnee, Translation(1 + c.mKneeShift, 5, 0), false);

        EXPECT_EQ(mPose->CheckBindPose(mRoot, 0.001), c.mExpectedError < 0) << c.mWhat;
        if (c.mExpectedError >= 0) {
            EXPECT_EQ(mPose->GetError().GetLastErrorID(), c.mExpectedError) << c.mWhat;
        }
        KVizPose::NodeList lists[4];
        // Drops the error left by the plain check, so the code read below can come only from the
        // detailed one. After a pass it stays -1.
        mPose->GetError().Clear();
        EXPECT_EQ(mPose->CheckBindPoseDetailed(mRoot, &lists[0], &lists[1], &lists[2], &lists[3],
                                               0.001),
                  c.mExpectedError < 0)
            << c.mWhat;
        EXPECT_EQ(mPose->GetError().GetLastErrorID(), c.mExpectedDetailedError) << c.mWhat;
    }
}

TEST_F(KVizBindPoseCheckTest, ListsNameEachProblemNode) {
    const KVizAffineMatrix body = Translation(0, 10, 0);
    Bind(mKnee, body, Translation(1, 5, 0));
    Bind(mKnee, body, Translation(1, 6, 0));  // the same link, mismatching twice
    Bind(mLoose, body, Translation(4));
    Bind(mLoose, body, Translation(4));  // the same missing link, listed once
    mPose->Add(mBody, body, false);
    // Relative to the body the posed knee is at (7, -3, 7), while its clusters say (1, -5, 0) and
    // (1, -4, 0). Both disagree, so the knee is listed twice. The hip, its parent, is left out of
    // the pose and becomes the missing ancestor.
    mPose->Add(mKnee, Translation(7, 7, 7), false);

    // In argument order: missing ancestors, missing links, missing ancestors of links, and links
    // whose matrices mismatch.
    KVizPose::NodeList lists[4];
    EXPECT_FALSE(
        mPose->CheckBindPoseDetailed(mRoot, &lists[0], &lists[1], &lists[2], &lists[3], 0.001));
    EXPECT_EQ(Names(lists[0]), std::vector<std::string>{"hip"});
    EXPECT_EQ(Names(lists[1]), std::vector<std::string>{"loose"});
    EXPECT_EQ(Names(lists[2]), std::vector<std::string>{"looseParent"});
    EXPECT_EQ(Names(lists[3]), (std::vector<std::string>{"knee", "knee"}));
    // The last cluster names the missing link again: that problem sets the code.
    EXPECT_EQ(mPose->GetError().GetLastErrorID(), KVizPose::eMissingLinks);
    EXPECT_STREQ(mPose->GetError().GetLastErrorString(),
                 "Not all the deformers are stored in this BindPose.");
}

TEST_F(KVizBindPoseCheckTest, KindAndRootAreCheckedFirst) {
    // The root is valid here and the kind is right in the null-root call below, so each error has
    // just one possible cause.
    mPose->SetIsBindPose(false);
    EXPECT_FALSE(mPose->CheckBindPose(mRoot, 0.1));
    EXPECT_EQ(mPose->GetError().GetLastErrorID(), KVizPose::eNotABindPose);
    EXPECT_STREQ(mPose->GetError().GetLastErrorString(), "This object is not a BindPose.");
    mPose->SetIsBindPose(true);
    EXPECT_FALSE(mPose->CheckBindPose(nullptr, 0.1));
    EXPECT_EQ(mPose->GetError().GetLastErrorID(), KVizPose::eNullRoot);
    EXPECT_STREQ(mPose->GetError().GetLastErrorString(), "The pRoot pointer is NULL.");
    EXPECT_TRUE(mPose->CheckBindPose(mRoot, 0.1));  // an empty bind pose has nothing missing
}

TEST_F(KVizBindPoseCheckTest, ToleranceZeroComparesFifteenElementsByteWise) {
    const KVizAffineMatrix body = Translation(0, 10, 0);
    Bind(mKnee, body, Translation(1, 5, 0));
    KVizAffineMatrix posed = body;
    posed[3][3] = 2.0;  // only the last element of the translation row differs
    mPose->Add(mBody, posed, false);
    mPose->Add(mHip, Translation(1, 8, 0), false);
    mPose->Add(mKnee, Translation(1, 5, 0), false);
    // The body's entry differs from the cluster in element [3][3], and the exact comparison still
    // passes because it leaves that element out.
    EXPECT_TRUE(mPose->CheckBindPose(mRoot, 0.0));

    // The old entry has to go first. A repeated Add with a matrix only 1e-12 away is within Add's
    // own 1e-6 tolerance, so it would keep the old matrix and the check below would see no
    // difference.
    mPose->Remove(mPose->Find(mKnee));
    mPose->Add(mKnee, Translation(1, 5, 1e-12), false);
    // The same shift of 1e-12 fails the exact comparison and passes a tolerance of 1e-9.
    EXPECT_FALSE(mPose->CheckBindPose(mRoot, 0.0));
    EXPECT_TRUE(mPose->CheckBindPose(mRoot, 1e-9));
}

TEST_F(KVizBindPoseCheckTest, ReportAddsDetailsUnderTheBindPoseMessages) {
    KVizUserNotification notification("log", "context");
    notification.Init();
    const KVizAffineMatrix body = Translation(0, 10, 0);
    Bind(mKnee, body, Translation(1, 5, 0));
    Bind(mLoose, body, Translation(4));
    mPose->Add(mBody, body, false);
    // One pose with all four problems: the hip is left out above the knee, the loose link and its
    // parent have no entries, and the knee at (9, 0, 0) does not fit its cluster.
    mPose->Add(mKnee, Translation(9), false);

    EXPECT_FALSE(mPose->ValidateAndReport(mRoot, &notification, 0.001));
    const int messages[] = {
        KVizUserNotification::eBindPoseIncompleteNodesParents,
        KVizUserNotification::eBindPoseIncompleteLinkNodes,
        KVizUserNotification::eBindPoseIncompleteLinkNodesParents,
        KVizUserNotification::eBindPoseMismatchedMatrices,
    };
    // Matches messages[] place by place; each problem must land as one detail under its own
    // message.
    const char* const expected[] = {"hip", "loose", "looseParent", "knee"};
    for (int i = 0; i < 4; ++i) {
        const KVizUserNotificationEntry* entry = notification.FindEntry(messages[i]);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->GetDetailCount(), 1) << i;
        EXPECT_STREQ(entry->GetDetail(0)->Buffer(), expected[i]);
    }

    // A pose of the wrong kind is reported under its own name, as there is no problem node to
    // list.
    mPose->SetIsBindPose(false);
    EXPECT_FALSE(mPose->ValidateAndReport(mRoot, &notification, 0.001));
    const KVizUserNotificationEntry* invalid =
        notification.FindEntry(KVizUserNotification::eBindPoseInvalidObject);
    ASSERT_EQ(invalid->GetDetailCount(), 1);
    EXPECT_STREQ(invalid->GetDetail(0)->Buffer(), "pose");

    mPose->SetIsBindPose(true);
    // The count is taken just before the call, so the earlier reports do not matter: a null root
    // raises exactly one more message.
    const int raises = notification.GetRaiseCount();
    EXPECT_FALSE(mPose->ValidateAndReport(nullptr, &notification, 0.001));
    EXPECT_EQ(notification.GetRaiseCount(), raises + 1);
    EXPECT_FALSE(notification.FindEntry(KVizUserNotification::eBindPoseInvalidRoot)->IsEmpty());

    // The notification is optional: without one the result is still false and nothing is reported.
    EXPECT_FALSE(mPose->ValidateAndReport(mRoot, nullptr, 0.001));
}

}  // namespace
