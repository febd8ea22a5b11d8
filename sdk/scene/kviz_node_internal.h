#pragma once
// KVizNode_internal: the property holder of a node. It owns every named property of the node (in
// the fixed list order in which they are enumerated), the two object lists of the look-at and
// up-vector targets, and the node's transform data. For the SDK's own sources only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/kviz_take_node_container_internal.h"
#include "core/math/kviz_transform_data.h"
#include "core/plug/kproperty_list.h"
#include "core/plug/kproperty_template.h"
#include "scene/kviz_node_sparse_rows.h"
#include "scene/kviz_node_transform.h"

class KVizNode;

// The holder's members in accessor order: name, value kind and slot in the kind's storage.
// Enumerations are kept with the integers.
#define TREVANE_NODE_MEMBERS(X)              \
    X(QuaternionInterpolate, Bool, 0)        \
    X(RotationOffset, Vector, 0)             \
    X(RotationPivot, Vector, 1)              \
    X(ScalingOffset, Vector, 2)              \
    X(ScalingPivot, Vector, 3)               \
    X(TranslationActive, Bool, 1)            \
    X(TranslationMin, Vector, 4)             \
    X(TranslationMax, Vector, 5)             \
    X(TranslationMinX, Bool, 2)              \
    X(TranslationMinY, Bool, 3)              \
    X(TranslationMinZ, Bool, 4)              \
    X(TranslationMaxX, Bool, 5)              \
    X(TranslationMaxY, Bool, 6)              \
    X(TranslationMaxZ, Bool, 7)              \
    X(RotationOrder, Int, 0)                 \
    X(RotationSpaceForLimitOnly, Bool, 8)    \
    X(AxisLen, Double, 0)                    \
    X(PreRotation, Vector, 6)                \
    X(PostRotation, Vector, 7)               \
    X(RotationActive, Bool, 9)               \
    X(RotationMin, Vector, 8)                \
    X(RotationMax, Vector, 9)                \
    X(RotationStiffnessX, Double, 1)         \
    X(RotationStiffnessY, Double, 2)         \
    X(RotationStiffnessZ, Double, 3)         \
    X(RotationMinX, Bool, 10)                \
    X(RotationMinY, Bool, 11)                \
    X(RotationMinZ, Bool, 12)                \
    X(RotationMaxX, Bool, 13)                \
    X(RotationMaxY, Bool, 14)                \
    X(RotationMaxZ, Bool, 15)                \
    X(InheritType, Int, 1)                   \
    X(ScalingActive, Bool, 16)               \
    X(ScalingMin, Vector, 10)                \
    X(ScalingMax, Vector, 11)                \
    X(ScalingMinX, Bool, 17)                 \
    X(ScalingMinY, Bool, 18)                 \
    X(ScalingMinZ, Bool, 19)                 \
    X(ScalingMaxX, Bool, 20)                 \
    X(ScalingMaxY, Bool, 21)                 \
    X(ScalingMaxZ, Bool, 22)                 \
    X(GeometricTranslation, Vector, 12)      \
    X(GeometricRotation, Vector, 13)         \
    X(GeometricScaling, Vector, 14)          \
    X(MinDampRangeX, Double, 4)              \
    X(MinDampRangeY, Double, 5)              \
    X(MinDampRangeZ, Double, 6)              \
    X(MaxDampRangeX, Double, 7)              \
    X(MaxDampRangeY, Double, 8)              \
    X(MaxDampRangeZ, Double, 9)              \
    X(MinDampStrengthX, Double, 10)          \
    X(MinDampStrengthY, Double, 11)          \
    X(MinDampStrengthZ, Double, 12)          \
    X(MaxDampStrengthX, Double, 13)          \
    X(MaxDampStrengthY, Double, 14)          \
    X(MaxDampStrengthZ, Double, 15)          \
    X(PreferedAngleX, Double, 16)            \
    X(PreferedAngleY, Double, 17)            \
    X(PreferedAngleZ, Double, 18)            \
    X(Show, Bool, 23)                        \
    X(NegativePercentShapeSupport, Bool, 24) \
    X(DefaultAttributeIndex, Int, 2)

class KVizNode_internal : public KVizTakeNodeContainer_internal {
public:
    enum EKind { eBool, eVector, eDouble, eInt, eKindCount };
    static constexpr int kBoolCount = 25;
    static constexpr int kVectorCount = 15;
    static constexpr int kDoubleCount = 19;
    static constexpr int kIntCount = 3;
    // Members, object lists and the four properties created at construction.
    static constexpr int kPropertyCount = 68;

    using BoolType = bool;
    using VectorType = KgeTVector;
    using DoubleType = double;
    using IntType = int;

    static TypeInfo& GetTypeRecord();

