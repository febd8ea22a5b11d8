/*
 * Keeps a marker's type in the marker itself, and its look, size, label flag, IK pivot and colour
 * in a mirror object whose properties hold them. Setters and getters go through mInternal and do
 * nothing or give defaults once it is null. The type decides which animation channels the marker
 * has in a take: ChannelsOf is the one table that creation and removal both read. The IK reach
 * defaults are not stored in the marker; ReachCurve looks them up in the default take of its node,
 * so they exist only while the marker is attached.
 */
#include "scene/kviz_marker.h"

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/plug/kdata_type.h"
#include "scene/kviz_attribute_mirror_internal.h"
#include "scene/kviz_marker_internal.h"
#include "scene/kviz_node.h"

// ---- mirror -------------------------------------------------------------------------------------

namespace {

// Indexed by ELook, so the order must follow that enum: 3 gives "Sphere". The bound of 4 in
// GetLookName is the length of this array and must change with it.
const char* const kLookNames[] = {"Cube", "Hard Cross", "Light Cross", "Sphere"};

const char* LookItem(KPlug*, int index, int, KProperty*) {
    return KVizMarker_internal::GetLookName(index);
}

}  // namespace

KPlug::TypeInfo& KVizMarker_internal::GetTypeRecord() {
    // Looked up on the first call only; later calls return the same record.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizMarker_internal");
    return record;
}

KPlug::TypeInfo* KVizMarker_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

const char* KVizMarker_internal::GetLookName(int value) {
    return value >= 0 && value < 4 ? kLookNames[value] : nullptr;
}

KVizMarker_internal::KVizMarker_internal(KVizObject* owner)
    : KVizNodeAttribute_internal(owner),
      mLook(AddEnumProperty(*this, "Look", &LookItem, mEmbedded)),
      mSize(AddEmbeddedProperty<double>(*this, "Size", mEmbedded)),
      mShowLabel(AddEmbeddedProperty<bool>(*this, "ShowLabel", mEmbedded)),
      mIKPivot(AddEmbeddedProperty<KgeTVector>(*this, "IKPivot", mEmbedded)) {
    // Called for its effect alone: the class has its record as soon as a first mirror exists.
    GetTypeRecord();
    Size() = 100.0;
}

KVizMarker_internal::~KVizMarker_internal() {
    CloseEmbedded();
    DropEmbeddedProperties(mEmbedded);
}

// ---- marker: identity ---------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizMarker)

KVizMarker::KVizMarker(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizMarker_internal(this)) {
    // Reset writes through the mirror, so it must follow the creation of mInternal, and it comes
    // before the sync so that the sync meets the start values.
    Reset();
    SyncPropertiesFromInternal();
}

void KVizMarker::Destruct(bool recursive, bool dependents) {
    KVizNodeAttribute::Destruct(recursive, dependents);
    // Cleared only after the base has finished, since the two GetInternal methods hand out this
    // pointer until then. From here on the accessors take their null branches.
    mInternal = nullptr;
}

KVizObject* KVizMarker::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizMarker* copy = Create(GetSdkManager(), "");
    if (copy) copy->CopyFrom(*this);
    return copy;
}

KVizObject_internal* KVizMarker::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizMarker::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizMarker::GetTypeName() const {
    switch (mType) {
        case eOPTICAL:
            return KString("OpticalMarker");
        case eIK_EFFECTOR:
            return KString("IKEffector");
        case eFK_EFFECTOR:
            return KString("FKEffector");
        default:
            return KString("Marker");
    }
}

KStringList KVizMarker::GetTypeNameList() const {
    KStringList list;
    list.AddWhole(GetTypeName().Buffer());
    return list;
}

// ---- marker: values -----------------------------------------------------------------------------

void KVizMarker::Reset() {
    // Written directly, not through SetType: no channels are made or removed here. The type is
    // reset even when the mirror is gone.
    mType = eSTANDARD;
    if (!mInternal) return;
    mInternal->Look() = eCUBE;
    mInternal->Size() = 100.0;
    SetColor(KVizColorRGBA(1.0, 0.0, 0.0));
    mInternal->ShowLabel() = false;
    SetIKPivot(KVizVec4());
}

void KVizMarker::SetLook(int look) {
    if (mInternal) mInternal->Look() = look;
}
int KVizMarker::GetLook() const {
    return mInternal ? mInternal->Look() : eCUBE;
}
void KVizMarker::SetSize(double size) {
    if (mInternal) mInternal->Size() = size;
}
double KVizMarker::GetSize() const {
    return mInternal ? mInternal->Size() : 100.0;
}
void KVizMarker::SetShowLabel(bool show) {
    if (mInternal) mInternal->ShowLabel() = show;
}
bool KVizMarker::GetShowLabel() const {
    return mInternal && mInternal->ShowLabel();
}

void KVizMarker::SetIKPivot(const KVizVec4& pivot) {
    if (!mInternal) return;
    KgeTVector& stored = mInternal->IKPivot();
    // Only x, y and z are taken; whatever the caller has in the fourth component is replaced by 1
    // below.
    for (int i = 0; i < 3; ++i) stored[i] = pivot[i];
    stored[3] = 1.0;
}

