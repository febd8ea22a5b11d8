// Scene membership and ownership with the real scene classes: objects join the scene of their
// destination, stay in their first scene, and go with a scene that is destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/plug/kevent_list.h"
#include "core/plug/kobject.h"
#include "core/plug/kplug.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_phong.h"

namespace {

// The classes are registered by the library's load (the environment of this test program).
class KVizSceneMembership : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManager>();
        ASSERT_TRUE(KVizScene::ClassId.IsValid());
    }

    void TearDown() override {
        while (mManager->GetObjectCount() > 0) mManager->GetObject(KClassId(), 0)->Destroy();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    KVizScene* Scene(const char* name) { return Made(KVizScene::Create(mManager.get(), name)); }
    KVizNode* Node(const char* name) { return Made(KVizNode::Create(mManager.get(), name)); }
    KVizNodeAttribute* Attribute(const char* name) {
        return Made(KVizNodeAttribute::Create(mManager.get(), name));
    }
    // An object of no scene class: owned by no rule but the scene's.
    KVizObject* Plain(const char* name) {
        return Made(mManager->CreateObject(KVizObject::ClassId, name));
    }

    template <class T>
    T* Made(T* object) {
        EXPECT_NE(object, nullptr);
        return object;
    }

    std::unique_ptr<KVizSdkManager> mManager;
};

TEST_F(KVizSceneMembership, ConversionsFollowTheClass) {
    KVizScene* scene = Scene("scene");
    KVizNode* node = Node("node");
    ASSERT_TRUE(scene && node);
    EXPECT_EQ(KVizSceneAsObject(scene), static_cast<KVizObject*>(scene));
    EXPECT_EQ(KVizObjectAsScene(KVizSceneAsObject(scene)), scene);
    EXPECT_EQ(KVizObjectAsScene(node), nullptr);  // not a scene: no conversion
    EXPECT_EQ(KVizObjectAsScene(nullptr), nullptr);
    EXPECT_EQ(KVizContainerAsObject(node), static_cast<KVizObject*>(node));
}

TEST_F(KVizSceneMembership, ObjectsJoinTheSceneOfTheirDestination) {
    KVizScene* scene = Scene("scene");
    KVizNode* node = Node("node");
    KVizNodeAttribute* attr = Attribute("attr");
    ASSERT_TRUE(scene && node && attr);
    const int members = scene->GetSrcObjectCount();
    ASSERT_TRUE(node->ConnectSrcObject(attr));
    EXPECT_EQ(node->GetScene(), nullptr);
    node->SetScene(scene);
    EXPECT_EQ(node->GetScene(), scene);
    EXPECT_EQ(attr->GetScene(), scene);  // passed on to the sources
    EXPECT_EQ(scene->GetSrcObjectCount(), members + 2);
    // Later sources of a member join through the connection.
    KVizObject* late = Plain("late");
    ASSERT_TRUE(attr->ConnectSrcObject(late));
    EXPECT_EQ(late->GetScene(), scene);
    EXPECT_EQ(scene->GetSrcObjectCount(), members + 3);
    // Setting the same scene again connects nothing twice.
    node->SetScene(scene);
    EXPECT_EQ(scene->GetSrcObjectCount(), members + 3);
    // Leaving: only the object itself leaves.
    node->SetScene(nullptr);
    EXPECT_EQ(node->GetScene(), nullptr);
    EXPECT_EQ(attr->GetScene(), scene);
    node->SetScene(nullptr);  // no scene: nothing happens
    EXPECT_EQ(KVizObject::GetScene(nullptr), nullptr);
}

TEST_F(KVizSceneMembership, AnObjectStaysInItsFirstScene) {
    KVizScene* first = Scene("first");
    KVizScene* second = Scene("second");
    KVizObject* object = Plain("object");
    ASSERT_TRUE(first && second && object);
    const int members = second->GetSrcObjectCount();
    ASSERT_TRUE(first->ConnectSrcObject(object));
    EXPECT_EQ(object->GetScene(), first);
    ASSERT_TRUE(second->ConnectSrcObject(object));  // connected, but still a member of the first
    EXPECT_EQ(object->GetScene(), first);
    object->SetScene(second);
    EXPECT_EQ(object->GetScene(), first);
    EXPECT_EQ(second->GetSrcObjectCount(), members + 1);
}

