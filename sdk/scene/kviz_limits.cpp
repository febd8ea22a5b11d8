/*
 * Reads and writes translation, rotation and scaling limits directly in a transform record, so a
 * change made through a handle on a node's record is a change to that node. The three handles of a
 * set refer to the same record and differ only in the kind that picks their block. Two levels of
 * switches share a block's flags: one active bit for the whole block, and separate minimum and
 * maximum bits for each axis. The accessor at the end puts the older file form's terms on top of a
 * set, checking the kind index before it reaches a block.
 */
#include "scene/kviz_limits.h"

#include "scene/kviz_node.h"

namespace {

// Both tables are in x, y, z order, matching the argument order of SetBits and GetBits.
constexpr int32_t kMinBits[3] = {KVizLimitBlock::eMIN_X, KVizLimitBlock::eMIN_Y,
                                 KVizLimitBlock::eMIN_Z};
constexpr int32_t kMaxBits[3] = {KVizLimitBlock::eMAX_X, KVizLimitBlock::eMAX_Y,
                                 KVizLimitBlock::eMAX_Z};

// The range test relies on the three kinds being consecutive, 0 to 2.
bool IsKind(int kind) {
    return kind >= KVizLimits::eTranslation && kind <= KVizLimits::eScaling;
}

// The result points into the record itself, so it stays valid only as long as the record does.
// Rotation limits sit one level deeper, inside the rotation space.
KVizLimitBlock* BlockOf(KVizTransformData* record, int kind) {
    if (!record) return nullptr;
    switch (kind) {
        case KVizLimits::eTranslation:
            return &record->mTranslationLimits;
        case KVizLimits::eRotation:
            return &record->mRotationSpace.mRotationLimits;
        case KVizLimits::eScaling:
            return &record->mScalingLimits;
        default:
            return nullptr;
    }
}

// Writes all three axes: a false argument clears its bit rather than leaving it alone. With x and
// z true and y false, bits[0] and bits[2] are set and bits[1] is cleared, while flags outside the
// table, such as the active bit, keep their value.
void SetBits(KVizLimitBlock* block, const int32_t (&bits)[3], bool x, bool y, bool z) {
    if (!block) return;
    const bool on[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        block->mFlags = on[i] ? (block->mFlags | bits[i]) : (block->mFlags & ~bits[i]);
    }
}

void GetBits(const KVizLimitBlock* block, const int32_t (&bits)[3], bool& x, bool& y, bool& z) {
    if (!block) return;
    x = (block->mFlags & bits[0]) != 0;
    y = (block->mFlags & bits[1]) != 0;
    z = (block->mFlags & bits[2]) != 0;
}

void StoreXYZ(KVizVec4& target, const KVizVec4& value) {
    for (int i = 0; i < 3; ++i) target[i] = value[i];
}

}  // namespace

// ---- KVizLimits ---------------------------------------------------------------------------------

KVizLimits::KVizLimits(KVizTransformData* record)
    : mOwns(record == nullptr), mRecord(record ? record : new KVizTransformData()) {}

KVizLimits::~KVizLimits() {
    if (mOwns) delete mRecord;
}

// Handles on the same record have nothing to copy. Otherwise only the record's contents change:
// this handle keeps its own kind, record pointer and ownership.
KVizLimits& KVizLimits::operator=(const KVizLimits& other) {
    if (mRecord != other.mRecord) *mRecord = *other.mRecord;
    return *this;
}

KVizLimitBlock* KVizLimits::GetBlock() const {
    return BlockOf(mRecord, mKind);
}

void KVizLimits::SetLimitMinActive(bool x, bool y, bool z) {
    SetBits(GetBlock(), kMinBits, x, y, z);
}

void KVizLimits::GetLimitMinActive(bool& x, bool& y, bool& z) const {
    GetBits(GetBlock(), kMinBits, x, y, z);
}

void KVizLimits::SetLimitMaxActive(bool x, bool y, bool z) {
    SetBits(GetBlock(), kMaxBits, x, y, z);
}

void KVizLimits::GetLimitMaxActive(bool& x, bool& y, bool& z) const {
    GetBits(GetBlock(), kMaxBits, x, y, z);
}

bool KVizLimits::GetLimitSomethingActive() const {
    const KVizLimitBlock* block = GetBlock();
    return block && (block->mFlags & KVizLimitBlock::eAXIS_MASK) != 0;
}

