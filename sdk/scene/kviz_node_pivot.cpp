// A node's two pivot sets: their accessors, the evaluation copy of the active set in the
// transform data, and their synchronisation with the node's properties.
#include <cmath>

#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_channel_float_internal.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_node_walk_internal.h"

namespace {

using Holder = KVizNode_internal;

// The test is exact and covers the first three components only, so a pivot of 1e-12 still counts
// as non-zero and the fourth component has no say.
bool IsNonZero(const KVizVec4& v) {
    // A NaN component counts as non-zero.
    return !(v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0);
}

// The rotation-space code of a pivot-set order; an order outside 0..6 (it may come from a file)
// gives no known code, which evaluates as the identity rotation.
int32_t OrderCode(int order) {
    // Order 0 gives 0, order 4 gives 8 and order 6 gives 12; order 7 or a negative one gives -1.
    return order >= 0 && order <= 6 ? 2 * order : -1;
}

void SetBit(int32_t& flags, int32_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
}

// Keeps flag and copy in step: the copy is stored even when it is zero, and a zero value clears
// the flag, so nothing of an earlier non-zero value stays switched on.
void LoadOffset(KVizTransformData& data, int32_t bit, KVizVec4 KVizTransformData::*copy,
                const KVizVec4& value) {
    SetBit(data.mFlags, bit, IsNonZero(value));
    data.*copy = value;
}

// As LoadOffset, but the angles are turned into a matrix here. The set's rotation order is not
// passed on, so pre- and post-rotations are built the same way whatever order the node uses.
void LoadRotation(KVizRotationSpace& space, int32_t bit,
                  KVizAffineMatrix KVizRotationSpace::*matrix, const KVizVec4& value) {
    SetBit(space.mFlags, bit, IsNonZero(value));
    KVizAffineMatrix::SetRFromEuler(space.*matrix, value[0], value[1], value[2]);
}

// The fourth component of the property is dropped and replaced by 1.
KVizVec4 ToVec4(const KgeTVector& v) {
    return KVizVec4(v[0], v[1], v[2], 1.0);
}

// Only the first three components are filled from v; the holder's vector setters keep their own
// stored fourth component, so what the fourth holds here does not reach a member.
KgeTVector ToTVector(const KVizVec4& v) {
    KgeTVector out;
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    return out;
}

// The properties of one limit block, in the order they are compared and copied.
struct LimitProperties {
    // Pointers to the holder's accessors, so that one loop can serve all three limit kinds. The
    // arrays are indexed by axis: X, Y, Z are 0, 1, 2.
    bool (Holder::*mGetActive)();
    void (Holder::*mSetActive)(const bool&);
    bool (Holder::*mGetMin[3])();
    void (Holder::*mSetMin[3])(const bool&);
    bool (Holder::*mGetMax[3])();
    void (Holder::*mSetMax[3])(const bool&);
    KgeTVector (Holder::*mGetMinimum)();
    void (Holder::*mSetMinimum)(const KgeTVector&);
    KgeTVector (Holder::*mGetMaximum)();
    void (Holder::*mSetMaximum)(const KgeTVector&);
};

// The initialisers must follow the field order of LimitProperties exactly. The minimum and maximum
// accessors have the same types, so swapping two of them would still compile and would exchange
// the limits. P is pasted into the names: Rotation with MinX gives GetRotationMinX.
#define TREVANE_LIMIT_PROPERTIES(P)                                                          \
    {&Holder::Get##P##Active,                                                                \
     &Holder::Set##P##Active,                                                                \
     {&Holder::Get##P##MinX, &Holder::Get##P##MinY, &Holder::Get##P##MinZ},                  \
     {&Holder::Set##P##MinX, &Holder::Set##P##MinY, &Holder::Set##P##MinZ},                  \
     {&Holder::Get##P##MaxX, &Holder::Get##P##MaxY, &Holder::Get##P##MaxZ},                  \
     {&Holder::Set##P##MaxX, &Holder::Set##P##MaxY, &Holder::Set##P##MaxZ},                  \
     &Holder::Get##P##Min,                                                                   \
     &Holder::Set##P##Min,                                                                   \
     &Holder::Get##P##Max,                                                                   \
     &Holder::Set##P##Max}

// Translation, rotation, scaling: the limit kinds 0, 1, 2.
const LimitProperties kLimitProperties[3] = {
    TREVANE_LIMIT_PROPERTIES(Translation),
    TREVANE_LIMIT_PROPERTIES(Rotation),
    TREVANE_LIMIT_PROPERTIES(Scaling),
};
#undef TREVANE_LIMIT_PROPERTIES

// An absolute tolerance, not scaled to the size of the values. It serves for vector components and
// for the entries of rotation matrices alike.
constexpr double kPivotTolerance = 0.000001;

// Compares three components and ignores the fourth: 1.0 and 1.0000005 are taken as equal, 1.0 and
// 1.00001 as different.
bool Differs(const KVizVec4& a, const KVizVec4& b) {
    for (int i = 0; i < 3; ++i) {
        // Written as a negated "within tolerance" so that a NaN difference counts as different; a
        // plain "greater than" would be false for NaN and hide it.
        if (!(std::fabs(a[i] - b[i]) <= kPivotTolerance)) return true;
    }
    return false;
}

// The block's own switch, apart from the switches of the single axes. A kind without a block reads
// as inactive.
bool BlockActive(const KVizLimits& limits) {
    const KVizLimitBlock* block = limits.GetBlock();
    return block && (block->mFlags & KVizLimitBlock::eACTIVE) != 0;
}

// Changes only the active bit; without a block there is nowhere to store it and the call does
// nothing.
void SetBlockActive(KVizLimits& limits, bool active) {
    if (KVizLimitBlock* block = limits.GetBlock()) SetBit(block->mFlags, KVizLimitBlock::eACTIVE, active);
}

// Answers at the first difference, going through the three kinds and, in each, the switches before
// the bounds. Switches must match exactly, bounds only within kPivotTolerance.
bool LimitsDifferFromProperties(Holder& holder, KVizTransformData& record) {
    for (int kind = 0; kind < 3; ++kind) {
        const LimitProperties& p = kLimitProperties[kind];
        // KVizLimits is a view on the record, and SetKind picks the block that the calls after it
        // read, so it has to come first.
        KVizLimits limits(&record);
        limits.SetKind(kind);
        if (BlockActive(limits) != (holder.*p.mGetActive)()) return true;
        bool min[3] = {false, false, false};
        bool max[3] = {false, false, false};
        limits.GetLimitMinActive(min[0], min[1], min[2]);
        limits.GetLimitMaxActive(max[0], max[1], max[2]);
        for (int axis = 0; axis < 3; ++axis) {
            if (min[axis] != (holder.*p.mGetMin[axis])()) return true;
            if (max[axis] != (holder.*p.mGetMax[axis])()) return true;
        }
        if (Differs(limits.GetLimitMin(), ToVec4((holder.*p.mGetMinimum)()))) return true;
        if (Differs(limits.GetLimitMax(), ToVec4((holder.*p.mGetMaximum)()))) return true;
    }
    return false;
}

}  // namespace

// Assigns a freshly built set, so every field returns to its initial value, the pivot state
// included. ResetOwnPivotSet differs there: it leaves the state alone.
void KVizNodePivotSet::Reset() {
    *this = KVizNodePivotSet();
}

// Clears the search hints and validity flags, both per channel, and the flag of the global result,
// so whoever uses the cache has to test the flags before relying on anything it holds.
void KVizNodeEvalCache::Invalidate() {
    for (int i = 0; i < eChannelCount; ++i) {
        mHint[i] = 0;
        mValid[i] = false;
    }
    mGlobalValid = false;
}

// ---- accessors ----------------------------------------------------------------------------------

KVizNodePivotSet* KVizNode::PivotSet(int set) const {
    // For writers: GetPivotSets makes the transform state when it is still to be made. Null
    // without a holder or for a set other than 0 and 1, which the setters take as nothing to do.
    if (!mHolder || set < 0 || set > 1) return nullptr;
    return &mHolder->GetPivotSets()[set];
}

// For readers: the same checks as PivotSet, but nothing is made, so asking a node for its pivots
// does not cost it a transform state.
const KVizNodePivotSet* KVizNode::PeekedPivotSet(int set) const {
    if (!mHolder || set < 0 || set > 1) return nullptr;
    return &mHolder->PeekPivotSet(set);
}

void KVizNode::StorePivotVector(int set, KVizVec4 KVizNodePivotSet::*field,
                                const KVizVec4& value) {
    // Noted before the store and whatever the set, so even a call that then stores nothing counts
    // as an edit.
    NoteTransformEdit();
    if (KVizNodePivotSet* pivots = PivotSet(set)) pivots->*field = value;
}

// A set that cannot be reached reads as a default vector, so a caller cannot tell it from a set
// holding that value.
KVizVec4 KVizNode::LoadPivotVector(int set, KVizVec4 KVizNodePivotSet::*field) const {
    const KVizNodePivotSet* pivots = PeekedPivotSet(set);
    return pivots ? pivots->*field : KVizVec4();
}

void KVizNode::StoreEvaluatedOffset(int set, KVizVec4 KVizNodePivotSet::*field, int32_t bit,
                                    KVizVec4 KVizTransformData::*copy, const KVizVec4& value) {
    StorePivotVector(set, field, value);
    // Only set 0 is mirrored into the transform data at once; values written to set 1 get there
    // through ActivatePivotSet. The holder is tested again because StorePivotVector passes over a
    // missing one silently.
    if (set == 0 && mHolder) LoadOffset(GetTransformData(), bit, copy, value);
}

// The set keeps the Euler angles and the rotation space keeps the matrix made from them, so both
// have to be written together for set 0.
void KVizNode::StoreEvaluatedRotation(int set, KVizVec4 KVizNodePivotSet::*field, int32_t bit,
                                      KVizAffineMatrix KVizRotationSpace::*matrix,
                                      const KVizVec4& value) {
    StorePivotVector(set, field, value);
    if (set == 0 && mHolder) LoadRotation(GetTransformData().mRotationSpace, bit, matrix, value);
}

void KVizNode::SetRotationOffset(int set, const KVizVec4& value) {
    StoreEvaluatedOffset(set, &KVizNodePivotSet::mRotationOffset,
                         KVizTransformData::eROTATION_OFFSET, &KVizTransformData::mRotationOffset,
                         value);
}
void KVizNode::SetRotationPivot(int set, const KVizVec4& value) {
    StoreEvaluatedOffset(set, &KVizNodePivotSet::mRotationPivot, KVizTransformData::eROTATION_PIVOT,
                         &KVizTransformData::mRotationPivot, value);
}
void KVizNode::SetScalingOffset(int set, const KVizVec4& value) {
    StoreEvaluatedOffset(set, &KVizNodePivotSet::mScalingOffset,
                         KVizTransformData::eSCALING_OFFSET, &KVizTransformData::mScalingOffset,
                         value);
}
void KVizNode::SetScalingPivot(int set, const KVizVec4& value) {
    StoreEvaluatedOffset(set, &KVizNodePivotSet::mScalingPivot, KVizTransformData::eSCALING_PIVOT,
                         &KVizTransformData::mScalingPivot, value);
}
void KVizNode::SetPreRotation(int set, const KVizVec4& value) {
    StoreEvaluatedRotation(set, &KVizNodePivotSet::mPreRotation, KVizRotationSpace::ePRE_ROTATION,
                           &KVizRotationSpace::mPreRotation, value);
}
void KVizNode::SetPostRotation(int set, const KVizVec4& value) {
    StoreEvaluatedRotation(set, &KVizNodePivotSet::mPostRotation,
                           KVizRotationSpace::ePOST_ROTATION, &KVizRotationSpace::mPostRotation,
                           value);
}
// The three geometric setters store into the set alone and load nothing into the transform data.
// The geometric values are used when sets are converted, where they move the geometry's points.
void KVizNode::SetGeometricTranslation(int set, const KVizVec4& value) {
    StorePivotVector(set, &KVizNodePivotSet::mGeometricTranslation, value);
}
void KVizNode::SetGeometricRotation(int set, const KVizVec4& value) {
    StorePivotVector(set, &KVizNodePivotSet::mGeometricRotation, value);
}
void KVizNode::SetGeometricScaling(int set, const KVizVec4& value) {
    StorePivotVector(set, &KVizNodePivotSet::mGeometricScaling, value);
}

// The vector getters, one per field.
#define TREVANE_PIVOT_VECTOR_GETTER(Name)                            \
    KVizVec4 KVizNode::Get##Name(int set) const {                   \
        return LoadPivotVector(set, &KVizNodePivotSet::m##Name);    \
    }
// These getters go through PeekedPivotSet, so reading leaves an unmade transform state unmade.
TREVANE_PIVOT_VECTOR_GETTER(RotationOffset)
TREVANE_PIVOT_VECTOR_GETTER(RotationPivot)
TREVANE_PIVOT_VECTOR_GETTER(ScalingOffset)
TREVANE_PIVOT_VECTOR_GETTER(ScalingPivot)
TREVANE_PIVOT_VECTOR_GETTER(PreRotation)
TREVANE_PIVOT_VECTOR_GETTER(PostRotation)
TREVANE_PIVOT_VECTOR_GETTER(GeometricTranslation)
TREVANE_PIVOT_VECTOR_GETTER(GeometricRotation)
TREVANE_PIVOT_VECTOR_GETTER(GeometricScaling)
#undef TREVANE_PIVOT_VECTOR_GETTER

void KVizNode::SetRotationOrder(int set, int order) {
    NoteTransformEdit();
    // Readers set every node's order: the initial one on a node whose pivot sets and transform
    // data are still to be made changes nothing, as they are made with it.
    static const KVizNodePivotSet initialPivots;
    static const KVizTransformData initialData;
    // Both initial values are compared, as the order lives in two places: the set holds the plain
    // number and the rotation space its code. Skipping is right only if making the state would
    // give this order in both. The set number needs no check here, since a bad one would change
    // nothing either.
    if (mHolder && !mHolder->HasTransformState() && order == initialPivots.mRotationOrder &&
        OrderCode(order) == initialData.mRotationSpace.mRotationOrder) {
        return;
    }
    KVizNodePivotSet* pivots = PivotSet(set);
    if (!pivots) return;
    // The order is kept as given, even outside 0..6, so it can be read back and written out
    // unchanged. Only the code in the rotation space is narrowed to the known ones.
    pivots->mRotationOrder = order;
    if (set == 0) GetTransformData().mRotationSpace.mRotationOrder = OrderCode(order);
}
void KVizNode::GetRotationOrder(int set, int& order) const {
    const KVizNodePivotSet* pivots = PeekedPivotSet(set);
    // The caller's variable is written in every case; order 0 stands in when there is no set to
    // read.
    order = pivots ? pivots->mRotationOrder : 0;
}

void KVizNode::SetUseRotationSpaceForLimitOnly(int set, bool limitOnly) {
    NoteTransformEdit();
    KVizNodePivotSet* pivots = PivotSet(set);
    if (!pivots) return;
    pivots->mUseRotationSpaceForLimitOnly = limitOnly;
    // Set 0 is mirrored at once, as with the offsets. GetTransformData can be used without a
    // further test because PivotSet has just shown that the holder exists.
    if (set == 0) GetTransformData().mLimitOnly = limitOnly;
}
bool KVizNode::GetUseRotationSpaceForLimitOnly(int set) const {
    const KVizNodePivotSet* pivots = PeekedPivotSet(set);
    return pivots && pivots->mUseRotationSpaceForLimitOnly;
}

// The flag is held by the set only. SyncPivotSetFromProperties passes it on to the rotation
// curves, and ConvertOwnPivotSet compares it between the sets.
void KVizNode::SetQuaternionInterpolate(int set, bool quaternion) {
    if (KVizNodePivotSet* pivots = PivotSet(set)) pivots->mQuaternionInterpolate = quaternion;
}
bool KVizNode::GetQuaternionInterpolate(int set) const {
    const KVizNodePivotSet* pivots = PeekedPivotSet(set);
    return pivots && pivots->mQuaternionInterpolate;
}

// The state decides whether the conversion sees the set's values: one that is not ePivotActive
// counts as having no pivots, rotations or geometric transform, whatever its fields hold.
void KVizNode::SetPivotState(int set, int state) {
    if (KVizNodePivotSet* pivots = PivotSet(set)) pivots->mPivotState = state;
}
int KVizNode::GetPivotState(int set) const {
    const KVizNodePivotSet* pivots = PeekedPivotSet(set);
    return pivots ? pivots->mPivotState : KVizNodePivotSet::ePivotReference;
}

// ---- set operations -----------------------------------------------------------------------------

void KVizNode::ResetOwnPivotSet(int set) {
    // The reset goes through the setters, not through Reset, so that for set 0 the flags and
    // matrices in the transform data are cleared too. Geometric scaling goes back to 1, as 0 would
    // flatten the geometry.
    const KVizVec4 zero(0.0, 0.0, 0.0, 1.0);
    SetRotationOrder(set, 0);
    SetPreRotation(set, zero);
    SetPostRotation(set, zero);
    SetRotationPivot(set, zero);
    SetScalingPivot(set, zero);
    SetRotationOffset(set, zero);
    SetScalingOffset(set, zero);
    SetGeometricTranslation(set, zero);
    SetGeometricRotation(set, zero);
    SetGeometricScaling(set, KVizVec4(1.0, 1.0, 1.0, 1.0));
    SetUseRotationSpaceForLimitOnly(set, false);
    SetQuaternionInterpolate(set, false);
}

void KVizNode::ResetPivotSet(int set) {
    ResetOwnPivotSet(set);
    // The walk hands out const nodes, hence the cast. Each node resets its own set only, so the
    // order of the visits does not matter.
    KVizNodeForEachDescendant(this, [set](const KVizNode* node) {
        const_cast<KVizNode*>(node)->ResetOwnPivotSet(set);
        return true;
    });
}

void KVizNode::ActivatePivotSet(int set) {
    // PivotSet makes the state that holds both the sets and the transform data, so fetching the
    // data afterwards does not move the set this pointer refers to.
    const KVizNodePivotSet* pivots = PivotSet(set);
    if (!pivots) return;
    KVizTransformData& data = GetTransformData();
    data.mRotationSpace.mRotationOrder = OrderCode(pivots->mRotationOrder);
    data.mLimitOnly = pivots->mUseRotationSpaceForLimitOnly;
    // Each of these loads also clears its flag when the vector is zero. That drops what the
    // previously active set had switched on, so the four offsets and two rotations must all be
    // loaded, not just the non-zero ones.
    LoadOffset(data, KVizTransformData::eROTATION_OFFSET, &KVizTransformData::mRotationOffset,
               pivots->mRotationOffset);
    LoadOffset(data, KVizTransformData::eROTATION_PIVOT, &KVizTransformData::mRotationPivot,
               pivots->mRotationPivot);
    LoadOffset(data, KVizTransformData::eSCALING_OFFSET, &KVizTransformData::mScalingOffset,
               pivots->mScalingOffset);
    LoadOffset(data, KVizTransformData::eSCALING_PIVOT, &KVizTransformData::mScalingPivot,
               pivots->mScalingPivot);
    LoadRotation(data.mRotationSpace, KVizRotationSpace::ePRE_ROTATION,
                 &KVizRotationSpace::mPreRotation, pivots->mPreRotation);
    LoadRotation(data.mRotationSpace, KVizRotationSpace::ePOST_ROTATION,
                 &KVizRotationSpace::mPostRotation, pivots->mPostRotation);
}

// ---- synchronisation with the properties --------------------------------------------------------

namespace {

// Tells whether the properties hold anything worth copying into a pivot set. Vectors are measured
// within kPivotTolerance, so a pivot of 1e-7 counts as none.
bool HasPivotData(Holder& h) {
    const KgeTVector pivots[] = {h.GetRotationOffset(), h.GetRotationPivot(),
                                 h.GetScalingOffset(),  h.GetScalingPivot(),
                                 h.GetPreRotation(),    h.GetPostRotation(),
                                 h.GetGeometricTranslation(), h.GetGeometricRotation()};
    for (const KgeTVector& v : pivots) {
        if (Differs(ToVec4(v), KVizVec4(0.0, 0.0, 0.0))) return true;
    }
    // Scaling is neutral at 1, so it cannot share the loop above, which compares with 0.
    return Differs(ToVec4(h.GetGeometricScaling()), KVizVec4(1.0, 1.0, 1.0)) ||
           h.GetRotationOrder() != 0 || h.GetQuaternionInterpolate();
}

}  // namespace

void KVizNode::SyncPivotSetFromProperties() {
    if (!mHolder) return;
    Holder& h = *mHolder;
    // With all of these at their neutral values the pivot sets are left as they are, which also
    // spares the node the making of its transform state.
    if (HasPivotData(h)) {
        // Everything goes to set 0 through the setters, so the copy used for evaluation is brought
        // up to date along with the set.
        SetRotationOrder(0, h.GetRotationOrder());
        SetRotationOffset(0, ToVec4(h.GetRotationOffset()));
        SetRotationPivot(0, ToVec4(h.GetRotationPivot()));
        SetPreRotation(0, ToVec4(h.GetPreRotation()));
        SetPostRotation(0, ToVec4(h.GetPostRotation()));
        SetScalingOffset(0, ToVec4(h.GetScalingOffset()));
        SetScalingPivot(0, ToVec4(h.GetScalingPivot()));
        SetGeometricTranslation(0, ToVec4(h.GetGeometricTranslation()));
        SetGeometricRotation(0, ToVec4(h.GetGeometricRotation()));
        SetGeometricScaling(0, ToVec4(h.GetGeometricScaling()));
        SetUseRotationSpaceForLimitOnly(0, h.GetRotationSpaceForLimitOnly());
        SetQuaternionInterpolate(0, h.GetQuaternionInterpolate());
        // Without this state the conversion would treat set 0 as empty and ignore the values just
        // copied.
        SetPivotState(0, KVizNodePivotSet::ePivotActive);
        // Set 1 must not keep values from an earlier use, or a later conversion would take the
        // difference against them. The pointer cannot be null: the holder was tested above and 1
        // is a valid set.
        PivotSet(1)->Reset();
    }
    // Done with or without pivot data, since a node can have limits and no pivots.
    SyncLimitsFromProperties();
    if (!h.GetQuaternionInterpolate()) return;
    // The flag has to reach the rotation curves of every take, as the curves carry their own
    // interpolation mode. Takes without a curve tree or without an "R" node are passed over.
    for (int i = 0; i < GetTakeNodeCount(); ++i) {
        KVizTakeNode* take = GetTakeNode(i);
        KFCurveNode* root = take ? take->GetKFCurveNode() : nullptr;
        if (KFCurveNode* rotation = root ? root->Find("R") : nullptr) {
            rotation->SetQuaternionInterpolation(true);
        }
    }
}

void KVizNode::SyncLimitsFromProperties() {
    if (mHolder) mHolder->LoadLimitsFromProperties();
}

void KVizNode_internal::LoadLimitsInto(KVizTransformData& record) {
    // Leaves the record untouched when it already agrees with the properties within tolerance. One
    // difference anywhere is enough for all three kinds to be written again below.
    if (!LimitsDifferFromProperties(*this, record)) return;
    for (int kind = 0; kind < 3; ++kind) {
        const LimitProperties& p = kLimitProperties[kind];
        KVizLimits limits(&record);
        limits.SetKind(kind);
        SetBlockActive(limits, (this->*p.mGetActive)());
        // The three axes are set in one call, so each takes its value from the properties and none
        // is left from before.
        limits.SetLimitMinActive((this->*p.mGetMin[0])(), (this->*p.mGetMin[1])(),
                                 (this->*p.mGetMin[2])());
        limits.SetLimitMaxActive((this->*p.mGetMax[0])(), (this->*p.mGetMax[1])(),
                                 (this->*p.mGetMax[2])());
        limits.SetLimitMin(ToVec4((this->*p.mGetMinimum)()));
        limits.SetLimitMax(ToVec4((this->*p.mGetMaximum)()));
    }
}

void KVizNode::SyncPropertiesFromPivotSet() {
    if (!mHolder) return;
    Holder& h = *mHolder;
    // Read without making them: most nodes never had their pivot sets or transform data made,
    // and every value below is then the initial one, which the members mostly read already (a
    // member store that changes nothing makes nothing).
    const KVizNodePivotSet& pivots = h.PeekPivotSet(0);
    // The reverse of SyncPivotSetFromProperties, again for set 0 only. The copying is
    // unconditional; the holder's stores drop values that a member already reads.
    h.SetRotationOffset(ToTVector(pivots.mRotationOffset));
    h.SetRotationPivot(ToTVector(pivots.mRotationPivot));
    h.SetPreRotation(ToTVector(pivots.mPreRotation));
    h.SetPostRotation(ToTVector(pivots.mPostRotation));
    h.SetScalingOffset(ToTVector(pivots.mScalingOffset));
    h.SetScalingPivot(ToTVector(pivots.mScalingPivot));
    h.SetGeometricTranslation(ToTVector(pivots.mGeometricTranslation));
    h.SetGeometricRotation(ToTVector(pivots.mGeometricRotation));
    h.SetGeometricScaling(ToTVector(pivots.mGeometricScaling));
    h.SetRotationOrder(pivots.mRotationOrder);
    h.SetRotationSpaceForLimitOnly(pivots.mUseRotationSpaceForLimitOnly);
    h.SetQuaternionInterpolate(pivots.mQuaternionInterpolate);
    // A copy: a store may make the data it was peeked from.
    KVizTransformData scratch;
    // If the data is still to be made, the answer is scratch itself and this assigns it to itself;
    // if it is made, this takes the copy. Either way the limits below are read from scratch, not
    // from the live record.
    scratch = h.PeekTransformData(scratch);
    for (int kind = 0; kind < 3; ++kind) {
        const LimitProperties& p = kLimitProperties[kind];
        KVizLimits limits(&scratch);
        limits.SetKind(kind);
        (h.*p.mSetActive)(BlockActive(limits));
        bool min[3] = {false, false, false};
        bool max[3] = {false, false, false};
        // The switches of all three axes are read before any of them is stored, as the limit calls
        // work on three axes and the properties on one.
        limits.GetLimitMinActive(min[0], min[1], min[2]);
        limits.GetLimitMaxActive(max[0], max[1], max[2]);
        for (int axis = 0; axis < 3; ++axis) {
            (h.*p.mSetMin[axis])(min[axis]);
            (h.*p.mSetMax[axis])(max[axis]);
        }
        (h.*p.mSetMinimum)(ToTVector(limits.GetLimitMin()));
        (h.*p.mSetMaximum)(ToTVector(limits.GetLimitMax()));
    }
}

// The order matters. Set 1 is cleared first to be a neutral target, then the animation is
// converted from set 0 to set 1, and only then is set 0 cleared. Clearing set 0 earlier would lose
// the pivots the conversion has to work into the curves.
void KVizNode::ResetPivotSetAndConvertAnimation(double frameRate, bool applyConstantKeyReducer) {
    ResetPivotSet(1);
    ConvertPivotSet(1, frameRate, applyConstantKeyReducer);
    ResetPivotSet(0);
}

// ---- conversion between the sets ----------------------------------------------------------------

namespace {

// What the conversion of one node hands to the matrix converter.
struct PivotConversion {
    // Slots run from 0 to 12. The planning below fills 3, 4 and 8 to 12; the others stay unset and
    // are not handed over.
    static constexpr int kSlotCount = 13;
    // Separate from the slots on purpose: slots 9 and 10 may be filled without any need to
    // convert.
    bool mNeeded = false;
    bool mHasSlot[kSlotCount] = {};
    KVizAffineMatrix mSlot[kSlotCount];
    KTime mPeriod;
    bool mApplyConstantKeyReducer = false;
    int mSourceOrder = 0;
    int mDestinationOrder = 0;
    bool mForce = false;

    // Marks the slot as filled but leaves mNeeded to the caller. The slot is not checked and must
    // be below kSlotCount.
    void Set(int slot, const KVizAffineMatrix& matrix) {
        mHasSlot[slot] = true;
        mSlot[slot] = matrix;
    }
};

KVizAffineMatrix TranslationMatrix(const KVizVec4& v) {
    KVizAffineMatrix m;
    // The translation sits in the fourth row: (2, 0, -1) ends up in m[3][0] to m[3][2].
    for (int j = 0; j < 3; ++j) m[3][j] = v[j];
    return m;
}

KVizAffineMatrix EulerMatrix(const KVizVec4& v) {
    KVizAffineMatrix m;
    KVizAffineMatrix::SetRFromEuler(m, v[0], v[1], v[2]);
    return m;
}

// a·b over the 3x3 parts: a applies first.
KVizAffineMatrix Then(const KVizAffineMatrix& a, const KVizAffineMatrix& b) {
    KVizAffineMatrix out;
    // Only the rotation part is filled; the translation row keeps what a default matrix has, so
    // this fits pure rotations only.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    return out;
}

bool IsActive(const KVizNodePivotSet& set) {
    return set.mPivotState == KVizNodePivotSet::ePivotActive;
}

// The set's vector, or zero for a set in the reference state.
KVizVec4 Contribution(const KVizNodePivotSet& set, KVizVec4 KVizNodePivotSet::*field) {
    return IsActive(set) ? set.*field : KVizVec4();
}

// Source minus destination, where a set that is not active counts as zero. With source (5, 0, 0)
// and destination (2, 0, 0) both active the result is (3, 0, 0); with the destination in the
// reference state it is (5, 0, 0).
KVizVec4 Difference(const KVizNodePivotSet& src, const KVizNodePivotSet& dst,
                    KVizVec4 KVizNodePivotSet::*field) {
    const KVizVec4 a = Contribution(src, field);
    const KVizVec4 b = Contribution(dst, field);
    return KVizVec4(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Unlike Differs, a NaN component does not count here, because a comparison with NaN is false.
bool AboveTolerance(const KVizVec4& v) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(v[i]) > kPivotTolerance) return true;
    }
    return false;
}

// Whether the rotation, turned into Euler XYZ angles and back, is no longer the identity.
bool ChangesRotation(const KVizAffineMatrix& delta) {
    KVizVec4 angles;
    KVizAffineMatrix::GetREulerOrder(0, angles, delta);
    const KVizAffineMatrix again = EulerMatrix(angles);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The tolerance applies to matrix entries, not angles. Near the identity an
            // off-diagonal entry is about the angle in radians, so turns below roughly 0.00006
            // degrees are taken as no change.
            if (std::fabs(again[i][j] - (i == j ? 1.0 : 0.0)) > kPivotTolerance) return true;
        }
    }
    return false;
}

// The pre- or post-rotation of a set as the conversion sees it.
bool UsesRotation(const KVizNodePivotSet& set, KVizVec4 KVizNodePivotSet::*field) {
    const KVizVec4& v = set.*field;
    return IsActive(set) && !set.mUseRotationSpaceForLimitOnly &&
           !(v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0);
}

KVizAffineMatrix RotationOf(const KVizNodePivotSet& set, KVizVec4 KVizNodePivotSet::*field) {
    return IsActive(set) && !set.mUseRotationSpaceForLimitOnly ? EulerMatrix(set.*field)
                                                               : KVizAffineMatrix();
}

void PlanRotations(PivotConversion& plan, const KVizNodePivotSet& src,
                   const KVizNodePivotSet& dst) {
    const auto pre = &KVizNodePivotSet::mPreRotation;
    if (UsesRotation(src, pre) || UsesRotation(dst, pre)) {
        const KVizAffineMatrix ps = RotationOf(src, pre);
        // For a pure rotation the transpose is the inverse, so this applies the source's
        // pre-rotation and then undoes the destination's. Equal pre-rotations cancel out, and the
        // branch for an unchanged rotation is taken.
        const KVizAffineMatrix delta = Then(ps, RotationOf(dst, pre).Transpose());
        if (ChangesRotation(delta)) {
            plan.Set(3, delta);
            plan.mNeeded = true;
        } else {
            // The sets agree, so there is nothing to convert on this account and mNeeded stays as
            // it is. The shared pre-rotation is still handed over, for the case that something
            // else calls for a conversion.
            plan.Set(9, ps);
        }
    }
    const auto post = &KVizNodePivotSet::mPostRotation;
    if (UsesRotation(src, post) || UsesRotation(dst, post)) {
        const KVizAffineMatrix qd = RotationOf(dst, post);
        // The roles are swapped compared with the pre-rotation: the destination's post-rotation
        // comes first and the source's is undone after it. Exchanging the two would give the
        // inverse turn.
        const KVizAffineMatrix delta = Then(qd, RotationOf(src, post).Transpose());
        if (ChangesRotation(delta)) {
            plan.Set(4, delta);
            plan.mNeeded = true;
        } else {
            // Here the inverse of the post-rotation is handed over, not the rotation itself as in
            // slot 9. Source and destination agree within tolerance, so taking it from the
            // destination makes no difference.
            plan.Set(10, qd.Transpose());
        }
    }
}

// A period of 1/frameRate seconds; a rate that gives no usable period gives 0, which the
// converter refuses.
KTime PeriodOf(double frameRate) {
    KTime period;
    // A rate of 24 gives 1/24 of a second, about 0.0417. Zero, negative and NaN rates fail the
    // first test, infinite ones the second.
    if (frameRate > 0.0 && std::isfinite(frameRate)) period.SetSeconds(1.0 / frameRate);
    return period;
}

// A set whose rotation space serves the limits only is converted as order 0, whatever order it
// stores.
int ConvertedOrder(const KVizNodePivotSet& set) {
    return set.mUseRotationSpaceForLimitOnly ? 0 : set.mRotationOrder;
}

void Configure(KFCurveFilterMatrixConverter& converter, const PivotConversion& plan) {
    for (int slot = 0; slot < PivotConversion::kSlotCount; ++slot) {
        // Slots left unset are not passed, so the converter can tell an absent matrix from an
        // identity.
        if (plan.mHasSlot[slot]) converter.SetSourceMatrix(slot, plan.mSlot[slot]);
    }
    converter.SetResamplingPeriod(plan.mPeriod);
    converter.SetGenerateLastKeyAtStopTime(true);
    converter.SetApplyUnroll(true);
    converter.SetApplyConstantKeyReducer(plan.mApplyConstantKeyReducer);
    converter.SetExtraOption(false);
    converter.SetSourceRotationOrder(plan.mSourceOrder);
    converter.SetDestinationRotationOrder(plan.mDestinationOrder);
    converter.SetForceApply(plan.mForce);
}

void ShiftTranslation(KVizTakeNode& take, const KVizVec4& offset) {
    KFCurve* curves[3] = {take.GetTranslationXCurve(), take.GetTranslationYCurve(),
                          take.GetTranslationZCurve()};
    for (int axis = 0; axis < 3; ++axis) {
        KFCurve* curve = curves[axis];
        if (!curve) continue;
        // Narrowed once and then used for the default value and all keys, so the whole curve moves
        // by the same amount.
        const float delta = static_cast<float>(offset[axis]);
        curve->SetDefaultValue(curve->GetDefaultValue() + delta);
        // The key changes are bracketed so that the curve treats them as one modification.
        curve->KeyModifyBegin();
        for (int key = 0; key < curve->GetKeyCount(); ++key) curve->KeyIncValue(key, delta);
        curve->KeyModifyEnd();
        // Values evaluated before the shift would be stale, so the cache of the whole tree is
        // dropped after each changed curve.
        if (KFCurveNode* root = take.GetKFCurveNode()) root->ClearEvaluationCache();
    }
}

// A set's geometric matrix when the set is active: scale, then rotate, then translate.
KVizAffineMatrix GeometricMatrix(const KVizNodePivotSet& set) {
    KVizAffineMatrix matrix;
    if (set.mPivotState == KVizNodePivotSet::ePivotActive) {
        matrix.SetTRS(set.mGeometricTranslation, set.mGeometricRotation, set.mGeometricScaling);
    }
    return matrix;
}

// The geometry keeps its place in the world: its points move by the change of geometric
// transform, and its pivot records the move on top of the earlier ones.
void MoveGeometryPivot(KVizGeometry& geometry, const KVizNodePivotSet& src,
                       const KVizNodePivotSet& dst) {
    // Chosen so that the destination's geometric matrix times delta gives the source's: a point
    // moved by delta and then placed by the destination lands where the source had put it. With a
    // source scaling of 2 and an inactive destination, delta is that scaling by 2.
    const KVizAffineMatrix delta = GeometricMatrix(dst).Inverse() * GeometricMatrix(src);
    KVizAffineMatrix old;
    geometry.ApplyPivot(delta * geometry.GetPivot(old), delta);
}

}  // namespace

void KVizNode::ConvertPivotSet(int targetSet, double frameRate, bool applyConstantKeyReducer) {
    // Checked before the walk, so a bad set number touches no node at all.
    if (targetSet < 0 || targetSet > 1) return;
    ConvertOwnPivotSet(targetSet, frameRate, applyConstantKeyReducer);
    KVizNodeForEachDescendant(this, [&](const KVizNode* node) {
        const_cast<KVizNode*>(node)->ConvertOwnPivotSet(targetSet, frameRate,
                                                         applyConstantKeyReducer);
        return true;
    });
}

void KVizNode::ConvertOwnPivotSet(int targetSet, double frameRate, bool applyConstantKeyReducer) {
    const KVizNodePivotSet* dstSet = PivotSet(targetSet);
    // The source is simply the other set: target 1 converts from set 0, and target 0 from set 1.
    const KVizNodePivotSet* srcSet = PivotSet(1 - targetSet);
    if (!dstSet || !srcSet) return;
    const KVizNodePivotSet& src = *srcSet;
    const KVizNodePivotSet& dst = *dstSet;
    // Done before the early return below, since geometry has to move even when no curve does. The
    // sets themselves are not changed by the conversion, so calling it again with the same sets
    // moves the geometry once more.
    if (KVizGeometry* geometry = GetGeometry()) MoveGeometryPivot(*geometry, src, dst);
    PivotConversion plan;

    const KVizVec4 d = Difference(src, dst, &KVizNodePivotSet::mRotationPivot);
    // Any difference in the rotation pivot counts, however small, while the scaling pivot and
    // scaling offset must pass the tolerance: 1e-7 starts a conversion here but not there.
    if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0) {
        plan.Set(11, TranslationMatrix(d));
        plan.mNeeded = true;
    }
    const KVizVec4 e = Difference(src, dst, &KVizNodePivotSet::mScalingPivot);
    if (AboveTolerance(e)) {
        plan.Set(12, TranslationMatrix(e));
        plan.mNeeded = true;
    }
    // The rotation offset gets no slot. It is a plain move ahead of the rotation, so it is added
    // to the translation curves further down.
    const KVizVec4 o = Difference(src, dst, &KVizNodePivotSet::mRotationOffset);
    const KVizVec4 f = Difference(src, dst, &KVizNodePivotSet::mScalingOffset);
    if (AboveTolerance(f)) {
        plan.Set(8, TranslationMatrix(f));
        plan.mNeeded = true;
    }
    // Pre- and post-rotations matter only on nodes with "RotationActive" set. The holder exists
    // here, otherwise PivotSet would have given null above.
    if (mHolder->GetRotationActive()) PlanRotations(plan, src, dst);

    plan.mPeriod = PeriodOf(frameRate);
    plan.mApplyConstantKeyReducer = applyConstantKeyReducer;
    // Twice the order, the same numbering as in OrderCode: order 4 gives 8. There is no range
    // check at this place.
    plan.mSourceOrder = 2 * ConvertedOrder(src);
    plan.mDestinationOrder = 2 * ConvertedOrder(dst);
    // A change of order or interpolation leaves no matrix behind that would show it, so the
    // converter is told to apply even when all slots are empty.
    if (plan.mSourceOrder != plan.mDestinationOrder ||
        src.mQuaternionInterpolate != dst.mQuaternionInterpolate) {
        plan.mForce = true;
        plan.mNeeded = true;
    }

    const bool shift = o[0] != 0.0 || o[1] != 0.0 || o[2] != 0.0;
    // The shortcut needs all of it: no shift, no conversion, and a default take that is both
    // pending and the only one. Any other take has curves of its own to go through.
    if (!shift && !plan.mNeeded && GetTakeNodeCount() == 1 && IsDefaultTakePending()) {
        // With nothing to move, a default take not built yet stays so (a large scene would pay
        // for all of them): the translation takes the precision its curves would give it.
        KVizVec4 translation;
        GetLclTranslation(translation);
        for (int axis = 0; axis < 3; ++axis) translation[axis] = AsChannelHolds(translation[axis]);
        SetLclTranslation(translation);
        return;
    }
    // One converter serves all takes of the node, because the plan depends on the pivot sets and
    // not on the take.
    KFCurveFilterMatrixConverter converter;
    Configure(converter, plan);
    for (int i = 0; i < GetTakeNodeCount(); ++i) {
        KVizTakeNode* take = GetTakeNode(i);
        if (!take) continue;
        // The shift comes first so that the converter already works on the moved translation
        // curves.
        if (shift) ShiftTranslation(*take, o);
        if (plan.mNeeded && take->GetKFCurveNode()) converter.Apply(*take->GetKFCurveNode(), false);
    }
    // The node's own translation has to follow its default take, whose curves may just have been
    // changed.
    if (KVizTakeNode* take = GetDefaultTakeNode()) {
        KFCurve* curves[3] = {take->GetTranslationXCurve(), take->GetTranslationYCurve(),
                              take->GetTranslationZCurve()};
        KVizVec4 translation;
        GetLclTranslation(translation);
        for (int axis = 0; axis < 3; ++axis) {
            // An axis without a curve keeps the node's value. The others take the curve's float
            // precision, so 0.1 comes back as about 0.1000000015.
            if (curves[axis]) translation[axis] = curves[axis]->GetDefaultValue();
        }
        SetLclTranslation(translation);
    }
}
