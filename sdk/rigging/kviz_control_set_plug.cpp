/*
 * Keeps a character's control rig in two forms and converts between them. KVizControlSet holds
 * fixed arrays of link, effector and auxiliary slots, and its setters keep a matching back-link on
 * each node they store. KVizControlSetPlug shows the same rig as object properties whose connected
 * sources are the nodes; its values and property handles live in an internal block. ToPlug and
 * FromPlug match properties to slots through a user tag carrying the id, so the tags must be set
 * when the properties are made.
 */
#include "rigging/kviz_control_set_plug.h"

#include <cstring>
#include <vector>

#include "rigging/kviz_character.h"
#include "rigging/kviz_constraint_internal.h"
#include "scene/kviz_node.h"

namespace {

const char* const kErrorTexts[] = {"Error"};

// The position in the array is the effector id, so "LeftWristEffector" is id 3. The texts also
// name the plug's effector properties. Fewer texts than kEffectorCount would leave null entries,
// which the strcmp in GetEffectorIndex must not meet.
constexpr const char* kEffectorNames[KVizControlSet::kEffectorCount] = {
    "HipsEffector",
    "LeftAnkleEffector",
    "RightAnkleEffector",
    "LeftWristEffector",
    "RightWristEffector",
    "LeftKneeEffector",
    "RightKneeEffector",
    "LeftElbowEffector",
    "RightElbowEffector",
    "ChestOriginEffector",
    "ChestEndEffector",
    "LeftFootEffector",
    "RightFootEffector",
    "LeftShoulderEffector",
    "RightShoulderEffector",
    "HeadEffector",
    "LeftHipEffector",
    "RightHipEffector",
    "LeftHandEffector",
    "RightHandEffector",
    "LeftHandThumbEffector",
    "LeftHandIndexEffector",
    "LeftHandMiddleEffector",
    "LeftHandRingEffector",
    "LeftHandPinkyEffector",
    "LeftHandExtraFingerEffector",
    "RightHandThumbEffector",
    "RightHandIndexEffector",
    "RightHandMiddleEffector",
    "RightHandRingEffector",
    "RightHandPinkyEffector",
    "RightHandExtraFingerEffector",
    "LeftFootThumbEffector",
    "LeftFootIndexEffector",
    "LeftFootMiddleEffector",
    "LeftFootRingEffector",
    "LeftFootPinkyEffector",
    "LeftFootExtraFingerEffector",
    "RightFootThumbEffector",
    "RightFootIndexEffector",
    "RightFootMiddleEffector",
    "RightFootRingEffector",
    "RightFootPinkyEffector",
    "RightFootExtraFingerEffector",
};

// Added to an id to form a property's user tag, and subtracted to get it back: id 3 is stored as
// 1003. Links and effectors use the same range and are told apart by the list that holds them. A
// tag below 1000 gives a negative id, which both conversions skip.
constexpr int kTagBase = 1000;

// The kinds of a node's back-links that a control set makes.
constexpr int kBackLinkFk = 1;
// Link, effector and auxiliary ids overlap, so the kind keeps their back-links distinct when one
// node serves several slots.
constexpr int kBackLinkEffector = 2;
constexpr int kBackLinkAux = 3;

bool ValidLinkId(int id) {
    return id >= 0 && id < KVizControlSet::kLinkCount;
}

bool ValidEffectorId(int id) {
    return id >= 0 && id < KVizControlSet::kEffectorCount;
}

// Auxiliary indexes start at 1 because position 0 among a property's sources belongs to the
// effector itself. Storage is zero-based, so index 1 sits in slot 0 and index 14 in slot 13.
bool ValidAuxIndex(int auxIndex) {
    return auxIndex >= 1 && auxIndex <= KVizControlSet::kAuxCount;
}

// Answers null for every index, since the type's values have no texts to offer.
const char* NoEnumText(KPlug* /*owner*/, int /*index*/, int /*sameIndex*/, KProperty* /*p*/) {
    return nullptr;
}

}  // namespace

// The plug's block: the two values, and the handles of the link and effector properties made on
// the plug itself.
class KVizControlSetPlug_internal : public KVizTakeNodeContainer_internal {
public:
    // The local static makes the record on the first call; later calls return the same one.
    static TypeInfo& GetTypeRecord() {
        static KPlug::TypeInfo& record = KVizConstraintBlockRecord("KVizControlSetPlug_internal");
        return record;
    }

