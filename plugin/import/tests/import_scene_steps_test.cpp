// The steps that prepare the imported scene before host objects exist: name spaces, master scale,
// pivots and skeleton normalisation, on nodes of the run's own manager; and host chains.
#include "import_fixture.h"
#include "plugin/converters/kinematics_converter.h"
#include "plugin/converters/plugin_node.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"

using namespace Halvex;

namespace import_scene_steps_test {

// Builds small scenes in memory, runs single preparation steps of the import converter on them and
// checks the names, parents, attributes and transforms of the same nodes afterwards. SetUp loads a
// fresh host and takes the manager and an empty scene's root from a new converter; the tests hang
// nodes there with Add before they call a step. Order matters: options go to the host before the
// step that depends on them, and skeletons are normalised before chains are built or created in
// the host. The last fixture instead writes its scene to a file and checks the host objects that
// importing it gives.
class SceneSteps : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs with manager_ or root_
    // still null.
    void SetUp() override {
        ASSERT_TRUE(LoadFreshHost());
        converter_ = std::make_unique<ImportConverter>(true);
        manager_ = &converter_->Manager();
        root_ = manager_->CreateKVizScene()->GetRootNode();
    }

    // A null parent means the scene's root node. Children are appended, so sibling order is the
    // order of the calls, which the tests on sibling walks rely on.
    PluginNode* Add(const char* name, KVizNode* parent, KVizNodeAttribute* attribute = nullptr,
                    KVizVec4 translation = KVizVec4(0, 0, 0)) {
        PluginNode* node = manager_->CreateNode(name);
        if (attribute) node->SetNodeAttribute(attribute);
        node->SetLclTranslation(translation);
        (parent ? parent : root_)->AddChild(node);
        return node;
    }
    KVizNodeAttribute* Skeleton(KVizSkeleton::ESkeletonType type) {
        KVizSkeleton* skeleton = manager_->CreateKVizSkeleton();
        skeleton->SetSkeletonType(type);
        return skeleton;
    }
    // Answers -1 for a node without a skeleton attribute, so a removed skeleton can be compared
    // like a type.
    static int TypeOf(const KVizNode* node) {
        const KVizSkeleton* skeleton = node->GetSkeleton();
        return skeleton ? skeleton->GetSkeletonType() : -1;
    }
    // Starts one walk at each child of the root node. The child count is read anew on each pass
    // because a step may change the list.
    void Normalize() {
        for (int i = 0; i < root_->GetChildCount(); ++i) converter_->NormalizeSkeleton(root_->GetChild(i), false);
    }

    // manager_ and root_ are plain pointers reached through converter_; the fixture never deletes
    // them.
    std::unique_ptr<ImportConverter> converter_;
    DuzuviRdkManager* manager_ = nullptr;
    KVizNode* root_ = nullptr;
};

TEST_F(SceneSteps, NameSpaceReplacement) {
    // A rule replaces whole parts between colons, wherever they stand: "char:char" becomes
    // "hero:hero", while "charlie" is left alone. An empty old name puts the new one straight
    // before names that have no colon, so "arm" gives "prearm" and "rig:arm" stays.
    const struct {
        const char* rule_old;
        const char* rule_new;
        const char* name;
        const char* expected;
    } cases[] = {{"char", "hero", "char:arm", "hero:arm"},   {"char", "hero", "char:char", "hero:hero"},
                 {"char", "hero", "other:arm", "other:arm"}, {"char", "hero", "charlie:arm", "charlie:arm"},
                 {"", "pre", "arm", "prearm"},               {"", "pre", "rig:arm", "rig:arm"},
                 {"none", "x", "rig:arm", "rig:arm"}};
    for (const auto& c : cases) {
        PluginNode* node = Add(c.name, nullptr);
        PluginNode* child = Add(c.name, node);
        converter_->ReplaceNamespace(root_, c.rule_old, c.rule_new);
        EXPECT_STREQ(node->GetName(), c.expected) << c.name;
        EXPECT_STREQ(node->GetInitialName(), c.expected) << c.name;
        EXPECT_STREQ(child->GetName(), c.expected) << "the subtree is renamed too";
        // Empties the root again, so the next rule meets only its own pair of nodes.
        root_->RemoveChild(node);
    }
}

