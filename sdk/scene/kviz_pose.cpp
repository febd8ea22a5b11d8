#include "scene/kviz_pose.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

namespace {

const char* const kErrorTexts[] = {
    "Error",
    "This object is not a BindPose.",
    "The pRoot pointer is NULL.",
    "Not all the parents are stored in this BindPose.",
    "Not all the deformers are stored in this BindPose.",
    "Not all the deformers parents are stored in this BindPose.",
    "The relative matrices do not match.",
};

const char kPoseMirrorName[] = "KVizPose_internal";
using KVizPose_internal = KVizSceneMirror<KVizObject_internal, kPoseMirrorName>;

// ---- the manager's scenes and their poses ----

int SceneCount(KVizSdkManagerBase* manager) {
    return manager ? manager->GetObjectCount(KVizScene::ClassId) : 0;
}

KVizScene* SceneAt(KVizSdkManagerBase* manager, int index) {
    return static_cast<KVizScene*>(manager->GetObject(KVizScene::ClassId, index));
}

int ScenePoseCount(const KVizScene* scene) {
    return scene ? scene->GetPoseCount() : 0;
}

KVizPose* ScenePoseAt(const KVizScene* scene, int index) {
    return scene->GetPose(index);
}

// The first of the live poses, in the order made.
KVizPose* gFirstLivePose = nullptr;
KVizPose* gLastLivePose = nullptr;

bool CollectPoses(KVizSdkManagerBase* manager, KVizNode* node, bool bindOnly,
                  KArrayTemplate<KVizPose*>& poses, KArrayTemplate<int>& indices) {
    if (!node) return false;
    bool found = false;
    for (int s = 0; s < SceneCount(manager); ++s) {
        const KVizScene* scene = SceneAt(manager, s);
        for (int p = 0; p < ScenePoseCount(scene); ++p) {
            KVizPose* pose = ScenePoseAt(scene, p);
            if (!pose || (bindOnly && !pose->IsBindPose())) continue;
            const int index = pose->Find(node);
            if (index < 0) continue;
            poses.Add(pose);
            indices.Add(index);
            found = true;
        }
    }
    return found;
}

// The nodes a check has visited: open addressing over one array, so that a check of a large
// pose neither allocates a block per node nor frees them all again at its end.
class VisitedNodes {
public:
    explicit VisitedNodes(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected) size *= 2;
        mSlots.assign(size, 0);
    }

    // True when the node was not visited before.
    bool Insert(const KVizNode* node) {
        if (2 * (mCount + 1) > mSlots.size()) Grow();
        std::size_t& slot = Slot(mSlots, node);
        if (slot != 0) return false;
        slot = reinterpret_cast<std::size_t>(node);
        ++mCount;
        return true;
    }

private:
    static std::size_t& Slot(std::vector<std::size_t>& slots, const KVizNode* node) {
        const auto key = reinterpret_cast<std::size_t>(node);
        const std::size_t mask = slots.size() - 1;
        // Blocks are aligned: the low bits say little, the multiply spreads the rest.
        std::size_t i = static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ull) & mask;
        while (slots[i] != 0 && slots[i] != key) i = (i + 1) & mask;
        return slots[i];
    }

    void Grow() {
        std::vector<std::size_t> larger(mSlots.size() * 2, 0);
        for (const std::size_t key : mSlots) {
            if (key != 0) Slot(larger, reinterpret_cast<const KVizNode*>(key)) = key;
        }
        mSlots.swap(larger);
    }

    std::vector<std::size_t> mSlots;
    std::size_t mCount = 0;
};

}  // namespace

TREVANE_VIZ_CLASS_IMPLEMENT(KVizPose)