    explicit KVizControlSetPlug_internal(KVizControlSetPlug* owner)
        : KVizTakeNodeContainer_internal(owner), mPlug(owner) {
        GetTypeRecord();
        mType.Init("ControlSetType", this, &GetType, &SetType);
        mType.SetType(eKPropertyEnum);
        mType.SetEnumCallback(&NoEnumText);
        AddProperty(&mType);
        mUseAxis.Init("UseAxis", this, &GetUseAxis, &SetUseAxis);
        AddProperty(&mUseAxis);
        // Written straight to storage, and equal to the initial use-axis value of KVizControlSet.
        mUseAxis.GetStoredValue() = true;
    }

    // Closes the block unless it is already closed. The destructor body runs before the members
    // are destroyed, so mType and mUseAxis still exist while Close runs.
    ~KVizControlSetPlug_internal() override {
        if (!HasPlugFlag(kPlugClosed)) {
            EndUpdate();
            Close();
        }
    }

    TypeInfo* GetClassTypeInfo() const override { return &GetTypeRecord(); }

    // One property per named node id, then one per effector, each tagged 1000 + its id.
    void CreateLinkProperties() {
        // Ids without a name get no property, so a position in mLinks need not equal the node id.
        // If only id 5 had no name, position 5 would hold id 6 with tag 1006. Readers must
        // therefore take the id from the tag.
        for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) {
            const char* name = nullptr;
            if (!KVizCharacter::GetCharacterLinkName(id, name)) continue;
            mLinks.push_back(CreateTagged(name, id));
        }
        for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
            mEffectors.push_back(CreateTagged(kEffectorNames[id], id));
        }
    }

    KPropertyTemplate<KVizControlSet::EType> mType;
    KPropertyTemplate<bool> mUseAxis;
    std::vector<KVizProperty> mLinks;
    std::vector<KVizProperty> mEffectors;

private:
    // The property is made on the plug, not on this block; the block only keeps the handle.
    KVizProperty CreateTagged(const char* name, int id) {
        KVizProperty property = KVizProperty::Create(mPlug, name, DTObject, "");
        property.SetUserTag(kTagBase + id);
        return property;
    }
    // The cast in these four accessors relies on Init having been given this block as the owner.
    static KVizControlSet::EType GetType(KPlug* owner) {
        return static_cast<KVizControlSetPlug_internal*>(owner)->mType.GetStoredValue();
    }
    static void SetType(KPlug* owner, const KVizControlSet::EType& value) {
        static_cast<KVizControlSetPlug_internal*>(owner)->mType.GetStoredValue() = value;
    }
    static bool GetUseAxis(KPlug* owner) {
        return static_cast<KVizControlSetPlug_internal*>(owner)->mUseAxis.GetStoredValue();
    }
    static void SetUseAxis(KPlug* owner, const bool& value) {
        static_cast<KVizControlSetPlug_internal*>(owner)->mUseAxis.GetStoredValue() = value;
    }

    KVizControlSetPlug* mPlug;
};

// ---- control set --------------------------------------------------------------------------------

KVizControlSet::KVizControlSet(KVizCharacter* owner) : mOwner(owner) {
    ApplyPresets();
}

KVizControlSet::~KVizControlSet() {
    Reset();
}

// Null nodes are ignored here and in RemoveBackLink, so callers can pass empty slots. Both calls
// must use the same kind, id and subindex for a link to be found again.
void KVizControlSet::AddBackLink(KVizNode* node, int kind, int id, int subIndex) const {
    if (node) node->AddCharacterLink(mOwner, kind, id, subIndex);
}

void KVizControlSet::RemoveBackLink(KVizNode* node, int kind, int id, int subIndex) const {
    if (node) node->RemoveCharacterLink(mOwner, kind, id, subIndex);
}

// Only switches flags on, so it expects records holding their defaults. Effector 0 gets
// translation and rotation, effectors 1 and 2 also get both candidate flags, and effectors 3 and 4
// get translation and its candidate flag only.
void KVizControlSet::ApplyPresets() {
    mEffectors[0].mTActive = mEffectors[0].mRActive = true;
    for (int id : {1, 2}) {
        KVizControlSetEffectorRecord& effector = mEffectors[static_cast<std::size_t>(id)];
        effector.mTActive = effector.mRActive = true;
        effector.mCandidateTActive = effector.mCandidateRActive = true;
    }
    for (int id : {3, 4}) {
        KVizControlSetEffectorRecord& effector = mEffectors[static_cast<std::size_t>(id)];
        effector.mTActive = effector.mCandidateTActive = true;
    }
}