TEST_F(SceneSteps, NameSpaceNodesGroupWhatCarriedANameSpace) {
    PluginNode* body = Add("rig:body", nullptr, KVizMesh::Create(manager_, ""));
    body->SetNameSpace("rig");
    body->SetNameSpaceFlag(true);
    PluginNode* legs = Add("rig:legs", nullptr, KVizMesh::Create(manager_, ""));
    legs->SetNameSpace("rig");
    legs->SetNameSpaceFlag(true);
    // Of a dotted name space only the last part names the group: "a.b" gives a group called "b".
    PluginNode* nested = Add("a.b:deep", nullptr, KVizMesh::Create(manager_, ""));
    nested->SetNameSpace("a.b");
    nested->SetNameSpaceFlag(true);
    PluginNode* group = Add("grp:hold", nullptr, manager_->CreateKVizNull());
    group->SetNameSpace("grp");
    group->SetNameSpaceFlag(true);
    InsertNamespaceNodes(manager_, root_, true);
    // Three new groups, one for each mesh node, plus the null that stays where it was.
    ASSERT_EQ(root_->GetChildCount(), 4);
    for (PluginNode* node : {body, legs, nested}) {
        KVizNode* parent = node->GetParent();
        ASSERT_NE(parent, root_) << node->GetName();
        EXPECT_EQ(parent->GetParent(), root_);
        EXPECT_TRUE(parent->HasNameSpaceFlag());
        ASSERT_NE(parent->GetNodeAttribute(), nullptr);
        EXPECT_EQ(parent->GetNodeAttribute()->GetAttributeType(), KVizNodeAttribute::eNull);
    }
    EXPECT_STREQ(body->GetParent()->GetName(), "rig");
    EXPECT_STREQ(legs->GetParent()->GetName(), "rig");
    EXPECT_NE(body->GetParent(), legs->GetParent()) << "each node gets its own group";
    EXPECT_STREQ(nested->GetParent()->GetName(), "b");
    // The prefix leaves the node's name once the group carries it.
    EXPECT_STREQ(body->GetName(), "body");
    EXPECT_EQ(group->GetParent(), root_) << "a null keeps its place";
    EXPECT_STREQ(group->GetName(), "hold");
    EXPECT_TRUE(group->HasNameSpaceFlag());
}

// Sets no factor, so the fresh host's own value applies. With no matrix prepared, the apply step
// must neither scale the root nor add a group.
TEST_F(SceneSteps, MasterScaleOneLeavesNothingToApply) {
    Add("Viz_Root", nullptr, manager_->CreateKVizNull());
    converter_->PrepareMasterScale(root_);
    EXPECT_EQ(converter_->MasterScaleMatrix(), nullptr);
    KVizVec4 s;
    root_->GetLclScaling(s);
    EXPECT_EQ(s[0], 1.0);
    converter_->ApplyMasterScale(root_);
    EXPECT_EQ(root_->GetChildCount(), 1);
}

TEST_F(SceneSteps, MasterScaleTwoGroupsTheNewVizRoot) {
    // Must come before PrepareMasterScale, which decides whether there is a matrix to apply.
    RunCommand(L"VIZImportScaleFactor", Args(CValue(2.0)));
    PluginNode* beside = Add("A", nullptr, manager_->CreateKVizNull());
    PluginNode* vizRoot = Add("Viz_Root", nullptr, manager_->CreateKVizNull());
    converter_->PrepareMasterScale(root_);
    ASSERT_NE(converter_->MasterScaleMatrix(), nullptr);
    converter_->ApplyMasterScale(root_);
    // Still two children: "A" and the group that took the place of Viz_Root and bears its name.
    ASSERT_EQ(root_->GetChildCount(), 2);
    EXPECT_EQ(beside->GetParent(), root_);
    KVizNode* group = vizRoot->GetParent();
    ASSERT_NE(group, root_);
    EXPECT_STREQ(group->GetName(), "Viz_Root");
    KVizVec4 s;
    group->GetLclScaling(s);
    EXPECT_EQ(s[0], 2.0);
    root_->GetLclScaling(s);
    EXPECT_EQ(s[1], 2.0) << "the root node carries the scale too";
}