KVizColorRGBA KVizMarker::GetColor() const {
    if (!mInternal) return KVizColorRGBA(1.0, 0.0, 0.0);
    const KgeRGBVector& stored = mInternal->GetColorProperty().GetStoredValue();
    return KVizColorRGBA(stored[0], stored[1], stored[2], 1.0);
}

KVizMarker& KVizMarker::CopyFrom(const KVizMarker& other) {
    if (&other == this) return *this;
    // Assigned directly, so the channels of a marker that is already attached are not rebuilt.
    // SetType is the call that does that.
    mType = other.mType;
    SetLook(other.GetLook());
    SetSize(other.GetSize());
    SetColor(other.GetColor());
    SetShowLabel(other.GetShowLabel());
    return *this;
}

// ---- marker: channels ---------------------------------------------------------------------------

namespace {

struct Channel {
    const char* mName;  // also the name of its data type
    int mLayerType;
};
// The counts in ChannelsOf are written by hand and must match the lengths of these arrays. A name
// here is used both to create the channel and to find it again by data type.
constexpr Channel kOcclusion[] = {{"Occlusion", 0}};
constexpr Channel kIKReach[] = {{"IK Reach Translation", 1}, {"IK Reach Rotation", 1}};
constexpr float kChannelColor[3] = {0.75f, 0.0f, 0.0f};

struct ChannelSet {
    const Channel* mChannels;
    int mCount;
};

// The channels a marker of the type owns in each take.
ChannelSet ChannelsOf(int type) {
    switch (type) {
        case KVizMarker::eOPTICAL:
            return {kOcclusion, 1};
        case KVizMarker::eIK_EFFECTOR:
            return {kIKReach, 2};
        default:
            // No channels: the loops over the set run zero times and never read the null pointer.
            return {nullptr, 0};
    }
}

}  // namespace

void KVizMarker::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    const ChannelSet set = ChannelsOf(mType);
    for (int i = 0; i < set.mCount; ++i) {
        const Channel& spec = set.mChannels[i];
        KFCurveNode* channel =
            KFCurveNode::Create(spec.mName, KDataType::Find(spec.mName), spec.mLayerType, 0);
        // One channel that cannot be made does not stop the others: an IK effector can still get
        // its second one.
        if (!channel) continue;
        if (KFCurve* curve = KFCurve::Create()) {
            channel->SetCurve(curve, false);
            // This default is what the IK reach getters return until a setter changes it.
            curve->SetDefaultValue(0.0f);
            curve->SetColor(kChannelColor);
        }
        // A refused child is not owned by the tree.
        if (root->Add(channel) < 0) delete channel;
    }
}

void KVizMarker::RemoveTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    // The set comes from the current mType, so only channels of the present type are looked for.
    // SetType depends on this.
    const ChannelSet set = ChannelsOf(mType);
    for (int i = 0; i < set.mCount; ++i) {
        if (KFCurveNode* channel = root->FindByDataType(KDataType::Find(set.mChannels[i].mName)))
            root->RemoveAndDelete(channel);
    }
}

void KVizMarker::SetType(int type) {
    if (type == mType) return;
    // Changed before the detach, because channel removal reads mType. Going from optical to IK
    // effector, "Occlusion" therefore stays in the takes with its animation; detaching first would
    // put it up for deletion.
    mType = type;
    // Fetched before DetachFromNode, as the marker needs it afterwards to attach to the same node
    // again.
    KVizNode* node = GetNode();
    if (!node) return;
    DetachFromNode();
    AttachToNode(node);
}

// ---- marker: IK reach ---------------------------------------------------------------------------

KFCurve* KVizMarker::ReachCurve(const char* dataType) const {
    // Each step below may end in null (no node, no default take, no root, no channel), and null
    // means "no reach" to the callers: the getters return 0 and the setters do nothing. The type
    // is checked first, so an IK channel left from an earlier type is not used.
    if (mType != eIK_EFFECTOR) return nullptr;
    const KVizNode* node = GetNode();
    const KVizTakeNode* take = node ? node->GetDefaultTakeNode() : nullptr;
    const KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
    const KFCurveNode* channel =
        root ? root->FindByDataTypeRecursive(KDataType::Find(dataType)) : nullptr;
    return channel ? channel->GetCurve() : nullptr;
}

double KVizMarker::GetDefaultIKReachTranslation() const {
    const KFCurve* curve = ReachCurve("IK Reach Translation");
    return curve ? curve->GetDefaultValue() : 0.0;
}

double KVizMarker::GetDefaultIKReachRotation() const {
    const KFCurve* curve = ReachCurve("IK Reach Rotation");
    return curve ? curve->GetDefaultValue() : 0.0;
}

// The curve keeps a float, so a value can come back slightly changed: 0.1 reads as about
// 0.1000000015.
void KVizMarker::SetDefaultIKReachTranslation(double reach) {
    if (KFCurve* curve = ReachCurve("IK Reach Translation"))
        curve->SetDefaultValue(static_cast<float>(reach));
}

void KVizMarker::SetDefaultIKReachRotation(double reach) {
    if (KFCurve* curve = ReachCurve("IK Reach Rotation"))
        curve->SetDefaultValue(static_cast<float>(reach));
}