void KVizControlSet::Reset() {
    mType = 0;
    mLockTransform = false;
    mLock3DPick = false;
    for (int id = 0; id < kLinkCount; ++id) {
        KVizControlSetLinkRecord& link = mLinks[static_cast<std::size_t>(id)];
        // The back-link goes first, because clearing the record loses the only pointer to the node
        // held here.
        RemoveBackLink(link.mNode, kBackLinkFk, id, 0);
        link.Reset();
    }
    for (int id = 0; id < kEffectorCount; ++id) {
        KVizControlSetEffectorRecord& effector = mEffectors[static_cast<std::size_t>(id)];
        RemoveBackLink(effector.mNode, kBackLinkEffector, id, 0);
        effector.Reset();
        for (int aux = 1; aux <= kAuxCount; ++aux) {
            KVizNode*& slot = mAux[static_cast<std::size_t>(id)][static_cast<std::size_t>(aux - 1)];
            RemoveBackLink(slot, kBackLinkAux, id, aux - 1);
            slot = nullptr;
        }
    }
    // Must follow the loop, since resetting each effector record switches its flags off.
    ApplyPresets();
}

// Replaces a slot as a whole: the old node's back-link is removed, then the new one is added. A
// record with only a template name counts as set and is stored, but adds no back-link. An unset
// record empties the slot and still answers true.
bool KVizControlSet::SetControlSetLink(int nodeId, const KVizControlSetLinkRecord& link) {
    if (!ValidLinkId(nodeId)) return false;
    KVizControlSetLinkRecord& current = mLinks[static_cast<std::size_t>(nodeId)];
    RemoveBackLink(current.mNode, kBackLinkFk, nodeId, 0);
    if (!link.IsSet()) {
        current.Reset();
        return true;
    }
    current = link;
    AddBackLink(current.mNode, kBackLinkFk, nodeId, 0);
    return true;
}

bool KVizControlSet::GetControlSetLink(int nodeId, KVizControlSetLinkRecord* link) const {
    if (!ValidLinkId(nodeId)) return false;
    const KVizControlSetLinkRecord& current = mLinks[static_cast<std::size_t>(nodeId)];
    if (!current.IsSet()) return false;
    if (link) *link = current;
    return true;
}

// Unlike a link, an effector counts as set only through its node: without one, the flags passed in
// are discarded and the record returns to its defaults. Auxiliary nodes of the same effector are
// left alone.
bool KVizControlSet::SetEffector(int effectorId, const KVizControlSetEffectorRecord& effector) {
    if (!ValidEffectorId(effectorId)) return false;
    KVizControlSetEffectorRecord& current = mEffectors[static_cast<std::size_t>(effectorId)];
    RemoveBackLink(current.mNode, kBackLinkEffector, effectorId, 0);
    if (effector.mNode) {
        current = effector;
        AddBackLink(current.mNode, kBackLinkEffector, effectorId, 0);
    } else {
        current.Reset();
    }
    return true;
}

bool KVizControlSet::GetEffector(int effectorId, KVizControlSetEffectorRecord* effector) const {
    if (!ValidEffectorId(effectorId)) return false;
    const KVizControlSetEffectorRecord& current = mEffectors[static_cast<std::size_t>(effectorId)];
    if (!current.mNode) return false;
    if (effector) *effector = current;
    return true;
}

const KVizControlSetEffectorRecord& KVizControlSet::GetEffectorRecord(int effectorId) const {
    // Static because the function returns a reference, which must outlive the call.
    static const KVizControlSetEffectorRecord kEmpty;
    return ValidEffectorId(effectorId) ? mEffectors[static_cast<std::size_t>(effectorId)] : kEmpty;
}

// A null node empties the slot and still answers true; false means that an id or index was out of
// range. The back-link carries the zero-based slot number, as it does in Reset, so the two agree
// on what to remove.
bool KVizControlSet::SetEffectorAux(int effectorId, KVizNode* node, int auxIndex) {
    if (!ValidEffectorId(effectorId) || !ValidAuxIndex(auxIndex)) return false;
    KVizNode*& slot =
        mAux[static_cast<std::size_t>(effectorId)][static_cast<std::size_t>(auxIndex - 1)];
    RemoveBackLink(slot, kBackLinkAux, effectorId, auxIndex - 1);
    slot = node;
    AddBackLink(slot, kBackLinkAux, effectorId, auxIndex - 1);
    return true;
}