    explicit KVizNode_internal(KVizNode* node);
    ~KVizNode_internal() override;
    // A holder is made only in its node's block (KVizNode::mHolder), and only the node ends it:
    // destroying it, as a mirror is destroyed, asks the node.
    static void* operator new(std::size_t) = delete;
    void Destroy() override;
    TypeInfo* GetClassTypeInfo() const override;

    // One setter and one getter per member, setter first, in member order. A vector setter keeps
    // the stored fourth component; its getter answers 1 there.
#define TREVANE_NODE_ACCESSORS(Name, Kind, Slot)     \
    virtual void Set##Name(const Kind##Type& value); \
    virtual Kind##Type Get##Name();
    TREVANE_NODE_MEMBERS(TREVANE_NODE_ACCESSORS)
#undef TREVANE_NODE_ACCESSORS

    KVizNode* GetNode() const {
        return mNode;
    }
    KVizTransformData& GetTransformData() {
        return Transform().mData;
    }
    // The transform data's inheritance (not the "InheritType" member's), held here while the data
    // is still to be made: readers set it on every node, most of which are never evaluated.
    void SetTransformDataInheritType(int type) {
        if (mTransform) {
            mTransform->mData.mInheritType = type;
        } else {
            mValues.mDataInheritType = type;
        }
    }
    // The properties of the node's own channels, in list order right after
    // "QuaternionInterpolate". They are listed as deferred entries too and hold their values here
    // until made: a reader sets the translation of most nodes, and few nodes are ever animated.
    enum ECreated { eVisibility, eLclTranslation, eLclRotation, eLclScaling, eCreatedCount };
    static constexpr int kFirstCreatedIndex = 1;
    static constexpr int kLookAtIndex = 63;
    static constexpr int kUpVectorIndex = 64;
    // Null until made.
    KProperty* GetCreated(int which) const {
        return mCreated[which];
    }
    // Whether the list has the entry of the slot, made or not.
    bool ListsSlot(int slot) const;
    // Made now when still to be made; null once the list no longer has it.
    KProperty* MakeCreated(int which);
    // The value as the property holds it (the visibility in the first); false, leaving values
    // alone, once the list no longer has it.
    bool ReadCreated(int which, double (&values)[3]) const;
    // Stores into one still to be made, as its made property would hold the value; false,
    // changing nothing, once it is made or the list no longer has it.
    bool WriteUnmadeCreated(int which, const double (&values)[3]);
    // For a writer: the value of the own channel still to be made that is listed under that name
    // (GetDeferredPropertyName's text, compared by address) as numbers, and the value type its
    // made property reads as (eVizValueDouble for the visibility, eVizValueDouble3 for the
    // others); -1 for any other name. Unmade, its name, type and flags are the same on every
    // node: only the value is the node's.
    int PeekUnmadeChannel(const char* listed, double (&values)[4]) const;

    // Gives the transform data's limit blocks the limit properties' values (where they differ).
    // While the data is still to be made, it is done when the data is made or before a property
    // changes: readers do it on every node, and most nodes are never evaluated.
    void LoadLimitsFromProperties() {
        if (mTransform) {
            LoadLimitsInto(mTransform->mData);
        } else {
            mValues.mLimitsToLoad = true;
        }
    }
    // Whether limits wait in the properties for the data to be made (see above).
    bool LimitsHeldBack() const { return mValues.mLimitsToLoad; }
    // "RotationActive" set; limits held back stay held and load the new value with the others.
    void SetRotationActiveKeepingHeldLimits(bool active);
    // Whether the transform data and the pivot sets are made yet.
    bool HasTransformState() const { return mTransform != nullptr; }
    // A pivot set (0 or 1) as it reads, without making it: still to be made, it reads as made.
    const KVizNodePivotSet& PeekPivotSet(int set) const;
    // The transform data as it reads, without making it: still to be made, what making it would
    // give is built in scratch (held-back limits loaded), and scratch is answered.
    const KVizTransformData& PeekTransformData(KVizTransformData& scratch) const;
    // The node's two pivot sets, index 0 and 1.
    KVizNodePivotSet* GetPivotSets() {
        return Transform().mPivotSets;
    }
    // Asks ahead for what an evaluation of the node's transform reads here: the class, the
    // members' values and the transform record's place.
    void FetchForEvaluation() const {
        __builtin_prefetch(this);
        __builtin_prefetch(&mValues);
        __builtin_prefetch(&mTransform);
    }
    // The look-at (true) or up-vector target list, null until made: most nodes have neither
    // target, and a list costs more than the rest of the holder's values.
    KPropertyObjectList* PeekTargetList(bool lookAt) const {
        return mTargetLists[lookAt ? 0 : 1].get();
    }
    // Made now when still to be made; null once the list of properties no longer has it.
    KPropertyObjectList* MakeTargetList(bool lookAt);

    // The transform members (pivots, offsets, limits, orders, inheritance, geometric transform)
    // back to their defaults; damping, preferred angles and the created properties stay.
    void ResetTransformProperties();