TEST_F(SceneSteps, PivotsOfCamerasWithoutTargetTurnOntoTheHostAxis) {
    PluginNode* camera = Add("cam", nullptr, manager_->CreateKVizCamera());
    PluginNode* aimed = Add("aimed", nullptr, manager_->CreateKVizCamera());
    // The target is what exempts this camera: its post rotation stays at 0 where the other camera
    // gets 90 about Y.
    aimed->SetLookAtTarget(Add("target", nullptr));
    PluginNode* light = Add("light", nullptr, manager_->CreateKVizLight());
    PluginNode* spheric = Add("spheric", nullptr);
    spheric->SetRotationOrder(0, 6);
    converter_->PreparePivots(root_);
    const KVizVec4 c = camera->GetPostRotation(0), a = aimed->GetPostRotation(0), l = light->GetPostRotation(0);
    EXPECT_NEAR(c[1], 90.0, 1e-9);
    EXPECT_NEAR(a[1], 0.0, 1e-9);
    EXPECT_NEAR(l[0], 90.0, 1e-9);
    // Starts at -1 so that the expected 0 can only come from the call. The order was set on index
    // 0 and is read from index 1.
    int order = -1;
    spheric->GetRotationOrder(1, order);
    EXPECT_EQ(order, 0);
}

TEST_F(SceneSteps, SkeletonNormalisationTable) {
    using S = KVizSkeleton;
    // Root, Limb at the root, Limb on X, Effector: native, nothing inserted.
    PluginNode* r1 = Add("R1", nullptr, Skeleton(S::eRoot));
    // No translation, so this Limb sits exactly on its root; that is why R1 needs no extra bone,
    // unlike R2, whose Limb is 4 units away.
    PluginNode* l1 = Add("L1", r1, Skeleton(S::eLimb));
    PluginNode* l2 = Add("L2", l1, Skeleton(S::eLimb), KVizVec4(3, 0, 0));
    PluginNode* e1 = Add("E1", l2, Skeleton(S::eEffector), KVizVec4(2, 0, 0));
    // Root, offset Limb, Effector: a first bone is inserted.
    PluginNode* r2 = Add("R2", nullptr, Skeleton(S::eRoot));
    PluginNode* l3 = Add("L3", r2, Skeleton(S::eLimb), KVizVec4(4, 0, 0));
    Add("E3", l3, Skeleton(S::eEffector), KVizVec4(1, 0, 0));
    // A plain node, then a Limb whose only skeleton child is an Effector: it becomes a Root.
    PluginNode* plain = Add("P", nullptr);
    PluginNode* l4 = Add("L4", plain, Skeleton(S::eLimb));
    Add("E4", l4, Skeleton(S::eEffector), KVizVec4(1, 0, 0));
    // A Root with two Limbs loses its skeleton.
    PluginNode* r5 = Add("R5", nullptr, Skeleton(S::eRoot));
    Add("L5a", r5, Skeleton(S::eLimb));
    Add("L5b", r5, Skeleton(S::eLimb));
    // A last Limb below a Limb becomes an Effector.
    PluginNode* r6 = Add("R6", nullptr, Skeleton(S::eRoot));
    PluginNode* l6 = Add("L6", r6, Skeleton(S::eLimb));
    PluginNode* l7 = Add("L7", l6, Skeleton(S::eLimb), KVizVec4(2, 0, 0));
    // All five chains are normalised together, so each must come out right with the others beside
    // it.
    Normalize();
    EXPECT_EQ(TypeOf(r1), S::eRoot);
    EXPECT_EQ(l1->GetParent(), r1);
    EXPECT_EQ(TypeOf(e1), S::eEffector);
    EXPECT_TRUE(e1->IsEffector());
    KVizNode* inserted = l3->GetParent();
    ASSERT_NE(inserted, r2);
    // The inserted bone takes its name from the root above it, here "R2" plus the suffix.
    EXPECT_STREQ(inserted->GetName(), "R2_crnsfx");
    EXPECT_EQ(inserted->GetParent(), r2);
    EXPECT_EQ(TypeOf(inserted), S::eLimbNode);
    // The cast is unchecked and holds only if the inserted node is a PluginNode.
    EXPECT_TRUE(static_cast<PluginNode*>(inserted)->IsCreatedByPlugin());
    EXPECT_EQ(TypeOf(l4), S::eRoot);
    EXPECT_EQ(TypeOf(r5), -1);
    // The attribute goes altogether, while the node itself stays as a parent for its two Limbs.
    EXPECT_EQ(r5->GetNodeAttribute(), nullptr);
    EXPECT_EQ(TypeOf(l7), S::eEffector);
    EXPECT_EQ(l7->GetFileParent(), l6);

    std::vector<ChainRecord> records;
    // BuildChain runs on the normalised nodes. R1 gives one record with two bones, L1 and L2; the
    // effector E1 is not counted.
    ASSERT_EQ(converter_->BuildChain(records, 0, r1), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, '3');
    EXPECT_EQ(records[0].GetBoneCount(), 2);
    int kind = -1;
    records[0].GetLayoutKind(kind);
    EXPECT_EQ(kind, 0);
    // Without this, records[0] would still be the record of R1.
    records.clear();
    ASSERT_EQ(converter_->BuildChain(records, 0, r2), 1);
    records[0].GetLayoutKind(kind);
    EXPECT_EQ(kind, 1) << "native once the first bone is inserted";
}