bool KVizControlSet::GetEffectorAux(int effectorId, KVizNode** node, int auxIndex) const {
    if (!ValidEffectorId(effectorId) || !ValidAuxIndex(auxIndex)) return false;
    KVizNode* slot =
        mAux[static_cast<std::size_t>(effectorId)][static_cast<std::size_t>(auxIndex - 1)];
    if (!slot) return false;
    if (node) *node = slot;
    return true;
}

const char* KVizControlSet::GetEffectorName(int effectorId) {
    return ValidEffectorId(effectorId) ? kEffectorNames[effectorId] : nullptr;
}

int KVizControlSet::GetEffectorIndex(const char* name) {
    if (!name) return -1;
    for (int id = 0; id < kEffectorCount; ++id) {
        if (std::strcmp(kEffectorNames[id], name) == 0) return id;
    }
    return -1;
}

// Template names, locks and effector flags have no place in the plug.
void KVizControlSet::ToPlug(KVizControlSetPlug* plug) const {
    if (!plug) return;
    plug->SetControlSetType(mType);
    plug->SetUseAxis(mUseAxis);
    for (int i = 0; i < plug->GetLinkPropertyCount(); ++i) {
        KVizProperty property = plug->GetLinkProperty(i);
        // Sources from an earlier conversion are dropped first, so the property ends up with the
        // current nodes only, and a slot without a node leaves it unconnected.
        property.DisconnectAllSrcObject();
        const int id = property.GetUserTag() - kTagBase;
        if (!ValidLinkId(id)) continue;
        KVizNode* node = mLinks[static_cast<std::size_t>(id)].mNode;
        if (node) property.ConnectSrcObject(node);
    }
    for (int i = 0; i < plug->GetEffectorPropertyCount(); ++i) {
        KVizProperty property = plug->GetEffectorProperty(i);
        property.DisconnectAllSrcObject();
        const int id = property.GetUserTag() - kTagBase;
        if (!ValidEffectorId(id)) continue;
        KVizNode* node = mEffectors[static_cast<std::size_t>(id)].mNode;
        // The effector has to be connected before its auxiliaries, because FromPlug tells them
        // apart by position.
        if (node) property.ConnectSrcObject(node);
        for (KVizNode* aux : mAux[static_cast<std::size_t>(id)]) {
            if (aux) property.ConnectSrcObject(aux);
        }
    }
}

// The position of a source decides its role: the first is the effector, the others its
// auxiliaries in order.
void KVizControlSet::FromPlug(KVizControlSetPlug* plug) {
    if (!plug) return;
    // Removes the old back-links and empties every slot before anything is read. It also sets the
    // type to 0, so the type must be copied afterwards.
    Reset();
    mType = plug->GetControlSetType();
    mUseAxis = plug->GetUseAxis();
    for (int i = 0; i < plug->GetLinkPropertyCount(); ++i) {
        const KVizProperty property = plug->GetLinkProperty(i);
        if (property.GetSrcObjectCount() == 0) continue;
        const int id = property.GetUserTag() - kTagBase;
        if (id < 0) continue;
        KVizControlSetLinkRecord link;
        // A source that is not a node gives null here, and the unset record then leaves the slot
        // empty.
        link.mNode = dynamic_cast<KVizNode*>(property.GetSrcObject());
        // Going through the setter creates the back-link and rejects ids of 191 and above.
        SetControlSetLink(id, link);
    }
    for (int i = 0; i < plug->GetEffectorPropertyCount(); ++i) {
        const KVizProperty property = plug->GetEffectorProperty(i);
        const int id = property.GetUserTag() - kTagBase;
        if (id < 0) continue;
        const int count = property.GetSrcObjectCount();
        // With sources A, B and C on the property tagged 1003, A becomes effector 3, B its
        // auxiliary 1 and C its auxiliary 2. Positions above 14 are refused by SetEffectorAux.
        for (int j = 0; j < count; ++j) {
            auto* node = dynamic_cast<KVizNode*>(property.GetSrcObject(KClassId(), j));
            if (j == 0) {
                // Only the node comes from the plug; the flags are the record's defaults and
                // replace any preset for this effector.
                KVizControlSetEffectorRecord effector;
                effector.mNode = node;
                SetEffector(id, effector);
            } else {
                SetEffectorAux(id, node, j);
            }
        }
    }
}

