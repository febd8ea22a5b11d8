#pragma once
// The records of a node's transform: its two pivot sets, the caches of its evaluated values and
// the record that SetLocalMatrix fills.

#include <cstdint>
#include <memory>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"

class KFCurve;
class KVizNode;

// One description of a node's pivots. Set 0 drives the evaluation; set 1 is the target of a
// conversion. A set in the reference state contributes nothing to a conversion.
struct KVizNodePivotSet {
    enum EPivotState { ePivotActive = 0, ePivotReference = 1 };

    // Neutral values, reference state.
    void Reset();

    KVizVec4 mRotationOffset{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mRotationPivot{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mPreRotation{0.0, 0.0, 0.0, 1.0};   // Euler XYZ degrees
    KVizVec4 mPostRotation{0.0, 0.0, 0.0, 1.0};  // Euler XYZ degrees
    KVizVec4 mScalingOffset{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mScalingPivot{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mGeometricTranslation{0.0, 0.0, 0.0, 1.0};
    KVizVec4 mGeometricRotation{0.0, 0.0, 0.0, 1.0};  // Euler XYZ degrees
    KVizVec4 mGeometricScaling{1.0, 1.0, 1.0, 1.0};
    int32_t mRotationOrder = 0;  // 0 "Euler XYZ" .. 6 "Spheric XYZ"
    bool mUseRotationSpaceForLimitOnly = false;
    bool mQuaternionInterpolate = false;
    int32_t mPivotState = ePivotReference;
};

// A node's evaluated values for one take: the local T, R, S per channel and the global values.
// The time cache keeps the time of each value; the default cache (default take) has none.
struct KVizNodeEvalCache {
    enum EChannel { eT = 0, eR = 1, eS = 2, eChannelCount = 3 };

    // Hints and valid flags only: times and values stay.
    void Invalidate();

    // First, where an evaluation looks first.
    bool mGlobalValid = false;
    // The count of transform edits the values were computed after (KVizNode::TransformEdits):
    // any later edit, of this node or another, makes them stale.
    std::uint64_t mEdits = 0;
    KTime mGlobalTime;
    int32_t mHint[eChannelCount] = {0, 0, 0};
    KTime mTime[eChannelCount];
    bool mValid[eChannelCount] = {false, false, false};
    KVizVec4 mValue[eChannelCount];  // R in Euler degrees
    KVizAffineMatrix mGlobalMatrix;
    KVizVec4 mGlobalTranslation;
    KVizAffineMatrix mGlobalRotation;  // rotation part only
    KVizAffineMatrix mGlobalScaling;   // scaling and inherited shear
};

// Where the current take's T, R and S come from when each is a plain group of curves (see
// KFCurveNode::GetPlainChildCurves): evaluations at a time then read those curves directly
// instead of walking the take's channel tree. A curve of fewer than two keys, whose value is the
// same at every time, is not read at all, and the times of a curve's end keys are kept here.
// Made for the current take; kept while the node's takes stay, no channel tree anywhere changes
// shape and no curve held by a cache is edited (the plan holds its curves).
struct KVizNodeChannelPlan {
    enum { eChannels = KVizNodeEvalCache::eChannelCount, eSlots = 3 };
    // A curve to evaluate.
    struct Curve {
        KFCurve* mCurve;
        std::int64_t mFirst;  // key times: the ends of the span inside which no
        std::int64_t mLast;   // extrapolation applies (empty below two keys)
        int32_t mCursor;
        bool mCached;  // it held a cached value, which is answered at its time
        // Where the next evaluation reads (KFCurve::GetReadAheadAddresses), fetched ahead.
        int8_t mAheadCount;
        const void* mAhead[6];
    };

    std::uint64_t mShape = 0;  // KFCurveNode shape generation; 0: not made
    std::uint64_t mHeld = 0;   // KFCurve held-values generation
    std::uint32_t mTakes = 0;  // the node's takes version
    // Values per channel; -1: read through the tree.
    int8_t mCount[eChannels] = {-1, -1, -1};
    // Per value, its curve in mCurves, or -1 for the value in mValue.
    int8_t mSource[eChannels][eSlots] = {};
    float mValue[eChannels][eSlots] = {};
    int32_t mCurveCount = 0;
    Curve mCurves[eChannels * eSlots] = {};
};

// What SetLocalMatrix stores and decomposes; no evaluation reads it.
struct KVizNodeLocalMatrix {
    void Reset() { mState = -1; }

    int32_t mState = -1;  // -1: empty
    KVizAffineMatrix mMatrix;
    KVizVec4 mTranslation;
    KVizAffineMatrix mRotation;
    KVizAffineMatrix mScaling;
};

// What an evaluation at a time keeps: the cache of the current take and its channel plan.
struct KVizNodeTimeEval {
    KVizNodeTimeEval() { mTime.Invalidate(); }

    KVizNodeEvalCache mTime;    // current take, at a time
    KVizNodeChannelPlan mPlan;  // for mTime
};

// A node's two caches and its local-matrix record. The time cache and the local-matrix record
// are made when first needed: a reader evaluates many nodes at their default values only, and
// most nodes never have a local matrix set.
struct KVizNodeEvalState {
    KVizNodeEvalState() { mDefault.Invalidate(); }

    KVizNodeTimeEval& AtTime() {
        if (!mAtTime) mAtTime.reset(new KVizNodeTimeEval());
        return *mAtTime;
    }
    KVizNodeLocalMatrix& Local() {
        if (!mLocal) mLocal.reset(new KVizNodeLocalMatrix());
        return *mLocal;
    }

    // What an evaluation reads first, together: the parent, as read at a generation of the
    // connection lists (0: not read), then the caches.
    KVizNode* mParent = nullptr;
    std::uint64_t mParentGeneration = 0;
    std::unique_ptr<KVizNodeTimeEval> mAtTime;
    KVizNodeEvalCache mDefault;  // default take
    std::unique_ptr<KVizNodeLocalMatrix> mLocal;
};