// L leaves R's child list when the new bone takes it over, which can shift Beside from index 1 to
// 0. A walk that then went on to index 1 would miss Beside, and M would stay directly below Q.
TEST_F(SceneSteps, SkeletonWalkVisitsTheSiblingAfterAnInsertedBone) {
    using S = KVizSkeleton;
    PluginNode* r = Add("R", nullptr, Skeleton(S::eRoot));
    PluginNode* l = Add("L", r, Skeleton(S::eLimb), KVizVec4(4, 0, 0));
    Add("E", l, Skeleton(S::eEffector), KVizVec4(1, 0, 0));
    // The sibling that follows the moved Limb holds a chain of its own.
    PluginNode* beside = Add("Beside", r);
    PluginNode* r2 = Add("Q", beside, Skeleton(S::eRoot));
    PluginNode* l2 = Add("M", r2, Skeleton(S::eLimb), KVizVec4(5, 0, 0));
    Add("F", l2, Skeleton(S::eEffector), KVizVec4(1, 0, 0));
    Normalize();
    EXPECT_STREQ(l->GetParent()->GetName(), "R_crnsfx");
    EXPECT_STREQ(l2->GetParent()->GetName(), "Q_crnsfx");
    std::vector<ChainRecord> records;
    ASSERT_EQ(converter_->BuildChain(records, 0, r2), 1);
    int kind = -1;
    records[0].GetLayoutKind(kind);
    EXPECT_EQ(kind, 1);
}