// ---- control-set plug ---------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizControlSetPlug)

KVizControlSetPlug::KVizControlSetPlug(KVizSdkManagerBase* manager, const char* name)
    : KVizTakeNodeContainer(manager, name, &mError), mError(kErrorTexts, 1) {
    // Assigned before the other steps, because they work on the block and the internal-object
    // accessors return it once it is set.
    mBlock = new KVizControlSetPlug_internal(this);
    mBlock->CreateLinkProperties();
    CreateDefaultTakeNode();
    mBlock->SetName(GetName());
    SyncPropertiesFromInternal();
}

KVizControlSetPlug::~KVizControlSetPlug() = default;

void KVizControlSetPlug::CreateInternalObject() {
    // With a block in place nothing is made, so the plug keeps a single internal object.
    if (!mBlock) KVizTakeNodeContainer::CreateInternalObject();
}

void KVizControlSetPlug::Destruct(bool recursive, bool dependents) {
    KVizTakeNodeContainer::Destruct(recursive, dependents);
    // Cleared only after the base call, so the accessors still return the block while the base
    // works. Afterwards the getters fall back to type 0, use-axis true and no properties.
    mBlock = nullptr;
}

KVizObject* KVizControlSetPlug::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizControlSetPlug* copy = Create(GetSdkManager(), GetName());
    if (!copy) return nullptr;
    // The qualified call runs the container's own copy; the plug's error status and two values are
    // then copied separately.
    copy->KVizTakeNodeContainer::CopyFrom(*this);
    copy->mError = mError;
    copy->SetControlSetType(GetControlSetType());
    copy->SetUseAxis(GetUseAxis());
    return copy;
}

KVizObject_internal* KVizControlSetPlug::GetInternalPlugImpl() const {
    // Without a block, the object stored by the base class is returned instead.
    return mBlock ? mBlock : GetStoredInternalObject();
}

KVizObject_internal* KVizControlSetPlug::GetInternalObjectImpl() const {
    return mBlock ? mBlock : GetStoredInternalObject();
}

KString KVizControlSetPlug::GetTypeName() const {
    return KString("ControlSetPlug");
}

KStringList KVizControlSetPlug::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("ControlSetPlug");
    return list;
}

// The block has no animatable property.
void KVizControlSetPlug::CreateTakeNodeCurves(KVizTakeNode* /*takeNode*/) {}

void KVizControlSetPlug::SetControlSetType(int type) {
    // EType has int as its underlying type, so any int survives the cast although only 0 is named.
    if (mBlock) mBlock->mType.SetValue(static_cast<KVizControlSet::EType>(type));
}

int KVizControlSetPlug::GetControlSetType() const {
    return mBlock ? static_cast<int>(mBlock->mType.GetStoredValue()) : 0;
}

void KVizControlSetPlug::SetUseAxis(bool useAxis) {
    if (mBlock) mBlock->mUseAxis.SetValue(useAxis);
}

bool KVizControlSetPlug::GetUseAxis() const {
    return mBlock ? mBlock->mUseAxis.GetStoredValue() : true;
}

int KVizControlSetPlug::GetLinkPropertyCount() const {
    return mBlock ? static_cast<int>(mBlock->mLinks.size()) : 0;
}

KVizProperty KVizControlSetPlug::GetLinkProperty(int index) const {
    // Without a block the count is 0, so every index is refused before mBlock is dereferenced.
    if (index < 0 || index >= GetLinkPropertyCount()) return KVizProperty();
    return mBlock->mLinks[static_cast<std::size_t>(index)];
}

int KVizControlSetPlug::GetEffectorPropertyCount() const {
    return mBlock ? static_cast<int>(mBlock->mEffectors.size()) : 0;
}

KVizProperty KVizControlSetPlug::GetEffectorProperty(int index) const {
    // The same check protects the block access here; the index is a list position, not a tag.
    if (index < 0 || index >= GetEffectorPropertyCount()) return KVizProperty();
    return mBlock->mEffectors[static_cast<std::size_t>(index)];
}