void KVizLimits::SetLimitMin(const KVizVec4& minimum) {
    if (KVizLimitBlock* block = GetBlock()) StoreXYZ(block->mMin, minimum);
}

void KVizLimits::SetLimitMax(const KVizVec4& maximum) {
    if (KVizLimitBlock* block = GetBlock()) StoreXYZ(block->mMax, maximum);
}

KVizVec4 KVizLimits::GetLimitMin() const {
    const KVizLimitBlock* block = GetBlock();
    return block ? KVizVec4(block->mMin[0], block->mMin[1], block->mMin[2], 0.0) : KVizVec4();
}

KVizVec4 KVizLimits::GetLimitMax() const {
    const KVizLimitBlock* block = GetBlock();
    return block ? KVizVec4(block->mMax[0], block->mMax[1], block->mMax[2], 0.0) : KVizVec4();
}

// ---- KVizNodeLimitSet ---------------------------------------------------------------------------

KVizNodeLimitSet::KVizNodeLimitSet(KVizNode* node, KeepBlocks)
    : mTranslation(&node->GetTransformData()),
      mRotation(&node->GetTransformData()),
      mScaling(&node->GetTransformData()),
      mNode(node) {
    // A handle starts with kind -1, which selects no block, so the kinds must be set before any
    // limit is read or written through it.
    mTranslation.SetKind(KVizLimits::eTranslation);
    mRotation.SetKind(KVizLimits::eRotation);
    mScaling.SetKind(KVizLimits::eScaling);
}

// Writes to the node's record at once, clearing flags only; the stored minimum and maximum values
// are not touched.
KVizNodeLimitSet::KVizNodeLimitSet(KVizNode* node) : KVizNodeLimitSet(node, KeepBlocks()) {
    SetTranslationLimitActive(false);
    SetRotationLimitActive(false);
    SetScalingLimitActive(false);
    for (KVizLimits* limits : {&mTranslation, &mRotation, &mScaling}) {
        limits->SetLimitMinActive(false, false, false);
        limits->SetLimitMaxActive(false, false, false);
    }
}

// Since the three handles share one record, the first assignment already brings over every block,
// and the other two repeat the same copy.
void KVizNodeLimitSet::CopyFrom(const KVizNodeLimitSet& other) {
    mTranslation = other.mTranslation;
    mRotation = other.mRotation;
    mScaling = other.mScaling;
}

KVizLimits* KVizNodeLimitSet::GetLimits(int kind) {
    switch (kind) {
        case KVizLimits::eTranslation:
            return &mTranslation;
        case KVizLimits::eRotation:
            return &mRotation;
        case KVizLimits::eScaling:
            return &mScaling;
        default:
            return nullptr;
    }
}

// Dereferences without a check, so the kind must be one of the three; the callers here pass
// constants.
KVizLimitBlock& KVizNodeLimitSet::Block(int kind) const {
    return *BlockOf(&mNode->GetTransformData(), kind);
}

namespace {
// Changes the active bit alone. Per-axis switches and bounds survive, so deactivating a block and
// activating it again restores the same limits.
void SetActive(KVizLimitBlock& block, bool active) {
    block.mFlags = active ? (block.mFlags | KVizLimitBlock::eACTIVE)
                          : (block.mFlags & ~KVizLimitBlock::eACTIVE);
}
}  // namespace

void KVizNodeLimitSet::SetTranslationLimitActive(bool active) {
    SetActive(Block(KVizLimits::eTranslation), active);
}
bool KVizNodeLimitSet::GetTranslationLimitActive() const {
    return (Block(KVizLimits::eTranslation).mFlags & KVizLimitBlock::eACTIVE) != 0;
}
void KVizNodeLimitSet::SetRotationLimitActive(bool active) {
    SetActive(Block(KVizLimits::eRotation), active);
}
bool KVizNodeLimitSet::GetRotationLimitActive() const {
    return (Block(KVizLimits::eRotation).mFlags & KVizLimitBlock::eACTIVE) != 0;
}
void KVizNodeLimitSet::SetScalingLimitActive(bool active) {
    SetActive(Block(KVizLimits::eScaling), active);
}
bool KVizNodeLimitSet::GetScalingLimitActive() const {
    return (Block(KVizLimits::eScaling).mFlags & KVizLimitBlock::eACTIVE) != 0;
}

// ---- KVizNodeLimitsAccessor ---------------------------------------------------------------------