TEST_F(SceneSteps, ChainWithoutBonesEndsAtItsEffector) {
    using S = KVizSkeleton;
    // With this option on, skeletons arrive as nulls and there would be no chain root to check.
    RunCommand(L"VIZImportSkeletonsAsNulls", Args(CValue(false)));
    // Null, Limb, Effector: the Limb becomes a Root and the chain has no bone of its own.
    PluginNode* holder = Add("Holder", nullptr, manager_->CreateKVizNull());
    PluginNode* lone = Add("Lone", holder, Skeleton(S::eLimb), KVizVec4(1, 0, 0));
    PluginNode* tip = Add("Tip", lone, Skeleton(S::eEffector), KVizVec4(0, 2, 0));
    Normalize();
    EXPECT_EQ(TypeOf(lone), S::eRoot);
    // The parent gets its host object before the chain below it is created.
    converter_->CreateHostNull(holder);
    converter_->CreateHostChain(lone);
    ASSERT_TRUE(lone->HasHostObject());
    const ChainRoot chain(lone->GetHostRef());
    ASSERT_EQ(chain.GetType(), hxChainRootPrimType);
    EXPECT_EQ(chain.GetName(), CString(L"Lone"));
    EXPECT_EQ(chain.GetEffector().GetName(), CString(L"Tip"));
    // Tip refers to the chain's own effector, not to an object made separately for it.
    EXPECT_EQ(tip->GetHostRef(), CRef(chain.GetEffector()));
    double global[16];
    KinematicsConverter(chain.GetEffector()).GetGlobalMatrix(global, false);
    // Elements 12 and 13 hold the X and Y translation: Lone at (1, 0, 0) plus Tip at (0, 2, 0)
    // gives 1 and 2.
    EXPECT_NEAR(global[12], 1.0, 1e-9);
    EXPECT_NEAR(global[13], 2.0, 1e-9);
}

class HostChains : public import_fixture::ImportTest {};

TEST_F(HostChains, ChainsAsChainsAndAsNulls) {
    using S = KVizSkeleton;
    KVizNode* r = Add("R", nullptr, Skeleton(S::eRoot));
    KVizNode* l1 = Add("L1", r, Skeleton(S::eLimb));
    KVizNode* l2 = Add("L2", l1, Skeleton(S::eLimb), KVizVec4(3, 0, 0));
    KVizNode* l3 = Add("L3", l2, Skeleton(S::eLimb), KVizVec4(2, 0, 0));
    // VIZ files carry effectors as roots: below a limb that ends at the root position's first
    // bone, the last limb is the chain's effector and the file's effector becomes a null.
    Add("E", l3, Skeleton(S::eEffector), KVizVec4(1, 0, 0));
    // Written once and imported twice, so the two passes differ only in the option.
    const std::string file = Write("chain.viz");
    for (const bool asNulls : {false, true}) {
        // A fresh host for each pass keeps Find from returning objects of the pass before.
        ASSERT_TRUE(LoadFreshHost());
        SetSceneConverterFactory(&import_fixture::MakeImportOnly);
        SetOption(L"VIZImportSkeletonsAsNulls", CValue(asNulls));
        // The file carries effectors as roots; they are recognised as effectors of the limb above.
        SetOption(L"VIZImportKeepHalvexEffectors", CValue(false));
        ASSERT_TRUE(Import(file)) << asNulls;
        const X3DObject root = Find(L"R");
        ASSERT_TRUE(root.IsValid()) << asNulls;
        if (asNulls) {
            EXPECT_EQ(root.GetType(), hxNullPrimType);
            EXPECT_EQ(Find(L"E").GetType(), hxNullPrimType);
            // The remaining checks need a chain root, which this pass does not have.
            continue;
        }
        ASSERT_EQ(root.GetType(), hxChainRootPrimType);
        const CRefArray bones = ChainRoot(root).GetBones();
        // Of the three Limbs in the file two are bones; the third, L3, serves as the effector. The
        // count is asserted before the items are read.
        ASSERT_EQ(bones.GetCount(), 2);
        EXPECT_EQ(HXObject(bones.GetItem(0L)).GetName(), CString(L"L1"));
        EXPECT_EQ(HXObject(bones.GetItem(1L)).GetName(), CString(L"L2"));
        EXPECT_EQ(ChainRoot(root).GetEffector().GetName(), CString(L"L3"));
        EXPECT_EQ(Find(L"E").GetType(), hxNullPrimType);
    }
}

}  // namespace import_scene_steps_test
