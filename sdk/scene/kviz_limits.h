#pragma once
// Views on the three limit blocks (translation, rotation, scaling) of a node's transform data:
// KVizLimits selects one block and reads or writes its per-axis switches and bounds;
// KVizNodeLimitSet is what every node owns: its three handles and the switches that make a whole
// block active.

#include "core/math/kviz_transform_data.h"
#include "core/math/kviz_vector.h"

class KVizNode;

class KVizLimits {
public:
    // Block selectors; any other kind selects no block.
    enum EKind { eTranslation = 0, eRotation = 1, eScaling = 2 };

    // On the record (not owned); with null, on a default record of its own. The owner chooses
    // the kind.
    explicit KVizLimits(KVizTransformData* record);
    KVizLimits(const KVizLimits&) = delete;
    virtual ~KVizLimits();

    // Copies the whole record the other refers to (every block, pivots, inherit type...),
    // whatever the kinds.
    KVizLimits& operator=(const KVizLimits& other);

    void SetKind(int kind) { mKind = kind; }
    int GetKind() const { return mKind; }
    KVizTransformData* GetRecord() const { return mRecord; }

    // Per-axis switches; a kind that selects no block leaves the outputs untouched.
    void SetLimitMinActive(bool x, bool y, bool z);
    void GetLimitMinActive(bool& x, bool& y, bool& z) const;
    void SetLimitMaxActive(bool x, bool y, bool z);
    void GetLimitMaxActive(bool& x, bool& y, bool& z) const;
    // Any per-axis switch set (the block's own active bit is not one of them).
    bool GetLimitSomethingActive() const;
    // x, y and z; the stored fourth component is kept.
    void SetLimitMin(const KVizVec4& minimum);
    void SetLimitMax(const KVizVec4& maximum);
    // x, y, z and w = 0; a zero vector for a kind that selects no block.
    KVizVec4 GetLimitMin() const;
    KVizVec4 GetLimitMax() const;

    // The selected block; null for a kind that selects none.
    KVizLimitBlock* GetBlock() const;

private:
    bool mOwns;
    KVizTransformData* mRecord;
    int mKind = -1;
};

// Both names are in use for the node's set of limits.
class KVizNodeLimitSet {
public:
    // Handles on the node's record, every block inactive with its per-axis switches cleared.
    explicit KVizNodeLimitSet(KVizNode* node);
    // Handles over the node's blocks as they stand (nothing written).
    struct KeepBlocks {};
    KVizNodeLimitSet(KVizNode* node, KeepBlocks);
    KVizNodeLimitSet(const KVizNodeLimitSet&) = delete;
    KVizNodeLimitSet& operator=(const KVizNodeLimitSet&) = delete;

    // The node's copy: the other set's whole record (through the handles); the node stays ours.
    void CopyFrom(const KVizNodeLimitSet& other);

    KVizLimits& GetTranslationLimits() { return mTranslation; }
    KVizLimits& GetRotationLimits() { return mRotation; }
    KVizLimits& GetScalingLimits() { return mScaling; }
    // The handle of a kind; null outside 0..2 (kinds may come from a file).
    KVizLimits* GetLimits(int kind);

    void SetTranslationLimitActive(bool active);
    bool GetTranslationLimitActive() const;
    void SetRotationLimitActive(bool active);
    bool GetRotationLimitActive() const;
    void SetScalingLimitActive(bool active);
    bool GetScalingLimitActive() const;

    KVizNode* GetNode() const { return mNode; }

private:
    KVizLimitBlock& Block(int kind) const;

    KVizLimits mTranslation;
    KVizLimits mRotation;
    KVizLimits mScaling;
    KVizNode* mNode;
};
using KVizNodeLimits = KVizNodeLimitSet;

// The limits in the older file form's terms (auto, enable, default, minimum, maximum), addressed
// by a kind index 0 translation, 1 rotation, 2 scaling. Indexes come from files: any other index
// makes setters do nothing and getters answer false or a zero vector.
class KVizNodeLimitsAccessor {
public:
    explicit KVizNodeLimitsAccessor(KVizNodeLimitSet* set) : mSet(set) {}

    // The block is active when not auto.
    void SetAuto(int kind, bool automatic);
    bool GetAuto(int kind) const;
    // All six per-axis switches of the block, unless it already answers enable.
    void SetEnable(int kind, bool enable);
    bool GetEnable(int kind) const;
    // Translation and scaling: both bounds; rotation: the pre-rotation of pivot set 0.
    void SetDefault(int kind, const KVizVec4& value);
    KVizVec4 GetDefault(int kind) const;
    KVizVec4 GetMin(int kind) const;
    KVizVec4 GetMax(int kind) const;
    void SetMax(int kind, const KVizVec4& value);
    // The rotation's order in the older form: 0 spheric (pivot set 0's order 6), 1 Euler XYZ.
    void SetRotationType(int type);
    int GetRotationType() const;
    int GetRotationClampType() const;
    // The rotation axis is the post-rotation of pivot set 0.
    void SetRotationAxis(const KVizVec4& axis);
    KVizVec4 GetRotationAxis() const;
    void SetAxisLength(double length) { mAxisLength = length; }
    double GetAxisLength() const { return mAxisLength; }

private:
    KVizLimits* Limits(int kind) const;
    KVizNode* Node() const { return mSet ? mSet->GetNode() : nullptr; }
    int RotationOrder() const;

    KVizNodeLimitSet* mSet;
    double mAxisLength = 1.0;
};
