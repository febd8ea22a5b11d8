// The scene: its fixed members, class lists, takes, Clear and teardown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/kviz_take_node.h"
#include "kviz_scene_test_support.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"

namespace {

// Checks a scene through its public calls: what a new one holds, how its class lists follow
// connection and destruction, how takes and their records are kept, and what Clear and Destroy
// leave. The tests make a scene from the base fixture's manager, then compare its lists and
// pointers after a few steps. Many expected numbers rest on a new scene already listing two nodes,
// the root and the camera switcher node, so the first node added gets index 2. Ownership is
// measured through the manager's object count, which must fall back once owned objects are gone.
class KVizSceneObjectTest : public KVizSceneTest {
protected:
    // A non-void function cannot use ASSERT_NE, so a failed creation is recorded here but the null
    // pointer still goes back to the test.
    KVizScene* NewScene(const char* name = "scene") {
        KVizScene* scene = KVizScene::Create(mManager.get(), name);
        EXPECT_NE(scene, nullptr);
        return scene;
    }
    // A node connected under the root of the scene.
    KVizNode* SceneNode(KVizScene* scene, const char* name) {
        KVizNode* node = Node(name);
        EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
        return node;
    }
    // The names come in the order of the scene's flat list, not of the hierarchy. Turning them
    // into std::string makes the vector comparison go by text and not by pointer.
    std::vector<std::string> NodeNames(KVizScene* scene) {
        std::vector<std::string> names;
        for (int i = 0; i < scene->GetNodeCount(); ++i) names.push_back(scene->GetNode(i)->GetName());
        return names;
    }
};

TEST_F(KVizSceneObjectTest, ANewSceneHasItsFixedMembersOnly) {
    KVizScene* scene = NewScene();
    // Comparing the whole vector fixes the order and also fails on an extra node.
    EXPECT_EQ(NodeNames(scene), (std::vector<std::string>{"RootNode", "Camera Switcher"}));
    ASSERT_NE(scene->GetRootNode(), nullptr);
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "RootNode");
    KVizNode* switcherNode = scene->GetCameraSwitcherNode();
    ASSERT_NE(switcherNode, nullptr);
    EXPECT_FALSE(switcherNode->GetVisibility());
    EXPECT_EQ(switcherNode->GetShadingMode(), 1);
    KVizCameraSwitcher* switcher = switcherNode->GetCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    EXPECT_STREQ(switcher->GetName(), "");
    EXPECT_EQ(switcher->GetScene(), scene);
    // The count by class catches a second settings object, which the getter alone would not
    // reveal.
    EXPECT_EQ(scene->GetSrcObjectCount(KVizGlobalSettings::ClassId), 1);
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_STREQ(scene->GetGlobalSettings()->GetName(), "GlobalSettings");
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    // The nodes hold a take named "Default" from the start, but a record exists only once
    // SetTakeInfo has stored one.
    EXPECT_EQ(scene->GetTakeInfo(KString("Default")), nullptr);
    EXPECT_EQ(scene->GetObjectTypeCode(), 17);
    EXPECT_EQ(scene->GetTakeNodeContainer(), nullptr);
    EXPECT_EQ(scene->Clone(2), nullptr);
    // The producer nodes belong to the camera settings, not to the scene graph.
    KVizNode* producer = scene->GetGlobalCameraSettings().GetProducerTopNode();
    ASSERT_NE(producer, nullptr);
    EXPECT_EQ(producer->GetScene(), nullptr);
    EXPECT_EQ(producer->GetParent(), nullptr);
}

TEST_F(KVizSceneObjectTest, AnObjectIsConnectedToTheSceneOnce) {
    KVizScene* scene = NewScene();
    KVizNode* node = Node("node");
    ASSERT_TRUE(scene->ConnectSrcObject(node));
    // The count is taken after the first connection, so the two refused attempts, one from each
    // end, must leave it as it is.
    const int count = scene->GetSrcObjectCount();
    EXPECT_FALSE(scene->ConnectSrcObject(node));
    EXPECT_FALSE(node->ConnectDstObject(scene));
    EXPECT_EQ(scene->GetSrcObjectCount(), count);
    // The root, the switcher node and the one added node make 3.
    EXPECT_EQ(scene->GetNodeCount(), 3);
}