    // Item names of the two enumerations; null for a value without one.
    static const char* RotationOrderName(int value);
    static const char* InheritTypeName(int value);

protected:
    // The members are listed as deferred entries (slot: the place in the property list): most
    // nodes never look at most of them, and a property object for each would cost a node
    // several kilobytes.
    KProperty* MakeDeferredProperty(int slot) override;
    const char* GetDeferredPropertyName(int slot) const override;
    bool ReadDeferredProperty(int slot, DeferredReader read, void* context) const override;
    bool ReadDeferredNumbers(int slot, double (&values)[4], int& type) const override;
    bool WriteDeferredProperty(int slot, const double (&values)[4]) override;

private:
    // A class with a virtual destructor names a deallocation function. No delete-expression
    // reaches this one: none outside compiles, and Destroy asks the node instead of deleting.
    static void operator delete(void*) noexcept {}
    // The built-in properties and their first values, made by the constructor.
    void MakeProperties();
    KProperty* MakeCreatedProperty(int which);
    template <class T>
    KProperty* MakeCreatedOf(int which);
    // The value held while unmade, into a property of the kind.
    void LoadCreated(int which, KPropertyTemplate<double>& visibility) const;
    void LoadCreated(int which, KPropertyTemplate<KgeTVector>& vector) const;
    template <class T>
    void ReadCreatedStandIn(int which, DeferredReader read, void* context) const;
    KProperty* MakeObjectList(int slot);

    // The evaluation record and the pivot sets, made on first need in their initial state: most
    // nodes of a big scene are never evaluated nor have their pivots looked at.
    struct TransformState {
        KVizTransformData mData;
        KVizNodePivotSet mPivotSets[2];
    };
    TransformState& Transform() {
        if (!mTransform) {
            mTransform = std::make_unique<TransformState>();
            mTransform->mData.mInheritType = mValues.mDataInheritType;
            if (mValues.mLimitsToLoad) {
                mValues.mLimitsToLoad = false;
                LoadLimitsInto(mTransform->mData);
            }
        }
        return *mTransform;
    }
    // The limits held back by LoadLimitsFromProperties, loaded before the properties change.
    void LoadHeldBackLimits() {
        if (mValues.mLimitsToLoad) Transform();
    }
    void LoadLimitsInto(KVizTransformData& record);

    // The members' values; a member's property, once made, reads and writes them through the
    // accessors. A vector or double (pivots, limits, damping) is held once first written with a
    // value it does not read already: until then it reads as after ResetTransformProperties,
    // which most nodes never change.
    struct Values {
        bool mBools[kBoolCount] = {};
        int mInts[kIntCount] = {};
        int mDataInheritType = 0;
        bool mLimitsToLoad = false;
        // While the vectors are not held: the limit vectors (a bit per vector slot) that read as
        // the initial limit blocks' bound. A write copies the limit blocks into the members, and
        // the initial scaling bounds (1, 1, 1) are not the members' initial (0, 0, 0).
        std::uint16_t mInitialLimitBounds = 0;
    };
    struct WideValues {
        double mVectors[kVectorCount][3] = {};
        double mDoubles[kDoubleCount] = {};
    };
    static const WideValues& InitialWideValues();
    // The rows of the vectors and doubles once held: the vectors' slots, then the doubles' (a
    // double in the row's first place).
    static constexpr int kFirstDoubleRow = kVectorCount;
    static_assert(kVectorCount + kDoubleCount <= KVizNodeSparseRows::kMaxRows, "a row for each");
    bool BoolToRead(int slot) const { return mValues.mBools[slot]; }
    int IntToRead(int slot) const { return mValues.mInts[slot]; }
    double DoubleToRead(int slot) const;
    const double (&VectorToRead(int slot) const)[3];
    // Each store leaves everything as it is when the member already reads the value (bit for
    // bit): a write copies every pivot and limit into the members, and nearly all hold their
    // initial values.
    void StoreBool(int slot, bool value);
    void StoreInt(int slot, int value);
    void StoreDouble(int slot, double value);
    void StoreVector(int slot, const KgeTVector& value);
    Values mValues;
    // The vectors and doubles written with a value they did not read already, each alone.
    KVizNodeSparseRows mWide;
    std::vector<std::unique_ptr<KProperty>> mMade;
    // Look-at, then up-vector.
    std::unique_ptr<KPropertyObjectList> mTargetLists[2];
    KVizNode* mNode;
    std::unique_ptr<TransformState> mTransform;
    // Kept so that the node reaches them without a look-up by name (which builds a name index).
    KProperty* mCreated[eCreatedCount] = {};
    // Their values while they are still to be made: the visibility, then the three vectors.
    double mVisibility = 1.0;
    double mLcl[eCreatedCount - 1][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}};
};