TEST_F(KVizSceneMembership, ASceneOwnsEverySource) {
    KVizScene* scene = Scene("owner");
    KVizObject* source = Plain("source");
    ASSERT_TRUE(scene && source);
    EXPECT_TRUE(KVizSdkManager::IsOwnedSource(scene, source, false));
    ASSERT_TRUE(scene->ConnectSrcObject(source));
    scene->Destroy(false, false);
    EXPECT_EQ(mManager->FindObjectByName(KClassId(), "source"), nullptr);
    EXPECT_EQ(mManager->FindObjectByName(KClassId(), "owner"), nullptr);
}

TEST_F(KVizSceneMembership, DestroyingATreeOfOwnedSources) {
    // scene <- node <- (attribute, child node <- attribute); everything goes with the scene,
    // its own fixed members included.
    const int before = mManager->GetObjectCount();
    KVizScene* scene = Scene("scene");
    const int withScene = mManager->GetObjectCount();
    KVizNode* node = Node("node");
    KVizNode* child = Node("child");
    KVizObject* keep = Plain("keep");
    ASSERT_TRUE(scene && node && child && keep);
    ASSERT_TRUE(node->ConnectSrcObject(Attribute("attr1")));
    ASSERT_TRUE(child->ConnectSrcObject(Attribute("attr2")));
    ASSERT_TRUE(node->ConnectSrcObject(child));
    ASSERT_TRUE(node->ConnectSrcObject(keep));
    ASSERT_TRUE(scene->ConnectSrcObject(node));
    // The node joined the scene, and so did everything under it.
    EXPECT_EQ(keep->GetScene(), scene);
    node->Destroy(false, false);
    // the scene with its members, child (not recursive), its attr, keep
    EXPECT_EQ(mManager->GetObjectCount(), withScene + 3);
    scene->Destroy();  // a scene owns every source
    EXPECT_EQ(mManager->GetObjectCount(), before);
}

TEST_F(KVizSceneMembership, ScenesThatAreSourcesOfEachOtherGoOnceEach) {
    // Each scene owns the other: whichever goes first takes the other along, which leaves the
    // first to the destruction under way; the manager's own teardown does the same.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        const int start = mManager->GetObjectCount();
        KVizScene* first = Scene("first");
        KVizScene* second = Scene("second");
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(first->ConnectSrcObject(second));
        ASSERT_TRUE(second->ConnectSrcObject(first));
        if (way == 2) {
            mManager.reset();
            mManager = std::make_unique<KVizSdkManager>();
            continue;
        }
        first->Destroy(way == 1, false);
        EXPECT_EQ(mManager->GetObjectCount(), start);
    }
}

TEST_F(KVizSceneMembership, MembersJoinInDepthFirstOrderWithWhatTheirLayersHold) {
    // node <- (mesh, child <- grandchild), then the mesh's material, then the node's second
    // child: each joins before the sources after it, a material before the mesh that holds it.
    KVizScene* scene = Scene("scene");
    KVizNode* node = Node("node");
    KVizNode* child = Node("child");
    KVizNode* grandchild = Node("grandchild");
    KVizNode* second = Node("second");
    KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
    KVizSurfacePhong* material = KVizSurfacePhong::Create(mManager.get(), "material");
    ASSERT_TRUE(scene && node && child && grandchild && second && mesh && material);
    ASSERT_EQ(mesh->AddMaterial(material, 0), 0);
    ASSERT_TRUE(node->ConnectSrcObject(mesh));
    ASSERT_TRUE(node->ConnectSrcObject(child));
    ASSERT_TRUE(child->ConnectSrcObject(grandchild));
    ASSERT_TRUE(node->ConnectSrcObject(second));
    const int members = scene->GetSrcObjectCount();
    ASSERT_TRUE(scene->GetRootNode()->ConnectSrcObject(node));
    const std::vector<KVizObject*> joined = {node, material, mesh, child, grandchild, second};
    ASSERT_EQ(scene->GetSrcObjectCount(), members + static_cast<int>(joined.size()));
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(scene->GetSrcObject(KClassId(), members + static_cast<int>(i)), joined[i]) << i;
    }
}

