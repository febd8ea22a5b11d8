#pragma once
// One key of a function curve, with the flag bits and constants of the curve model, the change
// record that curve callbacks receive and the tangent description used to save and restore one
// side of a key.
#include <cstdint>
#include <cstring>

#include "core/support/ktime.h"

// Interpolation (flags & KFCURVE_INTERPOLATION_MASK).
enum {
    KFCURVE_INTERPOLATION_CONSTANT = 0x00000002,
    KFCURVE_INTERPOLATION_LINEAR = 0x00000004,
    KFCURVE_INTERPOLATION_CUBIC = 0x00000008,
    KFCURVE_INTERPOLATION_MASK = 0x0000000E
};

// Constant mode of a constant key: hold this key's value or the next key's.
enum { KFCURVE_CONSTANT_STANDARD = 0x00000000, KFCURVE_CONSTANT_NEXT = 0x00000100 };

// Tangent mode of a cubic key (flags & KFCURVE_TANGENT_MASK), and the clamp bit read with it.
enum {
    KFCURVE_TANGENT_AUTO = 0x00000100,
    KFCURVE_TANGENT_TCB = 0x00000200,
    KFCURVE_TANGENT_USER = 0x00000400,
    KFCURVE_TANGENT_BREAK = 0x00000800,
    KFCURVE_TANGENT_AUTO_BREAK = KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_BREAK,
    KFCURVE_TANGENT_USER_BREAK = KFCURVE_TANGENT_USER | KFCURVE_TANGENT_BREAK,
    KFCURVE_TANGENT_MASK = 0x00000F00,
    KFCURVE_TANGENT_CLAMP = 0x00001000,
    KFCURVE_TANGENT_MASK_WITH_CLAMP = 0x00001F00
};

// Selection; clearing it clears the whole group of bits.
enum { KFCURVE_SELECTED = 0x00010000, KFCURVE_SELECTION_MASK = 0x00070000 };

// Bits the key setters always clear.
enum { KFCURVE_CLEARED_BY_SET = 0x00300000 };

// Weight and velocity bits: the right side of the key and the left side of the next key.
enum {
    KFCURVE_WEIGHT_NONE = 0x00000000,
    KFCURVE_WEIGHT_RIGHT = 0x01000000,
    KFCURVE_WEIGHT_NEXT_LEFT = 0x02000000,
    KFCURVE_WEIGHT_MASK = 0x03000000,
    KFCURVE_VELOCITY_NONE = 0x00000000,
    KFCURVE_VELOCITY_RIGHT = 0x10000000,
    KFCURVE_VELOCITY_NEXT_LEFT = 0x20000000,
    KFCURVE_VELOCITY_MASK = 0x30000000
};

// Indexes of the tangent data of a key. Slopes hold biases in auto keys.
enum {
    KFCURVE_DATA_RIGHT_SLOPE = 0,
    KFCURVE_DATA_NEXT_LEFT_SLOPE = 1,
    KFCURVE_DATA_RIGHT_WEIGHT = 2,
    KFCURVE_DATA_NEXT_LEFT_WEIGHT = 3,
    KFCURVE_DATA_RIGHT_VELOCITY = 4,
    KFCURVE_DATA_NEXT_LEFT_VELOCITY = 5,
    KFCURVE_DATA_TCB_TENSION = 0,
    KFCURVE_DATA_TCB_CONTINUITY = 1,
    KFCURVE_DATA_TCB_BIAS = 2
};

// Extrapolation modes before the first and after the last key.
enum {
    KFCURVE_EXTRAPOLATION_CONSTANT = 1,
    KFCURVE_EXTRAPOLATION_REPETITION = 2,
    KFCURVE_EXTRAPOLATION_MIRROR = 3,
    KFCURVE_EXTRAPOLATION_KEEP_SLOPE = 4
};

// Kinds of change a curve raises; the key-related ones carry KFCURVE_CHANGE_KEY.
enum {
    KFCURVE_CHANGE_NONE = 0x0000,
    KFCURVE_CHANGE_DEFAULT_VALUE = 0x0001,
    KFCURVE_CHANGE_KEY = 0x0010,
    KFCURVE_CHANGE_DESTROY = 0x0200,
    KFCURVE_CHANGE_KEY_ADDED = 0x0810,
    KFCURVE_CHANGE_KEY_REMOVED = 0x1010,
    KFCURVE_CHANGE_KEY_VALUE = 0x2010,
    KFCURVE_CHANGE_KEY_TIME = 0x4010,
    KFCURVE_CHANGE_KEY_OTHER = 0x8010,
    KFCURVE_CHANGE_KEY_REPLACED = 0xE010
};

// Weights are stored in 16 bits as value x 9999 and kept inside this range.
constexpr float KFCURVE_MIN_WEIGHT = 0.00010001f;
constexpr float KFCURVE_MAX_WEIGHT = 0.99f;
constexpr float KFCURVE_DEFAULT_WEIGHT = 1.0f / 3.0f;