KVizPose::KVizPose(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mError(kErrorTexts, eErrorCount) {
    mInternal = new (std::nothrow) KVizPose_internal(this);
    InstallNodeHook();
    mPreviousLive = gLastLivePose;
    (gLastLivePose ? gLastLivePose->mNextLive : gFirstLivePose) = this;
    gLastLivePose = this;
}

KVizPose::~KVizPose() {
    (mPreviousLive ? mPreviousLive->mNextLive : gFirstLivePose) = mNextLive;
    (mNextLive ? mNextLive->mPreviousLive : gLastLivePose) = mPreviousLive;
}

// A node being destroyed leaves every pose, in a scene or not, of its manager or another: an
// entry must never outlive its node.
void KVizPose::ForgetInEveryPose(KVizNode* node) {
    if (!node) return;
    for (KVizPose* pose = gFirstLivePose; pose; pose = pose->mNextLive) pose->ForgetNode(node);
}

void KVizPose::InstallNodeHook() {
    static const bool installed = [] {
        KVizNodeReferenceHooks hooks = KVizNode::GetReferenceHooks();
        hooks.mRemoveFromPoses = &KVizPose::ForgetInEveryPose;
        KVizNode::SetReferenceHooks(hooks);
        return true;
    }();
    (void)installed;
}

void KVizPose::FreeEntries() {
    mEntries.clear();
    mIndexOfNode.clear();
    mDead = 0;
}

void KVizPose::Compact() const {
    if (mDead == 0) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        if (!mEntries[i]) continue;
        if (kept != i) {
            mEntries[kept] = std::move(mEntries[i]);
            mIndexOfNode[mEntries[kept]->mNode] = static_cast<int>(kept);
        }
        ++kept;
    }
    mEntries.resize(kept);
    mDead = 0;
}

void KVizPose::ForgetNode(const KVizNode* node) {
    const auto found = mIndexOfNode.find(node);
    if (found == mIndexOfNode.end()) return;
    mEntries[static_cast<std::size_t>(found->second)].reset();
    mIndexOfNode.erase(found);
    ++mDead;
}

void KVizPose::Destruct(bool recursive, bool dependents) {
    FreeEntries();
    KVizObject::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizPose::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizPose* copy = Create(GetSdkManager(), GetName());
    if (copy) copy->SetIsBindPose(IsBindPose());
    return copy;
}

KVizObject_internal* KVizPose::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizPose::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizPose::GetTypeName() const {
    return KString(IsRestPose() ? "RestPose" : "BindPose");
}

KStringList KVizPose::GetTypeNameList() const {
    return KStringList();
}

// ---- entries ------------------------------------------------------------------------------------

int KVizPose::FindCompatible(const KVizNode* node, const KVizAffineMatrix& matrix) const {
    const int index = Find(node);  // compacts
    if (index < 0) return -1;
    return mEntries[static_cast<std::size_t>(index)]->mMatrix == matrix ? index : -2;
}

int KVizPose::Add(KVizNode* node, const KVizAffineMatrix& matrix, bool local) {
    if (!node) return -1;
    if (IsBindPose()) {
        KVizSdkManagerBase* manager = GetSdkManager();
        for (int s = 0; s < SceneCount(manager); ++s) {
            const KVizScene* scene = SceneAt(manager, s);
            for (int p = 0; p < ScenePoseCount(scene); ++p) {
                const KVizPose* other = ScenePoseAt(scene, p);
                if (!other || other == this || !other->IsBindPose()) continue;
                if (other->FindCompatible(node, matrix) == -2) return -1;
            }
        }
    }
    const int existing = FindCompatible(node, matrix);
    if (existing != -1) return existing < 0 ? -1 : existing;

    auto entry = std::make_unique<KVizPoseEntry>();
    std::memcpy(entry->mMatrix.mData, matrix.mData, sizeof matrix.mData);
    entry->mLocal = local ? 1 : 0;
    entry->mNode = node;
    const int index = GetCount();
    mEntries.push_back(std::move(entry));
    mIndexOfNode.emplace(node, index);
    return index;
}

void KVizPose::Remove(int index) {
    Compact();
    if (index < 0 || index >= GetCount()) return;
    mIndexOfNode.erase(mEntries[static_cast<std::size_t>(index)]->mNode);
    mEntries.erase(mEntries.begin() + index);
    for (int i = index; i < GetCount(); ++i) {
        mIndexOfNode[mEntries[static_cast<std::size_t>(i)]->mNode] = i;
    }
}

int KVizPose::Find(const KVizNode* node) const {
    Compact();
    const auto found = mIndexOfNode.find(node);
    return found == mIndexOfNode.end() ? -1 : found->second;
}

KVizNode* KVizPose::GetNode(int index) const {
    Compact();
    return index >= 0 && index < GetCount() ? mEntries[static_cast<std::size_t>(index)]->mNode
                                             : nullptr;
}

KVizAffineMatrix& KVizPose::GetMatrix(int index) const {
    Compact();
    if (index >= 0 && index < GetCount()) return mEntries[static_cast<std::size_t>(index)]->mMatrix;
    // Handed out by reference: a caller that writes into it gets it back as the identity.
    static thread_local KVizAffineMatrix identity;
    identity.SetIdentity();
    return identity;
}