TEST_F(KVizSceneMembership, ASharedSourceJoinsOnceOrStaysWhereItIs) {
    // A mesh shared by a few nodes, or by more than a short connection list holds, each node
    // put under the scene's root in turn; before that the mesh was in no scene, in another
    // scene, or had left this one. It joins with the first node that needs it and only then.
    enum Before { kNoScene, kOtherScene, kLeftThisScene };
    const struct {
        int sharers;
        Before before;
        bool joinsThisScene;
    } kCases[] = {{3, kNoScene, true},       {12, kNoScene, true},
                  {3, kOtherScene, false},   {12, kOtherScene, false},
                  {3, kLeftThisScene, true}, {12, kLeftThisScene, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.sharers << " sharers, case " << c.before);
        KVizScene* scene = Scene("scene");
        KVizScene* other = Scene("other");
        KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
        ASSERT_TRUE(scene && other && mesh);
        if (c.before == kOtherScene) {
            ASSERT_TRUE(other->ConnectSrcObject(mesh));
        }
        if (c.before == kLeftThisScene) {
            mesh->SetScene(scene);
            ASSERT_EQ(mesh->GetScene(), scene);
            mesh->SetScene(nullptr);
            ASSERT_EQ(mesh->GetScene(), nullptr);
        }
        std::vector<KVizNode*> nodes;
        for (int i = 0; i < c.sharers; ++i) {
            nodes.push_back(Node("node"));
            ASSERT_TRUE(nodes.back() && nodes.back()->ConnectSrcObject(mesh));
        }
        const int members = scene->GetSrcObjectCount();
        for (KVizNode* node : nodes) {
            ASSERT_TRUE(scene->GetRootNode()->AddChild(node));
            EXPECT_EQ(node->GetScene(), scene);
        }
        EXPECT_EQ(mesh->GetScene(), c.joinsThisScene ? scene : other);
        EXPECT_EQ(scene->IsConnectedSrcObject(mesh), c.joinsThisScene);
        // Each node once, the mesh once, right after the first node.
        const int joined = c.sharers + (c.joinsThisScene ? 1 : 0);
        ASSERT_EQ(scene->GetSrcObjectCount(), members + joined);
        EXPECT_EQ(scene->GetSrcObject(KClassId(), members), nodes[0]);
        if (c.joinsThisScene) {
            EXPECT_EQ(scene->GetSrcObject(KClassId(), members + 1), mesh);
        }
        scene->Destroy(true, false);
        other->Destroy(true, false);
    }
}

// An object whose class does something of its own when given a scene, before joining it as
// every object does: the join must go by what the object is by then, not by what the walk saw
// of it before the call.
class SceneMover : public KVizObject {
public:
    static inline KClassId ClassId;
    enum Move { kJoinsAnotherScene, kMakesADestinationAScene, kLooksAtItsNode };

    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new SceneMover(manager, name);
        object->CreateInternalObject();
        return object;
    }
    KClassId GetClassId() const override { return ClassId; }
    void SetScene(KVizScene* scene) override {
        if (scene && !mMoved) {
            mMoved = true;
            if (mMove == kJoinsAnotherScene) mOther->ConnectSrcObject(this);
            if (mMove == kMakesADestinationAScene)
                mDestination->SetRuntimeClassId(KVizScene::ClassId);
            if (mMove == kLooksAtItsNode) mNodeScene = mNode->GetScene();
        }
        KVizObject::SetScene(scene);
    }

    Move mMove = kLooksAtItsNode;
    KVizScene* mOther = nullptr;
    KVizObject* mDestination = nullptr;
    KVizNode* mNode = nullptr;
    KVizScene* mNodeScene = nullptr;
    bool mMoved = false;

private:
    SceneMover(KVizSdkManagerBase* manager, const char* name) : KVizObject(manager, name) {}
};