TEST_F(KVizSceneObjectTest, ClassListsFollowTheObjectsAddedAndRemoved) {
    KVizScene* scene = NewScene();
    KVizSdkManagerBase* manager = mManager.get();
    struct Case {
        const char* what;
        // A factory and not an object, because the loop needs two separate objects with the same
        // name from each row.
        std::function<KVizObject*()> make;
        KVizScene::EObjectList list;
        const char* name;
    };
    const Case cases[] = {
        {"node", [&] { return KVizNode::Create(manager, "n"); }, KVizScene::eNodes, "n"},
        {"geometry", [&] { return KVizMesh::Create(manager, "m"); }, KVizScene::eGeometries, "m"},
        {"material", [&] { return KVizSurfacePhong::Create(manager, "p"); }, KVizScene::eMaterials,
         "p"},
        {"texture", [&] { return KVizTexture::Create(manager, "t"); }, KVizScene::eTextures, "t"},
        {"video", [&] { return KVizVideo::Create(manager, "v"); }, KVizScene::eVideos, "v"},
        {"generic node", [&] { return KVizGenericNode::Create(manager, "g"); },
         KVizScene::eGenericNodes, "g"},
        {"pose", [&] { return KVizPose::Create(manager, "b"); }, KVizScene::ePoses, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The node list starts at 2, so there the new objects get indexes 2 and 3 and index 4 is
        // past the end. Measuring the start lets one loop body serve lists that begin empty as
        // well.
        const int before = scene->GetObjectListCount(c.list);
        KVizObject* first = c.make();
        KVizObject* second = c.make();
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(scene->ConnectSrcObject(first));
        ASSERT_TRUE(scene->ConnectSrcObject(second));
        EXPECT_EQ(scene->GetObjectListCount(c.list), before + 2);
        EXPECT_EQ(scene->GetObjectListItem(c.list, before), first);
        EXPECT_EQ(scene->GetObjectListItem(c.list, before + 1), second);
        EXPECT_EQ(scene->GetObjectListItem(c.list, before + 2), nullptr);
        EXPECT_EQ(scene->GetObjectListItem(c.list, -1), nullptr);
        // Both objects carry this name; the lookup must give the one connected earlier.
        EXPECT_EQ(scene->FindObjectListItem(c.list, c.name), first);
        // Destroying without disconnecting first must still take the object out of the list. The
        // second one then moves down into its place, in the node list from index 3 to 2.
        first->Destroy();
        EXPECT_EQ(scene->GetObjectListCount(c.list), before + 1);
        EXPECT_EQ(scene->GetObjectListItem(c.list, before), second);
    }
    // Every animatable object is a take-node container: nodes, textures, materials...
    EXPECT_EQ(scene->GetTakeNodeContainerCount(), 2 + 5);
    EXPECT_EQ(scene->FindNodeByName(KString("n")), scene->GetNode(2));
    EXPECT_EQ(scene->FindNodeByName(KString("none")), nullptr);
    EXPECT_EQ(scene->FindMaterial("p"), scene->GetMaterial(0));
    EXPECT_EQ(scene->FindTexture("t"), scene->GetTexture(0));
    EXPECT_EQ(scene->FindGenericNode("g"), scene->GetGenericNode(0));
    KArrayTemplate<KVizTexture*> textures;
    textures.Add(nullptr);  // emptied first
    scene->FillTextureArray(textures);
    // One entry, not two: the null put in beforehand must be gone.
    ASSERT_EQ(textures.GetCount(), 1);
    EXPECT_EQ(textures[0], scene->GetTexture(0));
}

// The Create calls return an index within the list of their own class, which is why the plug gets
// 0 although two characters already exist.
TEST_F(KVizSceneObjectTest, RigObjectsAreMadeConnectedAndCounted) {
    KVizScene* scene = NewScene();
    EXPECT_EQ(scene->CreateCharacter("c0"), 0);
    EXPECT_EQ(scene->CreateCharacter("c1"), 1);
    EXPECT_EQ(scene->CreateControlSetPlug("plug"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("pose0"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("pose1"), 1);
    EXPECT_EQ(scene->GetCharacterCount(), 2);
    EXPECT_EQ(scene->GetControlSetPlugCount(), 1);
    EXPECT_STREQ(scene->GetObjectListItem(KVizScene::eCharacters, 1)->GetName(), "c1");
    scene->DestroyCharacterPose(5);  // no such pose
    // Removing index 0 shifts "pose1" down to it, so an index kept from before the call would now
    // name another pose or none.
    scene->DestroyCharacterPose(0);
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    EXPECT_STREQ(scene->GetObjectListItem(KVizScene::eCharacterPoses, 0)->GetName(), "pose1");
}

TEST_F(KVizSceneObjectTest, FillNodeArrayInListOrderOrDepthFirst) {
    KVizScene* scene = NewScene();
    // Root > A > (B, C); D under the root, added before B and C; A and C carry a skeleton.
    KVizNode* a = SceneNode(scene, "A");
    KVizNode* d = SceneNode(scene, "D");
    KVizNode* b = Node("B");
    KVizNode* c = Node("C");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(a->AddChild(c));
    // Attributes are set in the order D, C, A, which matches neither expected result, so the order
    // of setting them cannot pass for list order or depth-first order.
    for (KVizNode* node : {d, c, a}) node->SetNodeAttribute(Skeleton());
    KArrayTemplate<KVizNode*> nodes;
    scene->FillNodeArray(nodes, KVizNodeAttribute::eSkeleton, false);
    std::vector<KVizNode*> listed(nodes.GetArray(), nodes.GetArray() + nodes.GetCount());
    // The scene lists A, D, B, C as they were added; dropping B, which has no skeleton, leaves A,
    // D, C.
    EXPECT_EQ(listed, (std::vector<KVizNode*>{a, d, c}));
    // The same array is passed again with three entries in it, so the call has to replace them and
    // not append.
    scene->FillNodeArray(nodes, KVizNodeAttribute::eSkeleton, true);
    listed.assign(nodes.GetArray(), nodes.GetArray() + nodes.GetCount());
    // The walk goes below A before reaching its sibling D, so C now comes ahead of D.
    EXPECT_EQ(listed, (std::vector<KVizNode*>{a, c, d}));
    scene->FillNodeArray(nodes, KVizNodeAttribute::eCameraSwitcher, true);
    EXPECT_EQ(nodes.GetCount(), 0) << "the switcher node is no child of the root";
    scene->FillNodeArray(nodes, KVizNodeAttribute::eCameraSwitcher, false);
    ASSERT_EQ(nodes.GetCount(), 1);
    EXPECT_EQ(nodes[0], scene->GetCameraSwitcherNode());
}

// A partial match is not rolled back: the call returns false and sets an error, yet the scene
// keeps the new name and the nodes that have the take switch to it.
TEST_F(KVizSceneObjectTest, CurrentTakeNameReachesEveryContainer) {
    KVizScene* scene = NewScene();
    // This succeeds because the nodes of a new scene already have a take of this name.
    EXPECT_TRUE(scene->SetCurrentTakeName("Default"));
    KVizNode* node = SceneNode(scene, "animated");
    ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
    EXPECT_FALSE(scene->SetCurrentTakeName("Take 001"));
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Take 001");
    EXPECT_EQ(scene->GetLastErrorID(), KVizScene::eTakeError);
    EXPECT_STREQ(scene->GetLastErrorString(), "Not all nodes have a take node called Take 001");
    EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), "Take 001");
    // The root has no "Take 001", so it stays on the take chosen before.
    EXPECT_STREQ(scene->GetRootNode()->GetCurrentTakeNode()->GetName(), "Default");
}

TEST_F(KVizSceneObjectTest, TakeNamesAreListedOnceAndRecordsKeptPerName) {
    KVizScene* scene = NewScene();
    for (const char* name : {"a", "b", "c"}) {
        KVizNode* node = SceneNode(scene, name);
        node->CreateTakeNode("Take 001");
        // Only the last node gets a second added take, so a search that stops at the first node or
        // at a node's first takes would miss it.
        if (name[0] == 'c') node->CreateTakeNode("Take 002");
    }
    KArrayTemplate<KString*> names;
    // It must come from new, since the call deletes the strings it finds in the array.
    names.Add(new KString("stale"));  // deleted by the call
    scene->FillTakeNameArray(names);
    std::vector<std::string> listed;
    for (int i = 0; i < names.GetCount(); ++i) listed.push_back(names[i]->Buffer());
    // "Default" and "Take 001" are each held by several nodes but appear once, in the order they
    // are first met.
    EXPECT_EQ(listed, (std::vector<std::string>{"Default", "Take 001", "Take 002"}));
    // The strings filled in belong to the caller, so the test frees them.
    for (int i = 0; i < names.GetCount(); ++i) delete names[i];

    KVizTakeRecord record;
    record.mName = "Unknown";
    // A record is refused when no node holds a take of that name, and nothing is stored for it.
    EXPECT_FALSE(scene->SetTakeInfo(record));
    EXPECT_EQ(scene->GetTakeInfo(KString("Unknown")), nullptr);
    record.mName = "Take 001";
    record.mDescription = "first";
    ASSERT_TRUE(scene->SetTakeInfo(record));
    record.mDescription = "second";
    record.mLocalTimeSpan = {KTime(5), KTime(10)};
    // The second call for the same name updates the stored record: the description changes from
    // "first" to "second" and the time span is taken over.
    ASSERT_TRUE(scene->SetTakeInfo(record));
    KVizTakeRecord* kept = scene->GetTakeInfo(KString("Take 001"));
    ASSERT_NE(kept, nullptr);
    // The scene keeps its own copy, so the local record can be reused for another name below.
    EXPECT_NE(kept, &record);
    EXPECT_STREQ(kept->mDescription.Buffer(), "second");
    EXPECT_EQ(kept->mLocalTimeSpan.mStop, KTime(10));
    // A take only the last node holds, behind two takes of its own, is known as well.
    record.mName = "Take 002";
    ASSERT_TRUE(scene->SetTakeInfo(record));
    EXPECT_NE(scene->GetTakeInfo(KString("Take 002")), nullptr);
}

TEST_F(KVizSceneObjectTest, SceneInformationIsOwnedAndReplaced) {
    KVizScene* scene = NewScene();
    const int objects = mManager->GetObjectCount();
    KVizSceneInfo* first = KVizSceneInfo::Create(mManager.get(), "first");
    scene->SetSceneInfo(first);
    // Replacing destroys the former object, so passing the current one again must not count as a
    // replacement, or the scene would point to a destroyed object.
    scene->SetSceneInfo(first);  // the same object stays
    EXPECT_EQ(scene->GetSceneInfo(), first);
    KVizSceneInfo* second = KVizSceneInfo::Create(mManager.get(), "second");
    scene->SetSceneInfo(second);
    EXPECT_EQ(scene->GetSceneInfo(), second);
    EXPECT_EQ(mManager->GetObjectCount(), objects + 1) << "the first information was destroyed";
    second->Destroy();
    EXPECT_EQ(scene->GetSceneInfo(), nullptr) << "no dangling pointer to a destroyed object";
}

TEST_F(KVizSceneObjectTest, ClearLeavesWhatANewSceneHas) {
    const int empty = mManager->GetObjectCount();
    KVizScene* fresh = NewScene("fresh");
    // The cost of a scene is measured and not written as a number, so the test still holds when a
    // scene gains or loses internal objects.
    const int perScene = mManager->GetObjectCount() - empty;
    fresh->Destroy();
    // A leftover from the trial scene would shift the totals compared after Clear, so the test
    // stops here if there is one.
    ASSERT_EQ(mManager->GetObjectCount(), empty);

    KVizScene* scene = NewScene();
    KVizNode* a = SceneNode(scene, "a");
    a->AddChild(Node("child"));
    a->SetNodeAttribute(KVizMesh::Create(mManager.get(), "mesh"));
    scene->ConnectSrcObject(KVizSurfacePhong::Create(mManager.get(), "phong"));
    // Takes go on the root and the switcher node too, because a cleared scene still has these
    // members and must not keep what was added to them.
    scene->GetRootNode()->CreateTakeNode("Take 001");
    scene->GetCameraSwitcherNode()->CreateTakeNode("Take 001");
    scene->GetCameraSwitcherNode()->SetName("renamed", false);
    scene->GetCameraSwitcherNode()->GetCameraSwitcher()->SetDefaultCameraIndex(4);
    scene->SetCurrentTakeName("Take 001");
    KVizTakeRecord record;
    record.mName = "Take 001";
    ASSERT_TRUE(scene->SetTakeInfo(record));
    scene->SetSceneInfo(KVizSceneInfo::Create(mManager.get(), "info"));
    scene->GetGlobalLightSettings().SetFogEnable(true);
    scene->GetGlobalTimeSettings().SetTimeMode(11);
    ASSERT_TRUE(scene->GetGlobalCameraSettings().SetDefaultCamera("Producer Top"));

    scene->Clear();
    // The mesh, the material, the child nodes, the added takes and the scene information must all
    // be gone for this total to match.
    EXPECT_EQ(mManager->GetObjectCount(), empty + perScene);
    EXPECT_EQ(NodeNames(scene), (std::vector<std::string>{"RootNode", "Camera Switcher"}));
    EXPECT_EQ(scene->GetSrcObjectCount(), 4) << "root, switcher node and switcher, settings";
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    // The root had two takes, "Default" and "Take 001"; one is left.
    EXPECT_EQ(scene->GetRootNode()->GetTakeNodeCount(), 1);
    KVizNode* switcherNode = scene->GetCameraSwitcherNode();
    EXPECT_EQ(switcherNode->GetTakeNodeCount(), 1);
    EXPECT_STREQ(switcherNode->GetName(), "Camera Switcher");
    EXPECT_FALSE(switcherNode->GetVisibility());
    // The index was set to 4 above, so 0 shows that the switcher's own settings are restored as
    // well as its node.
    EXPECT_EQ(switcherNode->GetCameraSwitcher()->GetDefaultCameraIndex(), 0);
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    EXPECT_EQ(scene->GetTakeInfo(KString("Take 001")), nullptr);
    EXPECT_FALSE(scene->GetGlobalLightSettings().GetFogEnable());
    EXPECT_EQ(scene->GetGlobalTimeSettings().GetTimeMode(), 6);
    EXPECT_STREQ(scene->GetGlobalCameraSettings().GetDefaultCamera(), "Producer Perspective");
}

TEST_F(KVizSceneObjectTest, MembersDestroyedFirstLeaveNoDanglingPointers) {
    KVizScene* scene = NewScene();
    KVizSceneCameraSettings& cameras = scene->GetGlobalCameraSettings();
    // The left side loses its node and the top side only its camera, which covers both ways a
    // camera pointer can go stale.
    cameras.GetProducerLeftNode()->Destroy();
    cameras.GetProducerTopCamera()->Destroy();
    scene->GetRootNode()->Destroy();
    EXPECT_EQ(cameras.GetProducerLeftNode(), nullptr);
    EXPECT_EQ(cameras.GetProducerLeftCamera(), nullptr) << "the node took its camera along";
    EXPECT_EQ(cameras.GetProducerTopCamera(), nullptr);
    EXPECT_EQ(scene->GetRootNode(), nullptr);
    // Only the switcher node remains in the list.
    EXPECT_EQ(scene->GetNodeCount(), 1);
    // Restoring and clearing must cope with the missing members; the count below shows that Clear
    // does not make a new root.
    cameras.RestoreDefaultSettings();
    scene->Clear();
    EXPECT_EQ(scene->GetNodeCount(), 1);
    scene->Destroy();
    EXPECT_EQ(mManager->GetObjectCount(), 0);
}

TEST_F(KVizSceneObjectTest, DestroyingTheSceneTakesEverythingAlong) {
    // Both passes use the same manager, and either value of the first argument must bring the
    // object count to zero.
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        KVizScene* scene = NewScene();
        KVizNode* a = SceneNode(scene, "a");
        a->AddChild(Node("child"));
        scene->SetSceneInfo(KVizSceneInfo::Create(mManager.get(), "info"));
        scene->Destroy(recursive, false);
        EXPECT_EQ(mManager->GetObjectCount(), 0);
    }
}