class KFCurveKeyRecord {
public:
    KFCurveKeyRecord() = default;

    // Fills the whole key. The tangent data are the right slope (or bias) of this key and the
    // left one of the next key; weights and velocities go through SetDataFloat.
    void Set(KTime time, float value, int interpolation = KFCURVE_INTERPOLATION_CUBIC,
             int tangentMode = KFCURVE_TANGENT_AUTO, float data0 = 0.0f, float data1 = 0.0f,
             int weightMode = KFCURVE_WEIGHT_NONE, float weight2 = KFCURVE_DEFAULT_WEIGHT,
             float weight3 = KFCURVE_DEFAULT_WEIGHT, float velocity4 = 0.0f,
             float velocity5 = 0.0f);
    // A cubic TCB key.
    void SetTCB(KTime time, float value, float tension = 0.0f, float continuity = 0.0f,
                float bias = 0.0f);

    float GetValue() const { return mValue; }
    void SetValue(float value) { mValue = value; }
    void IncValue(float delta) { mValue += delta; }
    void MultValue(float factor) { mValue *= factor; }

    KTime GetTime() const { return mTime; }
    void SetTime(KTime time) { mTime = time; }

    int GetFlags() const { return mFlags; }
    void SetFlags(int flags) { mFlags = flags; }

    int GetInterpolation() const { return mFlags & KFCURVE_INTERPOLATION_MASK; }
    // Becoming cubic resets the weights to 1/3 and the velocities to 0; leaving cubic clears the
    // weight bits.
    void SetInterpolation(int interpolation);

    int GetConstantMode() const { return mFlags & KFCURVE_CONSTANT_NEXT; }
    void SetConstantMode(int mode) { ReplaceBits(KFCURVE_CONSTANT_NEXT, mode); }

    int GetTangentMode(bool includeClamp = false) const {
        return mFlags & (includeClamp ? KFCURVE_TANGENT_MASK_WITH_CLAMP : KFCURVE_TANGENT_MASK);
    }
    // Becoming TCB (like leaving cubic) clears the weight bits.
    void SetTangentMode(int mode);

    int GetTangentWeightMode() const { return mFlags & KFCURVE_WEIGHT_MASK; }
    void SetTangentWeightMode(int mode, int mask = KFCURVE_WEIGHT_MASK) {
        ReplaceBits(mask & KFCURVE_WEIGHT_MASK, mode);
    }

    int GetTangentVelocityMode() const { return mFlags & KFCURVE_VELOCITY_MASK; }
    void SetTangentVelocityMode(int mode, int mask = KFCURVE_VELOCITY_MASK) {
        ReplaceBits(mask & KFCURVE_VELOCITY_MASK, mode);
    }

    bool GetBreak() const { return (mFlags & KFCURVE_TANGENT_BREAK) != 0; }
    void SetBreak(bool on) { ReplaceBits(KFCURVE_TANGENT_BREAK, on ? KFCURVE_TANGENT_BREAK : 0); }

    bool GetSelected() const { return (mFlags & KFCURVE_SELECTED) != 0; }
    void SetSelected(bool on) {
        if (on) {
            mFlags |= KFCURVE_SELECTED;
        } else {
            mFlags &= ~KFCURVE_SELECTION_MASK;
        }
    }

