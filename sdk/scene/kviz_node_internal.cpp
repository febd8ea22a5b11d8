#include "scene/kviz_node_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/object/kviz_property.h"
#include "core/plug/kdata_type.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute_internal.h"

namespace {

using Holder = KVizNode_internal;

// ---- value callbacks of the members: each goes through the holder's accessor ----

Holder* HolderOf(KPlug* owner) {
    return static_cast<Holder*>(owner);
}

#define TREVANE_NODE_CALLBACKS(Name, Kind, Slot)                           \
    Holder::Kind##Type Get##Name##Value(KPlug* owner) {                    \
        return HolderOf(owner)->Get##Name();                               \
    }                                                                      \
    void Set##Name##Value(KPlug* owner, const Holder::Kind##Type& value) { \
        HolderOf(owner)->Set##Name(value);                                 \
    }
TREVANE_NODE_MEMBERS(TREVANE_NODE_CALLBACKS)
#undef TREVANE_NODE_CALLBACKS

struct Callbacks {
    KPropertyCallback mGetter = nullptr;
    KPropertyCallback mSetter = nullptr;
};

struct CallbackTable {
    Callbacks mRows[Holder::eKindCount][Holder::kBoolCount];
    CallbackTable() {
#define TREVANE_NODE_CALLBACK_ROW(Name, Kind, Slot)                                         \
    mRows[Holder::e##Kind][Slot] = {reinterpret_cast<KPropertyCallback>(&Get##Name##Value), \
                                    reinterpret_cast<KPropertyCallback>(&Set##Name##Value)};
        TREVANE_NODE_MEMBERS(TREVANE_NODE_CALLBACK_ROW)
#undef TREVANE_NODE_CALLBACK_ROW
    }
};

const Callbacks& CallbacksOf(int kind, int slot) {
    static const CallbackTable table;
    return table.mRows[kind][slot];
}

// ---- the property list, in enumeration order ----

enum class Source { eMember, eCreated, eLookAt, eUpVector };

struct PropertyRow {
    const char* mName;
    Source mSource;
    int mKind;
    int mSlot;
    // The value once the node is built: bools and ints in the first component.
    double mValue[3];
    // Whether ResetTransformProperties sets it back.
    bool mReset;
};

constexpr PropertyRow B(const char* name, int slot, bool reset = true, double value = 0.0) {
    return {name, Source::eMember, Holder::eBool, slot, {value, 0, 0}, reset};
}
constexpr PropertyRow V(const char* name, int slot, double value = 0.0) {
    return {name, Source::eMember, Holder::eVector, slot, {value, value, value}, true};
}
constexpr PropertyRow D(const char* name, int slot, bool reset = false, double value = 0.0) {
    return {name, Source::eMember, Holder::eDouble, slot, {value, 0, 0}, reset};
}
constexpr PropertyRow I(const char* name, int slot, bool reset, double value = 0.0) {
    return {name, Source::eMember, Holder::eInt, slot, {value, 0, 0}, reset};
}
constexpr PropertyRow C(const char* name) {
    return {name, Source::eCreated, -1, -1, {0, 0, 0}, false};
}
constexpr PropertyRow L(const char* name, Source list) {
    return {name, list, -1, -1, {0, 0, 0}, false};
}

constexpr PropertyRow kRows[Holder::kPropertyCount] = {
    B("QuaternionInterpolate", 0),
    C("Visibility"),
    C("Lcl Translation"),
    C("Lcl Rotation"),
    C("Lcl Scaling"),
    V("RotationOffset", 0),
    V("RotationPivot", 1),
    V("ScalingOffset", 2),
    V("ScalingPivot", 3),
    B("TranslationActive", 1),
    V("TranslationMin", 4),
    V("TranslationMax", 5),
    B("TranslationMinX", 2),
    B("TranslationMinY", 3),
    B("TranslationMinZ", 4),
    B("TranslationMaxX", 5),
    B("TranslationMaxY", 6),
    B("TranslationMaxZ", 7),
    I("RotationOrder", 0, true),
    B("RotationSpaceForLimitOnly", 8),
    D("AxisLen", 0, true, 10.0),
    V("PreRotation", 6),
    V("PostRotation", 7),
    B("RotationActive", 9),
    V("RotationMin", 8),
    V("RotationMax", 9),
    B("RotationMinX", 10),
    B("RotationMinY", 11),
    B("RotationMinZ", 12),
    B("RotationMaxX", 13),
    B("RotationMaxY", 14),
    B("RotationMaxZ", 15),
    D("RotationStiffnessX", 1, true),
    D("RotationStiffnessY", 2, true),
    D("RotationStiffnessZ", 3, true),
    D("MinDampRangeX", 4),
    D("MinDampRangeY", 5),
    D("MinDampRangeZ", 6),
    D("MaxDampRangeX", 7),
    D("MaxDampRangeY", 8),
    D("MaxDampRangeZ", 9),
    D("MinDampStrengthX", 10),
    D("MinDampStrengthY", 11),
    D("MinDampStrengthZ", 12),
    D("MaxDampStrengthX", 13),
    D("MaxDampStrengthY", 14),
    D("MaxDampStrengthZ", 15),
    D("PreferedAngleX", 16),
    D("PreferedAngleY", 17),
    D("PreferedAngleZ", 18),
    I("InheritType", 1, true),
    B("ScalingActive", 16),
    V("ScalingMin", 10),
    V("ScalingMax", 11),
    B("ScalingMinX", 17),
    B("ScalingMinY", 18),
    B("ScalingMinZ", 19),
    B("ScalingMaxX", 20),
    B("ScalingMaxY", 21),
    B("ScalingMaxZ", 22),
    V("GeometricTranslation", 12),
    V("GeometricRotation", 13),
    V("GeometricScaling", 14, 1.0),
    L("LookAtProperty", Source::eLookAt),
    L("UpVectorProperty", Source::eUpVector),
    B("Show", 23, false, 1.0),
    B("NegativePercentShapeSupport", 24, false, 1.0),
    I("DefaultAttributeIndex", 2, false, -1.0),
};

static_assert(kRows[Holder::kFirstCreatedIndex].mSource == Source::eCreated &&
                  kRows[Holder::kFirstCreatedIndex + Holder::eCreatedCount - 1].mSource ==
                      Source::eCreated &&
                  kRows[Holder::kLookAtIndex].mSource == Source::eLookAt &&
                  kRows[Holder::kUpVectorIndex].mSource == Source::eUpVector,
              "the node reaches these properties by their place in the list");

const char* const kRotationOrderNames[] = {"Euler XYZ", "Euler XZY", "Euler YZX",  "Euler YXZ",
                                           "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
const char* const kInheritTypeNames[] = {"RrSs", "RrSs", "Rrs"};

const char* RotationOrderItem(KPlug*, int index, int, KProperty*) {
    return Holder::RotationOrderName(index);
}
const char* InheritTypeItem(KPlug*, int index, int, KProperty*) {
    return Holder::InheritTypeName(index);
}

// State flag of a property that the takes animate.
constexpr std::uint32_t kAnimatedFlag = 0x08;
constexpr std::uint32_t kObjectListStateFlag = 0x01;

}  // namespace

// ---- identity -----------------------------------------------------------------------------------

KPlug::TypeInfo& KVizNode_internal::GetTypeRecord() {
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizNode_internal");
    return record;
}

KPlug::TypeInfo* KVizNode_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

const char* KVizNode_internal::RotationOrderName(int value) {
    return value >= 0 && value < 7 ? kRotationOrderNames[value] : nullptr;
}

const char* KVizNode_internal::InheritTypeName(int value) {
    return value >= 0 && value < 3 ? kInheritTypeNames[value] : nullptr;
}

// ---- accessors ----------------------------------------------------------------------------------

namespace {
template <class T>
T Load(const T& stored) {
    return stored;
}
KgeTVector Load(const double (&stored)[3]) {
    KgeTVector value;
    for (int i = 0; i < 3; ++i) value[i] = stored[i];
    return value;
}

bool SameBits(const double* a, const double* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// Each member's slot in its kind's storage, by name.
enum MemberSlot : int {
#define TREVANE_NODE_MEMBER_SLOT(Name, Kind, Index) k##Name##Slot = Index,
    TREVANE_NODE_MEMBERS(TREVANE_NODE_MEMBER_SLOT)
#undef TREVANE_NODE_MEMBER_SLOT
};

constexpr std::uint32_t Bit(int slot) { return std::uint32_t{1} << slot; }
// The members the limits load from. A store into any other member leaves held-back limits held:
// it changes nothing they load, and loading them makes the transform data (a node given its
// attribute would otherwise have it made).
constexpr std::uint32_t kLimitBools =
    Bit(kTranslationActiveSlot) | Bit(kTranslationMinXSlot) | Bit(kTranslationMinYSlot) |
    Bit(kTranslationMinZSlot) | Bit(kTranslationMaxXSlot) | Bit(kTranslationMaxYSlot) |
    Bit(kTranslationMaxZSlot) | Bit(kRotationActiveSlot) | Bit(kRotationMinXSlot) |
    Bit(kRotationMinYSlot) | Bit(kRotationMinZSlot) | Bit(kRotationMaxXSlot) |
    Bit(kRotationMaxYSlot) | Bit(kRotationMaxZSlot) | Bit(kScalingActiveSlot) |
    Bit(kScalingMinXSlot) | Bit(kScalingMinYSlot) | Bit(kScalingMinZSlot) | Bit(kScalingMaxXSlot) |
    Bit(kScalingMaxYSlot) | Bit(kScalingMaxZSlot);
constexpr std::uint32_t kLimitVectors = Bit(kTranslationMinSlot) | Bit(kTranslationMaxSlot) |
                                        Bit(kRotationMinSlot) | Bit(kRotationMaxSlot) |
                                        Bit(kScalingMinSlot) | Bit(kScalingMaxSlot);

// The initial limit blocks' bounds, by vector slot; only the limit vectors' rows are used.
struct LimitBounds {
    double mVectors[Holder::kVectorCount][3] = {};
    std::uint16_t mSlots = 0;
    LimitBounds() {
        const KVizTransformData initial;
        const KVizLimitBlock* blocks[3] = {&initial.mTranslationLimits,
                                           &initial.mRotationSpace.mRotationLimits,
                                           &initial.mScalingLimits};
        // Minimum then maximum of translation, rotation and scaling.
        const int slots[3][2] = {{kTranslationMinSlot, kTranslationMaxSlot},
                                 {kRotationMinSlot, kRotationMaxSlot},
                                 {kScalingMinSlot, kScalingMaxSlot}};
        for (int kind = 0; kind < 3; ++kind) {
            for (int bound = 0; bound < 2; ++bound) {
                const KVizVec4& value = bound == 0 ? blocks[kind]->mMin : blocks[kind]->mMax;
                const int slot = slots[kind][bound];
                for (int i = 0; i < 3; ++i) mVectors[slot][i] = value[i];
                mSlots = static_cast<std::uint16_t>(mSlots | (1u << slot));
            }
        }
    }
};

const LimitBounds& InitialLimitBounds() {
    static const LimitBounds bounds;
    return bounds;
}

std::uint16_t SlotBit(int slot) {
    return static_cast<std::uint16_t>(1u << slot);
}
}  // namespace

#define TREVANE_NODE_ACCESSOR_BODIES(Name, Kind, Slot)             \
    void KVizNode_internal::Set##Name(const Kind##Type& value) {   \
        Store##Kind(Slot, value);                                  \
    }                                                              \
    KVizNode_internal::Kind##Type KVizNode_internal::Get##Name() { \
        return Load(Kind##ToRead(Slot));                           \
    }
TREVANE_NODE_MEMBERS(TREVANE_NODE_ACCESSOR_BODIES)
#undef TREVANE_NODE_ACCESSOR_BODIES

// The writer reads every member of every node, most of them not held: the initial values are
// reached without a call.
const double (&KVizNode_internal::VectorToRead(int slot) const)[3] {
    if (const KVizNodeSparseRows::Row* held = mWide.Find(slot)) return *held;
    if (mValues.mInitialLimitBounds & SlotBit(slot)) return InitialLimitBounds().mVectors[slot];
    static const WideValues& initial = InitialWideValues();
    return initial.mVectors[slot];
}

double KVizNode_internal::DoubleToRead(int slot) const {
    if (const KVizNodeSparseRows::Row* held = mWide.Find(kFirstDoubleRow + slot)) return (*held)[0];
    static const WideValues& initial = InitialWideValues();
    return initial.mDoubles[slot];
}

// Held-back limits are loaded before a member they load from changes: they are loaded from the
// members' values of the time of the load. No integer or double member is one of them.
void KVizNode_internal::StoreBool(int slot, bool value) {
    if (mValues.mBools[slot] == value) return;
    if (kLimitBools & Bit(slot)) LoadHeldBackLimits();
    mValues.mBools[slot] = value;
}

void KVizNode_internal::SetRotationActiveKeepingHeldLimits(bool active) {
    if (!mValues.mLimitsToLoad) return StoreBool(kRotationActiveSlot, active);
    mValues.mBools[kRotationActiveSlot] = active;
}

void KVizNode_internal::StoreInt(int slot, int value) {
    if (mValues.mInts[slot] == value) return;
    mValues.mInts[slot] = value;
}

void KVizNode_internal::StoreDouble(int slot, double value) {
    const double held = DoubleToRead(slot);
    if (SameBits(&held, &value, 1)) return;
    const double row[3] = {value, 0.0, 0.0};
    mWide.Hold(kFirstDoubleRow + slot, row)[0] = value;
}

void KVizNode_internal::StoreVector(int slot, const KgeTVector& value) {
    const double xyz[3] = {value[0], value[1], value[2]};
    if (SameBits(VectorToRead(slot), xyz, 3)) return;
    if (kLimitVectors & Bit(slot)) LoadHeldBackLimits();
    if (KVizNodeSparseRows::Row* held = mWide.Find(slot)) {
        std::memcpy(*held, xyz, sizeof(xyz));
        return;
    }
    // Back to the initial value, or to the initial limit blocks' bound: a bit says which.
    const std::uint16_t bit = SlotBit(slot);
    if (SameBits(InitialWideValues().mVectors[slot], xyz, 3)) {
        mValues.mInitialLimitBounds =
            static_cast<std::uint16_t>(mValues.mInitialLimitBounds & ~bit);
        return;
    }
    if ((InitialLimitBounds().mSlots & bit) &&
        SameBits(InitialLimitBounds().mVectors[slot], xyz, 3)) {
        mValues.mInitialLimitBounds = static_cast<std::uint16_t>(mValues.mInitialLimitBounds | bit);
        return;
    }
    mWide.Hold(slot, xyz);
    mValues.mInitialLimitBounds = static_cast<std::uint16_t>(mValues.mInitialLimitBounds & ~bit);
}

// ---- construction -------------------------------------------------------------------------------

KVizNode_internal::KVizNode_internal(KVizNode* node)
    : KVizTakeNodeContainer_internal(node), mNode(node) {
    // The properties this class made are its members: a node that cannot be made closes while they
    // still stand, as its destructor does, not later in the base's destructor after they are gone.
    try {
        MakeProperties();
    } catch (...) {
        if (!HasPlugFlag(kPlugClosed)) {
            EndUpdate();
            Close();
        }
        throw;
    }
}

void KVizNode_internal::MakeProperties() {
    GetTypeRecord();
    // Every entry waits to be reached: the holder adopts each property as it is made. The list
    // takes them as one run, in one step.
    AddDeferredProperties(0, kPropertyCount);
    SetShow(true);
    SetNegativePercentShapeSupport(true);
    SetDefaultAttributeIndex(-1);
}

namespace {

template <class T>
std::unique_ptr<KProperty> BoundMember(const char* name, KPlug* owner, const Callbacks& callbacks) {
    std::unique_ptr<KProperty> property = std::make_unique<KPropertyTemplate<T>>();
    property->Init(name, owner, callbacks.mGetter, callbacks.mSetter);
    return property;
}

// The rotation order and the inherit type are enumerations.
void MakeEnumeration(const PropertyRow& row, KProperty& property) {
    if (row.mKind != Holder::eInt || row.mSlot >= 2) return;
    property.SetType(eKPropertyEnum);
    property.SetEnumCallback(row.mSlot == 0 ? &RotationOrderItem : &InheritTypeItem);
}

const PropertyRow* MemberRow(int slot) {
    if (slot < 0 || slot >= Holder::kPropertyCount || kRows[slot].mSource != Source::eMember) {
        return nullptr;
    }
    return &kRows[slot];
}

// An unbound property of the member's kind, holding the member's current value and owned by no
// one: it reads as the bound one would, and building it touches nothing of the holder.
template <class T>
void ReadStandIn(const PropertyRow& row, Holder* holder, KObject::DeferredReader read,
                 void* context) {
    KPropertyTemplate<T> standIn;
    standIn.Init(row.mName, nullptr, nullptr, nullptr);
    const auto getter =
        reinterpret_cast<T (*)(KPlug*)>(CallbacksOf(row.mKind, row.mSlot).mGetter);
    standIn.GetStoredValue() = getter(holder);
    MakeEnumeration(row, standIn);
    read(standIn, context);
}

}  // namespace

namespace {

// The data type named like the node's own channel property which: every animated node makes
// these, and finding a type by its name compares texts a dozen times. The types of these names
// are registered with the library and stay so, each found the same from then on; a name not (yet)
// registered is looked for again.
KDataType* CreatedDataType(int which) {
    static KDataType* const found[Holder::eCreatedCount] = {
        KDataType::Find(kRows[Holder::kFirstCreatedIndex + 0].mName),
        KDataType::Find(kRows[Holder::kFirstCreatedIndex + 1].mName),
        KDataType::Find(kRows[Holder::kFirstCreatedIndex + 2].mName),
        KDataType::Find(kRows[Holder::kFirstCreatedIndex + 3].mName)};
    static_assert(Holder::eCreatedCount == 4, "one type for each of the node's own channels");
    KDataType* type = found[which];
    return type ? type : KDataType::Find(kRows[Holder::kFirstCreatedIndex + which].mName);
}

// One of the node's own channel properties, as the holder's CreateProperty would have made it
// (stored value, data type of its name, animatable and animated), but listed by its slot: the
// holder keeps it.
template <class T>
void InitCreated(KPropertyTemplate<T>& property, int which, KPlug* owner) {
    property.Init(kRows[Holder::kFirstCreatedIndex + which].mName, owner, nullptr, nullptr);
    property.SetDataType(CreatedDataType(which));
    property.ModifyInfoFlag(kPropertyAnimatable, true);
    property.ModifyFlag(kAnimatedFlag, true);
}

void InitTargetList(KPropertyObjectList& list, const char* name, KPlug* owner) {
    list.Init(name, owner, nullptr, nullptr);
    list.SetType(eKPropertyObject);
    list.SetItemType(0, *Holder::GetTypeRecord().mTypeId);
    list.ModifyPlugFlags(0x01, true);
    list.ModifyPlugFlags(0x06, false);
    list.ModifyFlag(kObjectListStateFlag, true);
}

bool IsCreatedSlot(int slot) {
    return slot >= 0 && slot < Holder::kPropertyCount && kRows[slot].mSource == Source::eCreated;
}

// Room for one more made property, taken before it is made so that keeping it cannot fail. A node
// whose channels are animated makes its visibility and its three transform vectors one after the
// other: the first takes room for all of them, and the room doubles after that, where room for
// one more each time took a new block for each.
void ReserveOneMore(std::vector<std::unique_ptr<KProperty>>& made) {
    if (made.size() < made.capacity()) return;
    made.reserve(std::max<std::size_t>(Holder::eCreatedCount, made.capacity() * 2));
}

}  // namespace

void KVizNode_internal::LoadCreated(int which, KPropertyTemplate<double>& visibility) const {
    static_cast<void>(which);
    visibility.GetStoredValue() = mVisibility;
}

void KVizNode_internal::LoadCreated(int which, KPropertyTemplate<KgeTVector>& vector) const {
    KgeTVector& value = vector.GetStoredValue();
    for (int i = 0; i < 3; ++i) value[i] = mLcl[which - 1][i];
}

template <class T>
KProperty* KVizNode_internal::MakeCreatedOf(int which) {
    // Room first: a property adopted by the holder and then dropped would leave it short.
    ReserveOneMore(mMade);
    auto made = std::make_unique<KPropertyTemplate<T>>();
    InitCreated(*made, which, this);
    LoadCreated(which, *made);
    mCreated[which] = made.get();
    mMade.push_back(std::move(made));
    return mCreated[which];
}

KProperty* KVizNode_internal::MakeCreatedProperty(int which) {
    return which == eVisibility ? MakeCreatedOf<double>(which) : MakeCreatedOf<KgeTVector>(which);
}

template <class T>
void KVizNode_internal::ReadCreatedStandIn(int which, DeferredReader read, void* context) const {
    KPropertyTemplate<T> standIn;
    InitCreated(standIn, which, nullptr);
    LoadCreated(which, standIn);
    read(standIn, context);
}

bool KVizNode_internal::ListsSlot(int slot) const {
    // Each entry stands at its slot's place until the list loses one, which few holders do.
    if (GetPropertySlotAt(slot) == slot) return true;
    for (int i = 0; i < GetPropertyCount(); ++i) {
        if (GetPropertySlotAt(i) == slot) return true;
    }
    return false;
}

KProperty* KVizNode_internal::MakeCreated(int which) {
    if (mCreated[which]) return mCreated[which];
    return GetDeferredProperty(kFirstCreatedIndex + which);
}

bool KVizNode_internal::ReadCreated(int which, double (&values)[3]) const {
    if (KProperty* made = mCreated[which]) {
        double held[16] = {};
        made->GetAsDoubles(held);
        for (int i = 0; i < 3; ++i) values[i] = held[i];
        return true;
    }
    if (!ListsSlot(kFirstCreatedIndex + which)) return false;
    if (which == eVisibility) {
        values[0] = mVisibility;
    } else {
        for (int i = 0; i < 3; ++i) values[i] = mLcl[which - 1][i];
    }
    return true;
}

bool KVizNode_internal::WriteUnmadeCreated(int which, const double (&values)[3]) {
    if (mCreated[which] || !ListsSlot(kFirstCreatedIndex + which)) return false;
    if (which == eVisibility) {
        mVisibility = values[0];
    } else {
        for (int i = 0; i < 3; ++i) mLcl[which - 1][i] = values[i];
    }
    return true;
}

int KVizNode_internal::PeekUnmadeChannel(const char* listed, double (&values)[4]) const {
    for (int which = 0; which < eCreatedCount; ++which) {
        if (listed != kRows[kFirstCreatedIndex + which].mName) continue;
        double read[3] = {};
        if (mCreated[which] || !ReadCreated(which, read)) return -1;
        for (int i = 0; i < 3; ++i) values[i] = read[i];
        return which == eVisibility ? eVizValueDouble : eVizValueDouble3;
    }
    return -1;
}

KPropertyObjectList* KVizNode_internal::MakeTargetList(bool lookAt) {
    if (KPropertyObjectList* made = PeekTargetList(lookAt)) return made;
    return static_cast<KPropertyObjectList*>(
        GetDeferredProperty(lookAt ? kLookAtIndex : kUpVectorIndex));
}

KProperty* KVizNode_internal::MakeObjectList(int slot) {
    std::unique_ptr<KPropertyObjectList>& place = mTargetLists[slot == kLookAtIndex ? 0 : 1];
    if (place) return place.get();
    auto list = std::make_unique<KPropertyObjectList>();
    InitTargetList(*list, kRows[slot].mName, this);
    place = std::move(list);
    return place.get();
}

KProperty* KVizNode_internal::MakeDeferredProperty(int slot) {
    if (IsCreatedSlot(slot)) return MakeCreatedProperty(slot - kFirstCreatedIndex);
    if (slot == kLookAtIndex || slot == kUpVectorIndex) return MakeObjectList(slot);
    const PropertyRow* found = MemberRow(slot);
    if (!found) return nullptr;
    const PropertyRow& row = *found;
    const Callbacks& callbacks = CallbacksOf(row.mKind, row.mSlot);
    ReserveOneMore(mMade);
    std::unique_ptr<KProperty> property;
    switch (row.mKind) {
        case eBool:
            property = BoundMember<bool>(row.mName, this, callbacks);
            break;
        case eVector:
            property = BoundMember<KgeTVector>(row.mName, this, callbacks);
            break;
        case eDouble:
            property = BoundMember<double>(row.mName, this, callbacks);
            break;
        default:
            property = BoundMember<int>(row.mName, this, callbacks);
            break;
    }
    MakeEnumeration(row, *property);
    mMade.push_back(std::move(property));
    return mMade.back().get();
}

bool KVizNode_internal::ReadDeferredProperty(int slot, DeferredReader read, void* context) const {
    if (!read) return false;
    if (IsCreatedSlot(slot)) {
        const int which = slot - kFirstCreatedIndex;
        if (which == eVisibility) {
            ReadCreatedStandIn<double>(which, read, context);
        } else {
            ReadCreatedStandIn<KgeTVector>(which, read, context);
        }
        return true;
    }
    if (slot == kLookAtIndex || slot == kUpVectorIndex) {
        // Still to be made, it holds no target.
        KPropertyObjectList standIn;
        InitTargetList(standIn, kRows[slot].mName, nullptr);
        read(standIn, context);
        return true;
    }
    const PropertyRow* row = MemberRow(slot);
    if (!row) return false;
    // The getters are the holder's accessors, which a read leaves as they are.
    auto* holder = const_cast<KVizNode_internal*>(this);
    switch (row->mKind) {
        case eBool:
            ReadStandIn<bool>(*row, holder, read, context);
            break;
        case eVector:
            ReadStandIn<KgeTVector>(*row, holder, read, context);
            break;
        case eDouble:
            ReadStandIn<double>(*row, holder, read, context);
            break;
        default:
            ReadStandIn<int>(*row, holder, read, context);
            break;
    }
    return true;
}

namespace {
// The members' getters by kind and slot, with their own types, fixed at build time: a reader asks
// for one for every built-in of every node it reads, where the table of untyped callbacks is
// looked up through its first-use guard.
struct TypedGetters {
    Holder::BoolType (*mBool[Holder::kBoolCount])(KPlug*) = {};
    Holder::VectorType (*mVector[Holder::kVectorCount])(KPlug*) = {};
    Holder::DoubleType (*mDouble[Holder::kDoubleCount])(KPlug*) = {};
    Holder::IntType (*mInt[Holder::kIntCount])(KPlug*) = {};
};

constexpr TypedGetters MakeTypedGetters() {
    TypedGetters getters;
#define TREVANE_NODE_TYPED_GETTER(Name, Kind, Slot) getters.m##Kind[Slot] = &Get##Name##Value;
    TREVANE_NODE_MEMBERS(TREVANE_NODE_TYPED_GETTER)
#undef TREVANE_NODE_TYPED_GETTER
    return getters;
}

constexpr TypedGetters kTypedGetters = MakeTypedGetters();
}  // namespace

bool KVizNode_internal::ReadDeferredNumbers(int slot, double (&values)[4], int& type) const {
    // The own channels are animatable and the target lists hold objects: their stand-ins give no
    // numbers, which is said here without building one (a writer asks for each on every node).
    if (IsCreatedSlot(slot) || slot == kLookAtIndex || slot == kUpVectorIndex) {
        type = eKPropertyUnknown;
        return true;
    }
    const PropertyRow* row = MemberRow(slot);
    if (!row) return false;
    auto* holder = const_cast<KVizNode_internal*>(this);
    switch (row->mKind) {
        case eBool:
            values[0] = kTypedGetters.mBool[row->mSlot](holder) ? 1.0 : 0.0;
            type = eKPropertyBool;
            return true;
        case eVector: {
            const KgeTVector value = kTypedGetters.mVector[row->mSlot](holder);
            for (int i = 0; i < 3; ++i) values[i] = value[i];
            type = eKPropertyVector3D;
            return true;
        }
        case eDouble:
            values[0] = kTypedGetters.mDouble[row->mSlot](holder);
            type = eKPropertyDouble;
            return true;
        default:
            values[0] = kTypedGetters.mInt[row->mSlot](holder);
            // The rotation order and the inherit type are enumerations (MakeEnumeration).
            type = row->mKind == eInt && row->mSlot < 2 ? eKPropertyEnum : eKPropertyInt;
            return true;
    }
}

namespace {
KgeTVector VectorOf(const double (&values)[4]) {
    KgeTVector value;
    for (int i = 0; i < 3; ++i) value[i] = values[i];
    return value;
}

// Hands the value to the member's setter, as its made property does.
template <class T>
void WriteThroughSetter(const PropertyRow& row, Holder* holder, const T& value) {
    const auto setter =
        reinterpret_cast<void (*)(KPlug*, const T&)>(CallbacksOf(row.mKind, row.mSlot).mSetter);
    setter(holder, value);
}
}  // namespace

bool KVizNode_internal::WriteDeferredProperty(int slot, const double (&values)[4]) {
    const PropertyRow* row = MemberRow(slot);
    if (!row) return false;
    switch (row->mKind) {
        case eBool:
            WriteThroughSetter<bool>(*row, this, values[0] != 0.0);
            break;
        case eVector:
            WriteThroughSetter<KgeTVector>(*row, this, VectorOf(values));
            break;
        case eDouble:
            WriteThroughSetter<double>(*row, this, values[0]);
            break;
        default:
            WriteThroughSetter<int>(*row, this, static_cast<int>(values[0]));
            break;
    }
    return true;
}

const char* KVizNode_internal::GetDeferredPropertyName(int slot) const {
    return slot >= 0 && slot < kPropertyCount ? kRows[slot].mName : "";
}

KVizNode_internal::~KVizNode_internal() {
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

void KVizNode_internal::Destroy() {
    // Its room is the node's: the node ends it, as a mirror that may be destroyed would be.
    if (HasPlugFlag(kPlugDestroyable)) mNode->EndHolder();
}

namespace {
// The reset rows' values into the stores; rows of other kinds are left alone.
template <class Bools, class Vectors, class Doubles, class Ints>
void ResetRows(Bools bools, Vectors vectors, Doubles doubles, Ints ints) {
    for (const PropertyRow& row : kRows) {
        if (row.mSource != Source::eMember || !row.mReset) continue;
        switch (row.mKind) {
            case Holder::eBool:
                if (bools) bools[row.mSlot] = row.mValue[0] != 0.0;
                break;
            case Holder::eVector:
                for (int i = 0; vectors && i < 3; ++i) vectors[row.mSlot][i] = row.mValue[i];
                break;
            case Holder::eDouble:
                if (doubles) doubles[row.mSlot] = row.mValue[0];
                break;
            default:
                if (ints) ints[row.mSlot] = static_cast<int>(row.mValue[0]);
                break;
        }
    }
}
}  // namespace

const KVizNode_internal::WideValues& KVizNode_internal::InitialWideValues() {
    static const WideValues initial = [] {
        WideValues values;
        ResetRows(static_cast<bool*>(nullptr), values.mVectors, values.mDoubles,
                  static_cast<int*>(nullptr));
        return values;
    }();
    return initial;
}

namespace {
// The reset rows gathered by kind once: every node's constructor resets, and walking the whole
// property table for it cost more than the rest of making the holder.
struct ResetPlan {
    template <class T, int N>
    struct Part {
        int mSlots[N] = {};
        T mValues[N] = {};
        int mCount = 0;
        void Add(int slot, const T& value) {
            mSlots[mCount] = slot;
            mValues[mCount++] = value;
        }
    };
    struct Vector {
        double mXyz[3];
    };
    Part<bool, Holder::kBoolCount> mBools;
    Part<int, Holder::kIntCount> mInts;
    Part<double, Holder::kDoubleCount> mDoubles;
    Part<Vector, Holder::kVectorCount> mVectors;
    ResetPlan() {
        for (const PropertyRow& row : kRows) {
            if (row.mSource != Source::eMember || !row.mReset) continue;
            switch (row.mKind) {
                case Holder::eBool:
                    mBools.Add(row.mSlot, row.mValue[0] != 0.0);
                    break;
                case Holder::eVector:
                    mVectors.Add(row.mSlot, Vector{{row.mValue[0], row.mValue[1], row.mValue[2]}});
                    break;
                case Holder::eDouble:
                    mDoubles.Add(row.mSlot, row.mValue[0]);
                    break;
                default:
                    mInts.Add(row.mSlot, static_cast<int>(row.mValue[0]));
                    break;
            }
        }
    }
};

const ResetPlan& TheResetPlan() {
    static const ResetPlan plan;
    return plan;
}
}  // namespace

void KVizNode_internal::ResetTransformProperties() {
    LoadHeldBackLimits();
    // Vectors and doubles not held yet read as reset already, once the limit vectors no longer
    // read as the limit blocks' bounds.
    mValues.mInitialLimitBounds = 0;
    const ResetPlan& plan = TheResetPlan();
    for (int i = 0; i < plan.mBools.mCount; ++i) {
        mValues.mBools[plan.mBools.mSlots[i]] = plan.mBools.mValues[i];
    }
    for (int i = 0; i < plan.mInts.mCount; ++i) {
        mValues.mInts[plan.mInts.mSlots[i]] = plan.mInts.mValues[i];
    }
    if (mWide.Empty()) return;
    for (int i = 0; i < plan.mDoubles.mCount; ++i) {
        if (KVizNodeSparseRows::Row* held = mWide.Find(kFirstDoubleRow + plan.mDoubles.mSlots[i]))
            (*held)[0] = plan.mDoubles.mValues[i];
    }
    for (int i = 0; i < plan.mVectors.mCount; ++i) {
        if (KVizNodeSparseRows::Row* held = mWide.Find(plan.mVectors.mSlots[i]))
            std::memcpy(*held, plan.mVectors.mValues[i].mXyz,
                        sizeof(plan.mVectors.mValues[i].mXyz));
    }
}

const KVizNodePivotSet& KVizNode_internal::PeekPivotSet(int set) const {
    static const KVizNodePivotSet initial;
    return mTransform ? mTransform->mPivotSets[set] : initial;
}

const KVizTransformData& KVizNode_internal::PeekTransformData(KVizTransformData& scratch) const {
    if (mTransform) return mTransform->mData;
    scratch = KVizTransformData();
    scratch.mInheritType = mValues.mDataInheritType;
    // The load only reads the members, through their accessors.
    if (mValues.mLimitsToLoad) const_cast<KVizNode_internal*>(this)->LoadLimitsInto(scratch);
    return scratch;
}
