/*
 * Stores the influence of one node on a geometry as two parallel arrays, control-point indices and
 * weights, together with four binding matrices. Nodes are not held as members: the link is a
 * source connection of the cluster itself, and the source model is connected to a property of the
 * internal block, found by name. Matrices go in element for element and come out rebuilt from
 * translation, rotation and scaling. Construction and assignment both start from Reset, and code
 * that changes pairs must keep the two arrays equally long.
 */
#include "scene/kviz_cluster.h"

#include <cstring>

#include "core/plug/kproperty.h"
#include "scene/kviz_deformer_internal.h"
#include "scene/kviz_node.h"

namespace {

// The index and weight arrays grow by this many items.
constexpr int kPairBlockSize = 256;
// The block registers its list under this name and SrcModelReferenceProperty looks it up by the
// same name, so the two must agree.
const char kSrcModelReference[] = "SrcModelReference";

void CopyAllElements(KVizAffineMatrix& to, const KVizAffineMatrix& from) {
    // Copies the raw bytes of the whole matrix, so shear and the fourth column are stored too,
    // although the getters do not give them back.
    std::memcpy(to.mData, from.mData, sizeof to.mData);
}

// The stored matrix as translation, XYZ rotation and signed scaling, written over out's axis rows
// and translation.
KVizAffineMatrix& RebuildFromTRS(KVizAffineMatrix& out, const KVizAffineMatrix& stored) {
    // Only part of out is written, so its fourth column must already hold sensible values, such as
    // those of an identity matrix.
    out.SetTRSKeepRest(stored.GetT(), stored.GetR(), stored.GetS());
    return out;
}

}  // namespace

// ---- block --------------------------------------------------------------------------------------

KPlug::TypeInfo& KVizCluster_internal::GetTypeRecord() {
    // The record is made on the first call and then shared by all blocks of this class.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizCluster_internal");
    return record;
}

KPlug::TypeInfo* KVizCluster_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

KVizCluster_internal::KVizCluster_internal(KVizObject* owner) : KVizSubDeformer_internal(owner) {
    GetTypeRecord();
    AddObjectList(mSrcModel, "SrcModel");
    AddObjectList(mSrcModelReference, kSrcModelReference);
}

KVizCluster_internal::~KVizCluster_internal() {
    // Closed before the member lists go, which the block's property list still names.
    if (!HasPlugFlag(kPlugClosed)) {
        // The flag test keeps a block that is already closed from being closed twice. Member
        // destructors run after this body, so both lists are still whole here.
        EndUpdate();
        Close();
    }
}

void KVizCluster_internal::AddObjectList(KPropertyObjectList& list, const char* name) {
    list.Init(name, this, nullptr, nullptr);
    list.SetType(eKPropertyObject);
    list.ModifyPlugFlags(kPlugAcceptsSrc, true);
    list.ModifyPlugFlags(kPlugOneWay, false);
    // The block's property list now refers to the member itself, so the list is fully set up
    // before it is added.
    AddProperty(&list);
}

// ---- cluster ------------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCluster)

KVizCluster::KVizCluster(KVizSdkManagerBase* manager, const char* name)
    : KVizSubDeformer(manager, name), mIndices(kPairBlockSize), mWeights(kPairBlockSize) {
    // A failed allocation leaves the cluster without a block instead of throwing; naming is then
    // skipped and CreateTakeNodeCurves does nothing.
    mInternal = new (std::nothrow) KVizCluster_internal(this);
    SetBlock(mInternal);
    if (mInternal) mInternal->SetName(GetName());
    CreateDefaultTakeNode();
    Reset();
    SyncPropertiesFromInternal();
}

KVizCluster::~KVizCluster() = default;

void KVizCluster::Destruct(bool recursive, bool dependents) {
    KVizSubDeformer::Destruct(recursive, dependents);
    mInternal = nullptr;
}

KVizObject* KVizCluster::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizCluster* copy = Create(GetSdkManager(), GetName());
    // The assignment does not carry over the source's multi-layer flag, error status or takes.
    if (copy) *copy = *this;
    return copy;
}

KString KVizCluster::GetTypeName() const {
    return KString("Cluster");
}

KStringList KVizCluster::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("SubDeformer");
    return list;
}

// ---- link and source model ----------------------------------------------------------------------

void KVizCluster::SetLink(KVizNode* node) {
    // With A linked and then B, GetLink still answers A, because it reads source 0; replacing a
    // link needs a disconnect first.
    if (node) ConnectSrcObject(node);
}

KVizNode* KVizCluster::GetLink() const {
    return static_cast<KVizNode*>(GetSrcObject(KVizNode::ClassId, 0));
}

KVizProperty KVizCluster::SrcModelReferenceProperty() const {
    return FindProperty(kSrcModelReference);
}

void KVizCluster::SetSrcModelReference(KVizNode* node) {
    if (!node) return;
    KVizProperty property = SrcModelReferenceProperty();
    if (!property.IsValid()) return;
    // The old node goes first, so that the getter, which reads source 0, finds the new one.
    if (KVizObject* current = property.GetSrcObject(KVizNode::ClassId, 0)) {
        property.DisconnectSrcObject(current);
    }
    property.ConnectSrcObject(node);
}

KVizNode* KVizCluster::GetSrcModelReference() const {
    KVizProperty property = SrcModelReferenceProperty();
    if (!property.IsValid()) return nullptr;
    return static_cast<KVizNode*>(property.GetSrcObject(KVizNode::ClassId, 0));
}

void KVizCluster::SetUserData(const KString& id, const KString& data) {
    mUserDataId = id;
    mUserData = data;
}

// ---- control points -----------------------------------------------------------------------------