TEST_F(KVizSceneObjectTest, DeepChainsAreWalkedWithoutRecursion) {
    // A chain far deeper than a recursive walk could go on the small stack given to the walks.
    KVizScene* scene = NewScene();
    // The helper's stack is 256 KiB, so 10000 levels leave about 26 bytes for each, too little for
    // a call frame per level.
    constexpr int kDepth = 10000;
    KVizNode* parent = scene->GetRootNode();
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = Node("link");
        ASSERT_TRUE(parent->AddChild(node));
        // Only the deepest node has a skeleton, so finding it proves that the walk went all the
        // way down.
        if (i == kDepth - 1) node->SetNodeAttribute(Skeleton());
        parent = node;
    }
    KArrayTemplate<KVizNode*> nodes;
    // Capturing locals by reference works because the helper joins its thread before it returns.
    RunOnSmallStack([&] { scene->FillNodeArray(nodes, KVizNodeAttribute::eSkeleton, true); });
    ASSERT_EQ(nodes.GetCount(), 1);
    EXPECT_EQ(nodes[0], parent);
    // Clear has to take down the same 10000 levels, though here it runs on the ordinary stack of
    // the test.
    scene->Clear();
    EXPECT_EQ(scene->GetNodeCount(), 2);
}

}  // namespace