bool KVizPose::IsLocalMatrix(int index) const {
    Compact();
    return index >= 0 && index < GetCount() && mEntries[static_cast<std::size_t>(index)]->mLocal;
}

const KVizObjectName& KVizPose::GetNodeName(int index) const {
    const KVizNode* node = GetNode(index);
    return node ? node->GetNameRecord() : KVizObjectName::Empty();
}

// ---- search -------------------------------------------------------------------------------------

bool KVizPose::GetPosesContaining(KVizSdkManagerBase* manager, KVizNode* node,
                                  KArrayTemplate<KVizPose*>& poses, KArrayTemplate<int>& indices) {
    return CollectPoses(manager, node, false, poses, indices);
}

bool KVizPose::GetBindPoseContaining(KVizSdkManagerBase* manager, KVizNode* node,
                                     KArrayTemplate<KVizPose*>& poses,
                                     KArrayTemplate<int>& indices) {
    return CollectPoses(manager, node, true, poses, indices);
}

// ---- bind-pose check ----------------------------------------------------------------------------

// One run of the check: the visited nodes, the lists with their members, the result.
class KVizPose::Check {
public:
    // Entries, their ancestors and the links: about twice the entries in a usual rig.
    Check(KVizPose& pose, KVizNode* root, KVizNode* stop)
        : mPose(pose),
          mRoot(root),
          mStop(stop),
          mVisited(2 * static_cast<std::size_t>(pose.GetCount())) {}

    // False when the check must stop at once.
    bool Problem(int code, NodeList* list, std::unordered_set<const KVizNode*>& listed,
                 KVizNode* node, bool unique) {
        mPose.mError.SetLastError(code);
        mResult = false;
        if (!list) return false;
        if (!unique || listed.insert(node).second) list->Add(node);
        return true;
    }

    // Walks the node's ancestors below the stop nodes; false when the check must stop. Every
    // visited node had its ancestors walked when it was marked, so the walk ends at the first
    // visited ancestor: the nodes above it would all be passed over.
    bool Ancestors(KVizNode* node, int code, NodeList* list,
                   std::unordered_set<const KVizNode*>& listed) {
        for (KVizNode* a = node->GetParent(); a && a != mRoot && a != mStop; a = a->GetParent()) {
            if (!mVisited.Insert(a)) break;
            if (mPose.Find(a) < 0 && !Problem(code, list, listed, a, true)) return false;
        }
        return true;
    }

    // A cluster with a link, the link and its entry in the pose (-1 for none).
    struct Link {
        const KVizCluster* mCluster;
        KVizNode* mNode;
        int mIndex;
    };

    // The skin's linked clusters in order. Finding a link is a chain of dependent reads through
    // the cluster's connections; in a short loop of their own the chains of successive clusters
    // overlap, where inside the full check each would wait for memory in turn.
    std::vector<Link> GatherLinks(const KVizSkin& skin) const {
        std::vector<Link> links;
        const int count = skin.GetClusterCount();
        links.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (int c = 0; c < count; ++c) {
            const KVizCluster* cluster = skin.GetCluster(c);
            KVizNode* node = cluster ? cluster->GetLink() : nullptr;
            if (node) links.push_back({cluster, node, mPose.Find(node)});
        }
        return links;
    }

    bool Links(const KVizAffineMatrix& pn, KVizSkin& skin, NodeList* lists[4]) {
        for (const Link& link : GatherLinks(skin)) {
            if (link.mIndex < 0 &&
                !Problem(eMissingLinks, lists[1], mListed[1], link.mNode, true)) {
                return false;
            }
            if (mVisited.Insert(link.mNode) &&
                !Ancestors(link.mNode, eMissingLinkAncestors, lists[2], mListed[2])) {
                return false;
            }
            if (link.mIndex < 0) continue;
            if (!Matches(pn, mPose.GetMatrix(link.mIndex), *link.mCluster) &&
                !Problem(eMismatchedMatrices, lists[3], mListed[3], link.mNode, false)) {
                return false;
            }
        }
        return true;
    }