void KVizCluster::AddControlPointIndex(int index, double weight) {
    if (index < 0) return;
    // A negative answer from Add means nothing was appended, so no weight may be added either.
    if (mIndices.Add(index) < 0) return;
    // The two arrays stay the same length: an index without its weight is taken back.
    if (mWeights.Add(weight) < 0) mIndices.RemoveAt(mIndices.GetCount() - 1);
}

bool KVizCluster::GetControlPointPair(int pair, int controlPointCount, int& index,
                                      double& weight) const {
    // With 8 control points, a stored index of 7 passes and 8 fails. The outputs are assigned only
    // after both checks.
    if (pair < 0 || pair >= GetControlPointIndicesCount()) return false;
    if (!KVizClusterIndexIsValid(mIndices[pair], controlPointCount)) return false;
    index = mIndices[pair];
    weight = mWeights[pair];
    return true;
}

int KVizCluster::GetInvalidIndexCount(int controlPointCount) const {
    int invalid = 0;
    for (int i = 0; i < GetControlPointIndicesCount(); ++i) {
        if (!KVizClusterIndexIsValid(mIndices[i], controlPointCount)) ++invalid;
    }
    return invalid;
}

int KVizCluster::RemoveInvalidIndices(int controlPointCount) {
    // Compacted in place: one pass, whatever the number of pairs removed.
    const int count = GetControlPointIndicesCount();
    // kept never runs ahead of i, so no unread pair is overwritten. For indices 3, 9, 0 and 8
    // control points, 9 is skipped, 0 moves to slot 1, both arrays shrink to 2 and the answer is
    // 1.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!KVizClusterIndexIsValid(mIndices[i], controlPointCount)) continue;
        mIndices[kept] = mIndices[i];
        mWeights[kept] = mWeights[i];
        ++kept;
    }
    mIndices.SetCount(kept);
    mWeights.SetCount(kept);
    return count - kept;
}

// ---- matrices -----------------------------------------------------------------------------------

void KVizCluster::SetTransformMatrix(const KVizAffineMatrix& matrix) {
    CopyAllElements(mTransform, matrix);
}

void KVizCluster::SetTransformLinkMatrix(const KVizAffineMatrix& matrix) {
    CopyAllElements(mTransformLink, matrix);
}

void KVizCluster::SetTransformAssociateModelMatrix(const KVizAffineMatrix& matrix) {
    CopyAllElements(mTransformAssociateModel, matrix);
}

void KVizCluster::SetTransformParentMatrix(const KVizAffineMatrix& matrix) {
    CopyAllElements(mTransformParent, matrix);
    mTransformParentSet = true;
}

KVizAffineMatrix& KVizCluster::GetTransformMatrix(KVizAffineMatrix& out) const {
    return RebuildFromTRS(out, mTransform);
}

KVizAffineMatrix& KVizCluster::GetTransformLinkMatrix(KVizAffineMatrix& out) const {
    return RebuildFromTRS(out, mTransformLink);
}

KVizAffineMatrix& KVizCluster::GetTransformAssociateModelMatrix(KVizAffineMatrix& out) const {
    return RebuildFromTRS(out, mTransformAssociateModel);
}

KVizAffineMatrix& KVizCluster::GetTransformParentMatrix(KVizAffineMatrix& out) const {
    return RebuildFromTRS(out, mTransformParent);
}

// ---- reset and copy -----------------------------------------------------------------------------

void KVizCluster::Reset() {
    mUserDataId = KString();
    mUserData = KString();
    mLinkMode = eAdditive;
    mTransform.SetIdentity();
    mTransformLink.SetIdentity();
    mTransformAssociateModel.SetIdentity();
    mTransformParent.SetIdentity();
    mTransformParentSet = false;
    mIndices.Clear();
    mWeights.Clear();
    mLinkNameAsRead = KString();
    mAssociateModelNameAsRead = KString();
    // Only source 0 is removed: a cluster with two links keeps the second, which GetLink then
    // answers.
    if (KVizNode* link = GetLink()) DisconnectSrcObject(link);
    KVizProperty property = SrcModelReferenceProperty();
    if (property.IsValid()) {
        if (KVizObject* reference = property.GetSrcObject(KVizNode::ClassId, 0)) {
            property.DisconnectSrcObject(reference);
        }
    }
}

KVizCluster& KVizCluster::operator=(const KVizCluster& other) {
    // Without this test, Reset would empty the source before anything was copied.
    if (&other == this) return *this;
    Reset();
    SetLink(other.GetLink());
    SetSrcModelReference(other.GetSrcModelReference());
    SetUserData(other.mUserDataId, other.mUserData);
    SetLinkMode(other.mLinkMode);
    CopyAllElements(mTransform, other.mTransform);
    CopyAllElements(mTransformLink, other.mTransformLink);
    CopyAllElements(mTransformAssociateModel, other.mTransformAssociateModel);
    CopyAllElements(mTransformParent, other.mTransformParent);
    // Copied as a plain value, since SetTransformParentMatrix would mark the matrix as set even
    // when the source's is not.
    mTransformParentSet = other.mTransformParentSet;
    mIndices.SetBlockSize(other.mIndices.GetBlockSize());
    mWeights.SetBlockSize(other.mWeights.GetBlockSize());
    const int count = other.GetControlPointIndicesCount();
    for (int i = 0; i < count; ++i) {
        // A failed append ends the copy with fewer but still matched pairs: if the weight of pair
        // 5 fails, its index is taken back and pairs 0 to 4 remain.
        if (mIndices.Add(other.mIndices[i]) < 0) break;
        if (mWeights.Add(other.mWeights[i]) < 0) {
            mIndices.RemoveAt(mIndices.GetCount() - 1);
            break;
        }
    }
    return *this;
}