TEST_F(KVizSceneMembership, ASourceJoinsByWhatItIsWhenItsClassHasMoved) {
    if (!SceneMover::ClassId.IsValid()) {
        SceneMover::ClassId =
            mManager->RegisterClass("SceneMover", KVizObject::ClassId, &SceneMover::Allocate);
    }
    ASSERT_TRUE(SceneMover::ClassId.IsValid());
    enum Where { kNoScene, kTarget, kOther };
    const struct {
        SceneMover::Move move;
        Where sceneAfter;
    } kCases[] = {{SceneMover::kJoinsAnotherScene, kOther},
                  {SceneMover::kMakesADestinationAScene, kNoScene},
                  {SceneMover::kLooksAtItsNode, kTarget}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "move " << c.move);
        KVizScene* target = Scene("target");
        KVizScene* other = Scene("other");
        KVizNode* node = Node("node");
        KVizObject* destination = Plain("destination");
        auto* mover =
            static_cast<SceneMover*>(Made(mManager->CreateObject(SceneMover::ClassId, "mover")));
        ASSERT_TRUE(target && other && node && destination && mover);
        ASSERT_TRUE(node->ConnectSrcObject(mover));
        ASSERT_TRUE(destination->ConnectSrcObject(mover));
        mover->mMove = c.move;
        mover->mOther = other;
        mover->mDestination = destination;
        mover->mNode = node;
        // The node joins, then the walk gives its source the same scene.
        node->SetScene(target);
        EXPECT_TRUE(mover->mMoved);
        destination->SetRuntimeClassId(KVizObject::ClassId);
        EXPECT_EQ(node->GetScene(), target);
        EXPECT_EQ(target->IsConnectedSrcObject(mover), c.sceneAfter == kTarget);
        const KVizScene* const scenes[] = {nullptr, target, other};
        EXPECT_EQ(mover->GetScene(), scenes[c.sceneAfter]);
        if (c.move == SceneMover::kLooksAtItsNode) {
            EXPECT_EQ(mover->mNodeScene, target);
        }
        target->Destroy(true, false);
        other->Destroy(true, false);
    }
}

TEST_F(KVizSceneMembership, ADeepChainJoinsTheSceneOfItsNewParent) {
    // Built outside the scene, then put under its root node at once: every level joins, each
    // once and in order, without a call nested per level. Plain objects keep the chain cheap to
    // build; a node's sources join the same way.
    constexpr int kDepth = 100000;
    const int start = mManager->GetObjectCount();
    KVizScene* scene = Scene("scene");
    ASSERT_TRUE(scene);
    KVizNode* top = Node("top");
    KVizObject* last = top;
    for (int i = 1; i < kDepth; ++i) {
        KVizObject* link = Plain("link");
        ASSERT_TRUE(last->ConnectSrcObject(link));
        last = link;
    }
    const int members = scene->GetSrcObjectCount();
    ASSERT_TRUE(scene->GetRootNode()->ConnectSrcObject(top));
    EXPECT_EQ(scene->GetSrcObjectCount(), members + kDepth);
    EXPECT_EQ(scene->GetSrcObject(KClassId(), members), top);
    EXPECT_EQ(scene->GetSrcObject(KClassId(), members + kDepth - 1), last);
    EXPECT_EQ(last->GetScene(), scene);
    scene->Destroy(true, false);
    EXPECT_EQ(mManager->GetObjectCount(), start);
}

// A scene or manager going need not tell its objects of their connections among themselves
// going, but whoever listens still hears everything, in order: an object outside the scene, an
// object of the scene with a listener or an event list of its own, and the scene itself.
struct TeardownHearing {
    std::vector<int> codes;  // connection events 6 to 9 the plug itself received
    std::vector<int> kinds;  // what its event list was told
};

void HearRemovals(void* user, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, void*) {
    if (code >= kPlugBeforeRemoveSrc && code <= kPlugAfterRemoveDst)
        static_cast<TeardownHearing*>(user)->codes.push_back(code);
}

void PostRemovals(void* user, IKObject*, KEvent* event, KEventCallbackRecord*) {
    static_cast<TeardownHearing*>(user)->kinds.push_back(
        static_cast<KObjectConnectionEventRecord*>(event)->mKind);
}