    bool Run(NodeList* lists[4]) {
        // Every node of the pose, then every link of the skins of its geometry nodes.
        for (int i = 0; i < mPose.GetCount(); ++i) {
            KVizNode* node = mPose.GetNode(i);
            if (!mVisited.Insert(node)) continue;
            if (!Ancestors(node, eMissingAncestors, lists[0], mListed[0])) return false;
        }
        for (int i = 0; i < mPose.GetCount(); ++i) {
            KVizNode* node = mPose.GetNode(i);
            KVizGeometry* geometry = node->GetGeometry();
            if (!geometry) continue;
            const int skins = geometry->GetDeformerCountOfType(KVizDeformer::eSkin);
            for (int s = 0; s < skins; ++s) {
                auto* skin = dynamic_cast<KVizSkin*>(
                    geometry->GetDeformerOfType(s, KVizDeformer::eSkin));
                if (skin && !Links(mPose.GetMatrix(i), *skin, lists)) return false;
            }
        }
        return mResult;
    }

    // The pose's relation between node and link against the cluster's.
    bool Matches(const KVizAffineMatrix& pn, const KVizAffineMatrix& pk,
                 const KVizCluster& cluster) const {
        KVizAffineMatrix t;
        KVizAffineMatrix tl;
        cluster.GetTransformMatrix(t);
        cluster.GetTransformLinkMatrix(tl);
        // Node first, then back from the link: the node relative to the link.
        const KVizAffineMatrix poseRelative = pk.Inverse() * pn;
        const KVizAffineMatrix clusterRelative = tl.Inverse() * t;
        return clusterRelative.CompareWithTolerance(poseRelative, mTolerance) == 0;
    }

    double mTolerance = 0.0;

private:
    KVizPose& mPose;
    KVizNode* mRoot;
    KVizNode* mStop;
    VisitedNodes mVisited;
    std::unordered_set<const KVizNode*> mListed[4];
    bool mResult = true;
};

bool KVizPose::CheckBindPose(KVizNode* root, double tolerance) {
    return CheckBindPoseDetailed(root, nullptr, nullptr, nullptr, nullptr, tolerance);
}

bool KVizPose::CheckBindPoseDetailed(KVizNode* root, NodeList* missingAncestors,
                                     NodeList* missingLinks, NodeList* missingLinkAncestors,
                                     NodeList* mismatchedLinks, double tolerance) {
    if (!IsBindPose()) {
        mError.SetLastError(eNotABindPose);
        return false;
    }
    if (!root) {
        mError.SetLastError(eNullRoot);
        return false;
    }
    // The walk up stops at the root node of the first scene listing this pose (or, without a
    // manager, at root's parent).
    KVizNode* stop = nullptr;
    if (KVizSdkManagerBase* manager = GetSdkManager()) {
        for (int s = 0; s < SceneCount(manager); ++s) {
            const KVizScene* scene = SceneAt(manager, s);
            if (scene && scene->IsConnectedSrcObject(this)) {
                stop = scene->GetRootNode();
                break;
            }
        }
    } else {
        stop = root->GetParent();
    }
    Check check(*this, root, stop);
    check.mTolerance = tolerance;
    NodeList* lists[4] = {missingAncestors, missingLinks, missingLinkAncestors, mismatchedLinks};
    return check.Run(lists);
}

bool KVizPose::ValidateAndReport(KVizNode* root, KVizUserNotification* notification,
                                 double tolerance) {
    if (!notification) return CheckBindPose(root, tolerance);
    NodeList lists[4];
    const bool result =
        CheckBindPoseDetailed(root, &lists[0], &lists[1], &lists[2], &lists[3], tolerance);
    if (!result) {
        if (mError.GetLastErrorID() == eNotABindPose) {
            notification->AddDetail(KVizUserNotification::eBindPoseInvalidObject, this);
        } else if (mError.GetLastErrorID() == eNullRoot) {
            notification->AddEmptyDetail(KVizUserNotification::eBindPoseInvalidRoot);
        }
    }
    const int messages[4] = {KVizUserNotification::eBindPoseIncompleteNodesParents,
                             KVizUserNotification::eBindPoseIncompleteLinkNodes,
                             KVizUserNotification::eBindPoseIncompleteLinkNodesParents,
                             KVizUserNotification::eBindPoseMismatchedMatrices};
    for (int l = 0; l < 4; ++l) {
        for (int i = 0; i < lists[l].GetCount(); ++i) {
            notification->AddDetail(messages[l], lists[l][i]);
        }
    }
    return result;
}
