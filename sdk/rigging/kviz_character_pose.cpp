/*
 * Builds a pose around a private scene and copies one pose onto another. The constructor makes the
 * block, connects a new scene as a source and fills it with one character; the root and the
 * character are then reached by asking for that connected scene afresh, so a pose without its
 * scene answers null. Copying runs in a fixed order: name, node tree, then character, because the
 * character's links are matched by name against nodes already cloned under the target root.
 */
#include "rigging/kviz_character_pose.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "rigging/kviz_character.h"
#include "rigging/kviz_constraint_internal.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

// The pose's block adds no property.
class KVizCharacterPose_internal : public KVizObject_internal {
public:
    static TypeInfo& GetTypeRecord() {
        static KPlug::TypeInfo& record = KVizConstraintBlockRecord("KVizCharacterPose_internal");
        return record;
    }
    explicit KVizCharacterPose_internal(KVizCharacterPose* owner)
        : KVizObject_internal(owner), mPose(owner) {
        // Called for its effect: the record is obtained with the first block, even if nobody has
        // asked for its type info yet.
        GetTypeRecord();
    }
    ~KVizCharacterPose_internal() override {
        // A block already closed is left alone. Closing happens in this body because virtual calls
        // such as GetClassTypeInfo stop reaching this class once it ends.
        if (!HasPlugFlag(kPlugClosed)) {
            EndUpdate();
            Close();
        }
    }
    TypeInfo* GetClassTypeInfo() const override { return &GetTypeRecord(); }
    KVizCharacterPose* GetPose() const { return mPose; }

private:
    KVizCharacterPose* mPose;
};