TEST_F(KVizSceneMembership, ATeardownStillTellsWhoeverListens) {
    enum Hearer { kOutside, kMember, kTheScene };
    const int src6 = kPlugBeforeRemoveSrc, src8 = kPlugAfterRemoveSrc;
    const int dst7 = kPlugBeforeRemoveDst, dst9 = kPlugAfterRemoveDst;
    const int aboutTo = kObjectAboutToDisconnect, gone = kObjectDisconnected;
    struct Case {
        const char* name;
        Hearer hearer;
        bool wholeManager;  // the manager goes instead of the scene alone
        std::vector<int> codes;
        std::vector<int> kinds;
    };
    // member: a source of the manager's list, its parent, the scene and the outside object; it
    // leaves the list, then the others from its last destination back.
    const std::vector<int> memberCodes = {dst7, dst9, dst7, dst9, dst7, dst9, dst7, dst9};
    const Case cases[] = {
        {"outside object, scene goes", kOutside, false, {src6, src8}, {aboutTo, gone}},
        {"outside object, manager goes", kOutside, true, {src6, src8, dst7, dst9}, {aboutTo, gone}},
        {"member, scene goes", kMember, false, memberCodes, {}},
        {"member, manager goes", kMember, true, memberCodes, {}},
        {"the scene, scene goes", kTheScene, false, {}, {}},
        {"the scene, manager goes", kTheScene, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVizScene* scene = Scene("scene");
        KVizNode* parent = Node("parent");
        KVizNode* member = Node("member");
        KVizObject* outside = Plain("outside");
        ASSERT_TRUE(scene && parent && member && outside);
        ASSERT_TRUE(scene->GetRootNode()->ConnectSrcObject(parent));
        ASSERT_TRUE(parent->ConnectSrcObject(member));
        ASSERT_TRUE(outside->ConnectSrcObject(member));
        ASSERT_EQ(outside->GetScene(), nullptr);
        KVizObject* hearer = c.hearer == kOutside  ? outside
                             : c.hearer == kMember ? static_cast<KVizObject*>(member)
                                                   : scene;
        auto* mirror = static_cast<KObject*>(hearer->GetInternalPlug());
        const int sceneSources = scene->GetInternalPlug()->GetSrcCount();
        TeardownHearing heard;
        mirror->AddListener(&heard, nullptr, nullptr, &HearRemovals);
        mirror->GetEventList(true)->Add(&heard, &PostRemovals);
        if (c.wholeManager) {
            mManager.reset();
            mManager = std::make_unique<KVizSdkManager>();
        } else {
            scene->Destroy(true, false);
        }
        if (c.hearer == kTheScene) {
            // Every source leaves it, each announced before and after.
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), src6), sceneSources);
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), src8), sceneSources);
            EXPECT_EQ(std::count(heard.kinds.begin(), heard.kinds.end(), gone), sceneSources);
            continue;
        }
        EXPECT_EQ(heard.codes, c.codes);
        EXPECT_EQ(heard.kinds, c.kinds);
        if (c.hearer == kOutside && !c.wholeManager) {
            EXPECT_EQ(mManager->FindObjectByName(KClassId(), "outside"), outside);
            EXPECT_EQ(outside->GetSrcObjectCount(), 0);
            outside->Destroy();
        }
    }
}