    // Tangent data by index: 0 and 1 are floats; 2 to 5 are 16-bit fixed point (value x 9999),
    // the weights (2, 3) kept between KFCURVE_MIN_WEIGHT and KFCURVE_MAX_WEIGHT.
    // Inline: the writers read four of them a key.
    float GetDataFloat(int index) const {
        switch (index) {
            case KFCURVE_DATA_RIGHT_SLOPE: return mData0;
            case KFCURVE_DATA_NEXT_LEFT_SLOPE: return mData1;
            case KFCURVE_DATA_RIGHT_WEIGHT:
            case KFCURVE_DATA_NEXT_LEFT_WEIGHT:
            case KFCURVE_DATA_RIGHT_VELOCITY:
            case KFCURVE_DATA_NEXT_LEFT_VELOCITY: return FromFixedPoint(mData16[index - 2]);
            default: return 0.0f;
        }
    }
    // Inline: readers set both slopes of every key.
    void SetDataFloat(int index, float value) {
        if (index == KFCURVE_DATA_RIGHT_SLOPE) {
            mData0 = value;
        } else if (index == KFCURVE_DATA_NEXT_LEFT_SLOPE) {
            mData1 = value;
        } else {
            SetDataFixed(index, value);
        }
    }
    // The 16-bit form SetDataFloat gives a weight (2, 3): kept between KFCURVE_MIN_WEIGHT and
    // KFCURVE_MAX_WEIGHT, then value x 9999. Finding it takes a few steps; a reader of many keys
    // whose weights repeat converts each new one once and stores the form with SetStoredWeight.
    static std::int16_t StoredWeight(float weight);
    // A cubic key with a user tangent, made whole in one go by a reader of many such keys: the
    // flags as given, both slopes, both weights in the form StoredWeight gives, and the
    // velocities of like (a blank key's). Every field is written, so the record needs no
    // blanking first.
    void SetUserCubic(KTime time, float value, int flags, float right, float nextLeft,
                      std::int16_t rightWeight, std::int16_t nextLeftWeight,
                      const KFCurveKeyRecord& like) {
        SetUserCubic(time, value, flags, right, nextLeft, like);
        mData16[0] = rightWeight;
        mData16[1] = nextLeftWeight;
    }
    // The same, with the weights and the velocities of like, taken whole: a reader of many keys
    // whose weights repeat keeps a key holding them.
    void SetUserCubic(KTime time, float value, int flags, float right, float nextLeft,
                      const KFCurveKeyRecord& like) {
        mTime = time;
        mValue = value;
        mFlags = flags;
        mData0 = right;
        mData1 = nextLeft;
        std::memcpy(mData16, like.mData16, sizeof mData16);
    }
    // Weight 2 or 3 as a form StoredWeight gave; other indexes are ignored.
    void SetStoredWeight(int index, std::int16_t stored) {
        if (index == KFCURVE_DATA_RIGHT_WEIGHT || index == KFCURVE_DATA_NEXT_LEFT_WEIGHT) {
            mData16[index - 2] = stored;
        }
    }
    // stored / 9999 rounded to float. Multiplying by the reciprocal gives the same float as
    // dividing for every 16-bit step (the tests check them all) and costs far less in the loops
    // over keys.
    static float FromFixedPoint(int stored) {
        constexpr double kStep = 1.0 / 9999.0;
        return static_cast<float>(stored * kStep);
    }
    // Indexes 0 to 2 as plain floats (the TCB parameters; 2 overlays the two weights).
    float GetDataRaw(int index) const;
    void SetDataRaw(int index, float value);

    // Scales both slopes of a cubic key with a user tangent (with or without break).
    void MultTangent(float factor);

    // The same interpolation, modes and tangent data as the other key: all but time and value.
    bool HasSameTangents(const KFCurveKeyRecord& other) const {
        return mFlags == other.mFlags && mData0 == other.mData0 && mData1 == other.mData1 &&
               mData16[0] == other.mData16[0] && mData16[1] == other.mData16[1] &&
               mData16[2] == other.mData16[2] && mData16[3] == other.mData16[3];
    }

private:
    void ReplaceBits(int mask, int bits) { mFlags = (mFlags & ~mask) | (bits & mask); }
    // SetDataFloat of the weights and velocities (2 to 5).
    void SetDataFixed(int index, float value);
    void DropWeightsUnlessWeightable();

    // The time first: a 4-byte field before it would leave 4 bytes of padding in every key.
    KTime mTime;
    float mValue = 0.0f;
    std::int32_t mFlags = 0;
    float mData0 = 0.0f;
    float mData1 = 0.0f;
    // Weights 2, 3 and velocities 4, 5; in a TCB key the first two hold the bias as a float.
    std::int16_t mData16[4] = {0, 0, 0, 0};
};

// Keys make most of the memory of an animated scene (a take of a thousand objects holds hundreds
// of thousands of them), and every record is written when its curve's storage is made: a byte
// more per key costs a page first touched per 4,096 keys.
static_assert(sizeof(KFCurveKeyRecord) == 32, "a key record holds its fields without padding");

// The changes gathered since callbacks last ran: the OR of their kinds, the span of key indexes
// they touched (-1 when none) and how many there were.
struct KFCurveChangeEvent {
    int mFlags = KFCURVE_CHANGE_NONE;
    int mFirstKeyIndex = -1;
    int mLastKeyIndex = -1;
    int mCount = 0;

    void Clear() { *this = KFCurveChangeEvent(); }
    void Add(int kind, int keyIndex);
};

// Both sides of a key as its curve shapes them: the slopes arriving and leaving (value per second)
// and the tangent weights (one third when not weighted).
struct KFCurveKeySides {
    float mLeftDerivative = 0.0f;
    float mRightDerivative = 0.0f;
    float mLeftWeight = KFCURVE_DEFAULT_WEIGHT;
    float mRightWeight = KFCURVE_DEFAULT_WEIGHT;
    bool mLeftWeighted = false;
    bool mRightWeighted = false;
};

// One side of a key, as saved before keys move and applied again afterwards.
struct KFCurveTangentSpec {
    float mDerivative = 0.0f;
    float mWeight = KFCURVE_DEFAULT_WEIGHT;
    bool mWeighted = false;
    float mVelocity = 0.0f;
    bool mHasVelocity = false;
    float mAutoBias = 0.0f;
};
