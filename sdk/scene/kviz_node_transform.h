#pragma once
// The records of a node's transform: its two pivot sets, the caches of its evaluated values and
// the record that SetLocalMatrix fills.

#include <cstdint>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"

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

    int32_t mHint[eChannelCount] = {0, 0, 0};
    KTime mTime[eChannelCount];
    bool mValid[eChannelCount] = {false, false, false};
    KVizVec4 mValue[eChannelCount];  // R in Euler degrees
    bool mGlobalValid = false;
    KTime mGlobalTime;
    KVizAffineMatrix mGlobalMatrix;
    KVizVec4 mGlobalTranslation;
    KVizAffineMatrix mGlobalRotation;  // rotation part only
    KVizAffineMatrix mGlobalScaling;   // scaling and inherited shear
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

// A node's two caches and its local-matrix record.
struct KVizNodeEvalState {
    KVizNodeEvalState() {
        mTime.Invalidate();
        mDefault.Invalidate();
    }

    KVizNodeEvalCache mTime;     // current take, at a time
    KVizNodeEvalCache mDefault;  // default take
    KVizNodeLocalMatrix mLocal;
};
