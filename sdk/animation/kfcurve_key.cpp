#include "animation/kfcurve_key.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kFixedPointScale = 9999.0f;

float FromFixedPoint(int stored) { return KFCurveKeyRecord::FromFixedPoint(stored); }

// value x 9999 truncated toward zero, saturated to 16 bits (a NaN stores 0). A value read back
// from a stored step stores that step again: its product with 9999 can fall just short of the
// step, and truncating it would lose one step every time a saved tangent is applied again.
std::int16_t ToFixedPointExact(float value) {
    const float scaled = value * kFixedPointScale;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    const int truncated = static_cast<int>(scaled);
    for (int step : {truncated + 1, truncated - 1}) {
        if (step >= -32768 && step <= 32767 && FromFixedPoint(step) == value) {
            return static_cast<std::int16_t>(step);
        }
    }
    return static_cast<std::int16_t>(truncated);
}

// Every key written whole stores the default weights and zero velocities, which the search for
// the step would slow down.
std::int16_t ToFixedPoint(float value) {
    static const std::int16_t defaultWeight = ToFixedPointExact(KFCURVE_DEFAULT_WEIGHT);
    if (value == 0.0f) return 0;
    if (value == KFCURVE_DEFAULT_WEIGHT) return defaultWeight;
    return ToFixedPointExact(value);
}

}  // namespace

void KFCurveKeyRecord::Set(KTime time, float value, int interpolation, int tangentMode, float data0,
                           float data1, int weightMode, float weight2, float weight3,
                           float velocity4, float velocity5) {
    mTime = time;
    mValue = value;
    SetInterpolation(interpolation);
    SetTangentMode(tangentMode);
    mData0 = data0;
    mData1 = data1;
    SetTangentWeightMode(weightMode, KFCURVE_WEIGHT_MASK);
    SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, weight2);
    SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, weight3);
    SetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY, velocity4);
    SetDataFloat(KFCURVE_DATA_NEXT_LEFT_VELOCITY, velocity5);
    mFlags &= ~KFCURVE_CLEARED_BY_SET;
    DropWeightsUnlessWeightable();
}

void KFCurveKeyRecord::SetTCB(KTime time, float value, float tension, float continuity,
                              float bias) {
    mTime = time;
    mValue = value;
    SetInterpolation(KFCURVE_INTERPOLATION_CUBIC);
    SetTangentMode(KFCURVE_TANGENT_TCB);
    SetDataRaw(KFCURVE_DATA_TCB_TENSION, tension);
    SetDataRaw(KFCURVE_DATA_TCB_CONTINUITY, continuity);
    SetDataRaw(KFCURVE_DATA_TCB_BIAS, bias);
    mFlags &= ~KFCURVE_CLEARED_BY_SET;
    DropWeightsUnlessWeightable();
}

void KFCurveKeyRecord::SetInterpolation(int interpolation) {
    const bool becomesCubic =
        GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC &&
        (interpolation & KFCURVE_INTERPOLATION_MASK) == KFCURVE_INTERPOLATION_CUBIC;
    if (becomesCubic) {
        SetTangentWeightMode(KFCURVE_WEIGHT_NONE, KFCURVE_WEIGHT_MASK);
        SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, KFCURVE_DEFAULT_WEIGHT);
        SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, KFCURVE_DEFAULT_WEIGHT);
        SetTangentVelocityMode(KFCURVE_VELOCITY_NONE, KFCURVE_VELOCITY_MASK);
        SetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY, 0.0f);
        SetDataFloat(KFCURVE_DATA_NEXT_LEFT_VELOCITY, 0.0f);
    }
    ReplaceBits(KFCURVE_INTERPOLATION_MASK, interpolation);
    DropWeightsUnlessWeightable();
}

void KFCurveKeyRecord::SetTangentMode(int mode) {
    ReplaceBits(KFCURVE_TANGENT_MASK_WITH_CLAMP, mode);
    DropWeightsUnlessWeightable();
}

// Only a cubic key that is not TCB has weights: a TCB key keeps its bias where the weights would
// be, so weight bits left on it would make evaluation read the bias bytes as weights.
void KFCurveKeyRecord::DropWeightsUnlessWeightable() {
    if (GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC ||
        GetTangentMode() == KFCURVE_TANGENT_TCB) {
        ReplaceBits(KFCURVE_WEIGHT_MASK, KFCURVE_WEIGHT_NONE);
    }
}

std::int16_t KFCurveKeyRecord::StoredWeight(float weight) {
    if (!(weight >= KFCURVE_MIN_WEIGHT)) weight = KFCURVE_MIN_WEIGHT;
    if (weight > KFCURVE_MAX_WEIGHT) weight = KFCURVE_MAX_WEIGHT;
    return ToFixedPoint(weight);
}

void KFCurveKeyRecord::SetDataFixed(int index, float value) {
    switch (index) {
        case KFCURVE_DATA_RIGHT_WEIGHT:
        case KFCURVE_DATA_NEXT_LEFT_WEIGHT:
            mData16[index - 2] = StoredWeight(value);
            break;
        case KFCURVE_DATA_RIGHT_VELOCITY:
        case KFCURVE_DATA_NEXT_LEFT_VELOCITY:
            mData16[index - 2] = ToFixedPoint(value);
            break;
        default:
            break;
    }
}

float KFCurveKeyRecord::GetDataRaw(int index) const {
    switch (index) {
        case 0:
            return mData0;
        case 1:
            return mData1;
        case 2: {
            float value;
            std::memcpy(&value, mData16, sizeof(value));
            return value;
        }
        default:
            return 0.0f;
    }
}

void KFCurveKeyRecord::SetDataRaw(int index, float value) {
    switch (index) {
        case 0:
            mData0 = value;
            break;
        case 1:
            mData1 = value;
            break;
        case 2:
            std::memcpy(mData16, &value, sizeof(value));
            break;
        default:
            break;
    }
}

void KFCurveKeyRecord::MultTangent(float factor) {
    if (GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC) return;
    const int mode = GetTangentMode(false);
    if (mode != KFCURVE_TANGENT_USER && mode != KFCURVE_TANGENT_USER_BREAK) return;
    mData0 *= factor;
    mData1 *= factor;
}

void KFCurveChangeEvent::Add(int kind, int keyIndex) {
    mFlags |= kind;
    ++mCount;
    if (mFirstKeyIndex == -1 || keyIndex < mFirstKeyIndex) mFirstKeyIndex = keyIndex;
    if (keyIndex > mLastKeyIndex) mLastKeyIndex = keyIndex;
}