namespace {

// The image of each name under the root: the first node of that name met depth first, children
// in order, each subtree before the next child. Built once, so mapping every slot stays linear.
class NodeImages {
public:
    explicit NodeImages(const KVizNode* root) {
        if (!root) return;
        std::vector<const KVizNode*> stack{root};
        while (!stack.empty()) {
            const KVizNode* node = stack.back();
            stack.pop_back();
            if (node != root) mByName.emplace(node->GetName(), const_cast<KVizNode*>(node));
            // Pushed last to first so that child 0 is popped first. With children A and B, where A
            // holds another B, the order is A, A's B, then the outer B; emplace keeps the first,
            // so A's B is the image.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) stack.push_back(node->GetChild(i));
        }
    }
    KVizNode* Find(const KVizNode* source) const {
        if (!source) return nullptr;
        const auto it = mByName.find(source->GetName());
        return it == mByName.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, KVizNode*> mByName;
};

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCharacterPose)

KVizCharacterPose::KVizCharacterPose(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name) {
    // Connections run between blocks: the block comes before the scene.
    mBlock = new KVizCharacterPose_internal(this);
    // If no scene can be made, the pose still exists, but its root and character are null and
    // copying moves the name alone.
    if (KVizScene* scene = KVizScene::Create(manager, "")) {
        ConnectSrcObject(KVizSceneAsObject(scene));
    }
    // Must follow the connection, since the scene is found through it.
    InitPoseCharacter();
}

KVizCharacterPose::~KVizCharacterPose() = default;

KVizScene* KVizCharacterPose::GetPoseScene() const {
    return dynamic_cast<KVizScene*>(GetSrcObject(KVizScene::ClassId, 0));
}

bool KVizCharacterPose::OwnsSource(const KVizObject* source, bool /*recursive*/) const {
    // The null test matters once the scene is gone: without it a null source would equal the null
    // scene and count as owned.
    return source && source == GetPoseScene();
}

void KVizCharacterPose::InitPoseCharacter() {
    KVizScene* scene = GetPoseScene();
    if (!scene) return;
    // Emptied first so that the new character is the one at index 0, where GetCharacter looks.
    scene->Clear();
    scene->CreateCharacter("PoseCharacter");
}

KVizNode* KVizCharacterPose::GetRootNode() const {
    KVizScene* scene = GetPoseScene();
    return scene ? scene->GetRootNode() : nullptr;
}

KVizCharacter* KVizCharacterPose::GetCharacter() const {
    KVizScene* scene = GetPoseScene();
    return scene ? scene->GetCharacter(0) : nullptr;
}

void KVizCharacterPose::Destruct(bool recursive, bool dependents) {
    // The scene goes first, while the connection that GetPoseScene follows is still there.
    if (KVizScene* scene = GetPoseScene()) scene->Destroy(true, true);
    KVizObject::Destruct(recursive, dependents);
    mBlock = nullptr;
}

KVizObject* KVizCharacterPose::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizCharacterPose* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KVizObject_internal* KVizCharacterPose::GetInternalPlugImpl() const {
    return mBlock ? mBlock : GetStoredInternalObject();
}

KVizObject_internal* KVizCharacterPose::GetInternalObjectImpl() const {
    return mBlock ? mBlock : GetStoredInternalObject();
}

// ---- copy ---------------------------------------------------------------------------------------

KVizCharacterPose& KVizCharacterPose::CopyFrom(const KVizCharacterPose& other) {
    // Copying onto itself would add clones to the very child list that CopyNodeHierarchy is
    // counting through.
    if (&other == this) return *this;
    CopyName(&other);
    CopyNodeHierarchy(other.GetRootNode(), GetRootNode());
    const KVizCharacter* source = other.GetCharacter();
    KVizCharacter* target = GetCharacter();
    if (source && target) CopyCharacter(*source, *target, GetRootNode());
    return *this;
}

void KVizCharacterPose::CopyNodeHierarchy(const KVizNode* source, KVizNode* target) {
    if (!source || !target) return;
    for (int i = 0; i < source->GetChildCount(); ++i) {
        KVizNode* child = source->GetChild(i);
        auto* clone = child ? dynamic_cast<KVizNode*>(child->Clone(2)) : nullptr;
        // A child that can't be cloned is skipped together with its whole subtree.
        if (!clone) continue;
        target->AddChild(clone);
        CopyNodeHierarchy(child, clone);
    }
}

void KVizCharacterPose::CopyCharacter(const KVizCharacter& source, KVizCharacter& target,
                                      KVizNode* root) {
    const NodeImages images(root);
    // The input object is handed over as it is, not replaced by an image.
    target.SetInput(source.GetInputType(), source.GetInputObject());

    KVizCharacterLinkRecord link;
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
        if (!source.GetCharacterLink(id, &link)) continue;
        KVizNode* image = images.Find(link.mNode);
        if (!image) continue;
        link.mNode = image;
        link.mTemplateName = "";
        target.SetCharacterLink(id, link, true);
    }
    target.GetParameterTable().CopyFrom(source.GetParameterTable());

    const KVizControlSet& from = source.GetControlSet();
    KVizControlSet& to = target.GetControlSet();
    to.SetType(from.GetType());
    to.SetLockTransform(from.GetLockTransform());
    to.SetLock3DPick(from.GetLock3DPick());
    KVizControlSetLinkRecord fkLink;
    for (int id = 0; id < KVizControlSet::kLinkCount; ++id) {
        if (!from.GetControlSetLink(id, &fkLink)) continue;
        // Unlike the character links above, a link without an image is still written, with a null
        // node and the rest of its record.
        fkLink.mNode = images.Find(fkLink.mNode);
        to.SetControlSetLink(id, fkLink);
    }
    KVizControlSetEffectorRecord effector;
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        if (!from.GetEffector(id, &effector)) continue;
        effector.mNode = images.Find(effector.mNode);
        if (effector.mNode) to.SetEffector(id, effector);
    }
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        // Reset each round; Find answers null for null, so a slot that yields no node changes
        // nothing in the target.
        KVizNode* aux = nullptr;
        if (!from.GetEffectorAux(id, &aux, 1)) continue;
        if (KVizNode* image = images.Find(aux)) to.SetEffectorAux(id, image, 1);
    }
}