KVizLimits* KVizNodeLimitsAccessor::Limits(int kind) const {
    return mSet && IsKind(kind) ? mSet->GetLimits(kind) : nullptr;
}

void KVizNodeLimitsAccessor::SetAuto(int kind, bool automatic) {
    KVizLimits* limits = Limits(kind);
    if (!limits) return;
    SetActive(*limits->GetBlock(), !automatic);
    // The older form has no separate switch: its rotation limits always apply in the rotation
    // space.
    if (kind == KVizLimits::eRotation && !automatic && Node()) {
        // Happens only when auto is turned off; going back to auto leaves this node setting as it
        // is.
        Node()->SetUseRotationSpaceForLimitOnly(0, true);
    }
}

bool KVizNodeLimitsAccessor::GetAuto(int kind) const {
    const KVizLimits* limits = Limits(kind);
    // A missing set or an out-of-range kind counts as auto, so the answer is then true.
    return !limits || (limits->GetBlock()->mFlags & KVizLimitBlock::eACTIVE) == 0;
}

void KVizNodeLimitsAccessor::SetEnable(int kind, bool enable) {
    KVizLimits* limits = Limits(kind);
    // One axis switch is enough to count as enabled. If only minimum x is set, enabling returns
    // here and keeps that partial state, whereas disabling clears all six switches.
    if (!limits || limits->GetLimitSomethingActive() == enable) return;
    limits->SetLimitMinActive(enable, enable, enable);
    limits->SetLimitMaxActive(enable, enable, enable);
}

bool KVizNodeLimitsAccessor::GetEnable(int kind) const {
    const KVizLimits* limits = Limits(kind);
    return limits && limits->GetLimitSomethingActive();
}

void KVizNodeLimitsAccessor::SetDefault(int kind, const KVizVec4& value) {
    KVizLimits* limits = Limits(kind);
    if (!limits) return;
    if (kind == KVizLimits::eRotation) {
        if (Node()) Node()->SetPreRotation(0, value);
        return;
    }
    // Equal bounds pin each axis to the value: a default of (1, 2, 3) becomes both minimum and
    // maximum. GetDefault reads back the minimum, so a later SetMax does not alter the default.
    limits->SetLimitMin(value);
    limits->SetLimitMax(value);
}

KVizVec4 KVizNodeLimitsAccessor::GetDefault(int kind) const {
    const KVizLimits* limits = Limits(kind);
    if (!limits) return KVizVec4();
    if (kind == KVizLimits::eRotation) return Node() ? Node()->GetPreRotation(0) : KVizVec4();
    return limits->GetLimitMin();
}

KVizVec4 KVizNodeLimitsAccessor::GetMin(int kind) const {
    const KVizLimits* limits = Limits(kind);
    return limits ? limits->GetLimitMin() : KVizVec4();
}

KVizVec4 KVizNodeLimitsAccessor::GetMax(int kind) const {
    const KVizLimits* limits = Limits(kind);
    return limits ? limits->GetLimitMax() : KVizVec4();
}

void KVizNodeLimitsAccessor::SetMax(int kind, const KVizVec4& value) {
    if (KVizLimits* limits = Limits(kind)) limits->SetLimitMax(value);
}

int KVizNodeLimitsAccessor::RotationOrder() const {
    // Without a node the order stays 0, which reads as rotation type 1 and clamp type 0.
    int order = 0;
    if (Node()) Node()->GetRotationOrder(0, order);
    return order;
}

void KVizNodeLimitsAccessor::SetRotationType(int type) {
    // Any non-zero type is stored as order 0. Orders 1 to 5 also read back as type 1, so writing
    // that type back replaces them with 0.
    if (Node()) Node()->SetRotationOrder(0, type != 0 ? 0 : 6);
}

int KVizNodeLimitsAccessor::GetRotationType() const {
    return RotationOrder() == 6 ? 0 : 1;
}

int KVizNodeLimitsAccessor::GetRotationClampType() const {
    return RotationOrder() == 6 ? 1 : 0;
}

void KVizNodeLimitsAccessor::SetRotationAxis(const KVizVec4& axis) {
    if (Node()) Node()->SetPostRotation(0, axis);
}

KVizVec4 KVizNodeLimitsAccessor::GetRotationAxis() const {
    return Node() ? Node()->GetPostRotation(0) : KVizVec4();
}