// A scene going takes apart its members' links to objects it does not hold, one end at a time:
// the object outside stays listed, keeps its links to objects of other scenes, loses those to
// the members (on itself and on its properties), and hears each of those leave, in order.
TEST_F(KVizSceneMembership, ATeardownLeavesTheLinksOfSurvivorsAsTheyWere) {
    const int src6 = kPlugBeforeRemoveSrc, src8 = kPlugAfterRemoveSrc;
    struct Case {
        const char* name;
        bool memberFeedsObject;    // the member is a source of the outside object
        bool memberFeedsProperty;  // ... and of a property of it
        bool strangerFeedsObject;  // a node of another scene is a source of the outside object
        std::vector<int> codes;    // what the outside object's mirror hears
    };
    const Case cases[] = {
        {"no link", false, false, false, {}},
        {"the object", true, false, false, {src6, src8}},
        {"a property", false, true, false, {}},
        {"the object and a property", true, true, false, {src6, src8}},
        {"the object, beside another scene's node", true, false, true, {src6, src8}},
        {"a property, beside another scene's node", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVizScene* scene = Scene("scene");
        KVizScene* otherScene = Scene("other scene");
        KVizNode* member = Node("member");
        KVizNode* stranger = Node("stranger");
        KVizObject* outside = Plain("outside");
        ASSERT_TRUE(scene && otherScene && member && stranger && outside);
        ASSERT_TRUE(scene->GetRootNode()->ConnectSrcObject(member));
        ASSERT_TRUE(otherScene->GetRootNode()->ConnectSrcObject(stranger));
        KVizProperty link = KVizProperty::Create(outside, "link", DTNumber, "");
        ASSERT_TRUE(link.IsValid());
        if (c.memberFeedsObject) {
            ASSERT_TRUE(outside->ConnectSrcObject(member));
        }
        if (c.memberFeedsProperty) {
            ASSERT_TRUE(link.ConnectSrcObject(member));
        }
        if (c.strangerFeedsObject) {
            ASSERT_TRUE(outside->ConnectSrcObject(stranger));
        }
        ASSERT_EQ(outside->GetScene(), nullptr);
        const int strangerDestinations = stranger->GetDstObjectCount();

        auto* mirror = static_cast<KObject*>(outside->GetInternalPlug());
        TeardownHearing heard;
        mirror->AddListener(&heard, nullptr, nullptr, &HearRemovals);
        scene->Destroy(true, false);
        mirror->RemoveListener(&heard);

        EXPECT_EQ(heard.codes, c.codes);
        EXPECT_EQ(mManager->FindObjectByName(KClassId(), "outside"), outside);
        EXPECT_EQ(outside->GetSrcObjectCount(), c.strangerFeedsObject ? 1 : 0);
        if (c.strangerFeedsObject) {
            EXPECT_EQ(outside->GetSrcObject(KClassId(), 0), stranger);
        }
        EXPECT_EQ(link.GetSrcObjectCount(), 0);
        EXPECT_EQ(KVizProperty::Create(outside, "link", DTNumber, "").GetSrcObjectCount(), 0);
        EXPECT_EQ(stranger->GetScene(), otherScene);
        EXPECT_EQ(stranger->GetDstObjectCount(), strangerDestinations);
        EXPECT_EQ(otherScene->GetRootNode()->GetChildCount(), 1);
        outside->Destroy();
        otherScene->Destroy(true, false);
    }
}

// A scene taking another's content (as a read that replaces a scene does) leaves the other one
// empty, however its list was looked at before: read in place, through views of its classes made
// earlier, or through a view someone listens to, which still hears every object leave.
void HearLeaving(void* user, const KPlugEventChain*, int code, KPlug*, int, KPlug*, int, void*) {
    if (code == kPlugBeforeRemoveSrc || code == kPlugAfterRemoveSrc)
        static_cast<TeardownHearing*>(user)->codes.push_back(code);
}

TEST_F(KVizSceneMembership, TakingAnotherScenesContentEmptiesItForEveryLook) {
    enum Look { kInPlace, kViewsMade, kViewHeard, kListHeard };
    const Look looks[] = {kInPlace, kViewsMade, kViewHeard, kListHeard};
    // More nodes than a list read in place holds: their class is asked for through a view.
    constexpr int kNodes = 12;
    for (const Look look : looks) {
        SCOPED_TRACE(static_cast<int>(look));
        KVizScene* target = Scene("target");
        KVizScene* source = Scene("source");
        ASSERT_TRUE(target && source);
        std::vector<KVizNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(Node("node"));
            ASSERT_TRUE(nodes.back() && source->GetRootNode()->ConnectSrcObject(nodes.back()));
        }
        KPlug* list = source->GetInternalPlug();
        std::vector<KVizObject*> before;
        for (int i = 0; i < source->GetSrcObjectCount(); ++i) {
            before.push_back(source->GetSrcObject(KClassId(), i));
        }
        const int sourceNodes = source->GetSrcObjectCount(KVizNode::ClassId);
        ASSERT_GT(sourceNodes, kNodes);  // and the scene's own
        KPlug* view = list->GetSubPlug(KVizNode::ClassId.GetFilter());
        ASSERT_NE(view, nullptr);
        TeardownHearing heard;
        KPlug* hearer = look == kViewHeard ? view : look == kListHeard ? list : nullptr;
        if (hearer) hearer->AddListener(&heard, nullptr, nullptr, &HearLeaving);
        if (look == kInPlace) list->ReleaseSubPlugs();

        ASSERT_TRUE(target->TakeContentOf(*source));
        EXPECT_EQ(source->GetSrcObjectCount(), 0);
        EXPECT_EQ(source->GetSrcObjectCount(KVizNode::ClassId), 0);
        EXPECT_EQ(target->GetSrcObjectCount(KVizNode::ClassId), sourceNodes);
        std::vector<KVizObject*> after;
        for (int i = 0; i < target->GetSrcObjectCount(); ++i) {
            after.push_back(target->GetSrcObject(KClassId(), i));
        }
        EXPECT_EQ(after, before);
        for (KVizNode* node : nodes) EXPECT_EQ(node->GetScene(), target);
        if (hearer) {
            // Each object that leaves, the nodes among them on the view as well.
            const int told = look == kViewHeard ? sourceNodes : static_cast<int>(before.size());
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kPlugBeforeRemoveSrc), told);
            EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kPlugAfterRemoveSrc), told);
            hearer->RemoveListener(&heard);
        }
        target->Destroy(true, false);
        source->Destroy(true, false);
    }
}

}  // namespace
