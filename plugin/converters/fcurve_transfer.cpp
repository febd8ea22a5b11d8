// Function curves between the host and the VIZ scene. Host keys are in frames with tangent handles
// given as time and value spans; VIZ keys are in seconds with slopes and tangent weights (the
// share of the segment a handle spans, one third when unweighted). Both describe the same cubic
// Bezier segments, so a curve keeps its shape both ways.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "animation/kfcurve.h"
#include "plugin/converters/key_records.h"
#include "plugin/converters/object_converter.h"

namespace {

// Host key interpolation codes.
constexpr int kHostConstant = 1;
constexpr int kHostLinear = 2;
constexpr int kHostCubic = 3;

// The kind of function curve a parameter gets, and constant extrapolation.
constexpr int kHostCurveKind = 20;
constexpr int kHostConstantExtrapolation = 1;

// A tangent of no time has no slope: it is given the smallest span a weight can hold.
constexpr double kSmallestSpan = 0.00010001;
constexpr double kUnweighted = 0.3333;
constexpr double kWeightTolerance = 0.0001;
constexpr float kOneThird = 1.0f / 3.0f;

// Read for every key the export writes: a table, not a chain of tests.
int VizInterpolation(int hostInterpolation) {
    static constexpr int kVizOfHost[4] = {
        KFCURVE_INTERPOLATION_CUBIC, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_INTERPOLATION_LINEAR,
        KFCURVE_INTERPOLATION_CUBIC};
    static_assert(kHostConstant == 1 && kHostLinear == 2 && kHostCubic == 3, "host codes index the table");
    const auto index = static_cast<unsigned>(hostInterpolation);
    return index < 4 ? kVizOfHost[index] : KFCURVE_INTERPOLATION_CUBIC;
}

int HostInterpolation(int vizInterpolation) {
    switch (vizInterpolation) {
        case KFCURVE_INTERPOLATION_CONSTANT: return kHostConstant;
        case KFCURVE_INTERPOLATION_LINEAR: return kHostLinear;
        default: return kHostCubic;
    }
}

// The weighted sides of a cubic key and their weights (as stored: clamped), none by default.
struct TangentWeights {
    int mode = KFCURVE_WEIGHT_NONE;
    float right = 0.0f;
    float nextLeft = 0.0f;
};

// A handle's span as a share of the segment; the span of a weighted tangent is written with its
// weight, an unweighted one (one third, within the tolerance) stays unweighted.
void AddWeight(TangentWeights& weights, double weight, int flag, float& slot) {
    if (std::fabs(weight - kUnweighted) <= kWeightTolerance) return;
    weights.mode |= flag;
    slot = std::clamp(static_cast<float>(weight), KFCURVE_MIN_WEIGHT, KFCURVE_MAX_WEIGHT);
}

// The curve interpolation of the host curve for the first n keys of the VIZ curve: cubic when any
// key is (most curves tell at their first key), else linear unless every key is constant.
int CurveInterpolation(const KFCurve& curve, int n) {
    bool allConstant = true;
    for (int i = 0; i < n; ++i) {
        const int code = HostInterpolation(curve.GetKeyInterpolation(i));
        if (code == kHostCubic) return kHostCubic;
        allConstant = allConstant && code == kHostConstant;
    }
    return allConstant ? kHostConstant : kHostLinear;
}

// The span a tangent handle covers of a segment of the given length (frames): a third, or the
// tangent's weight (its share of the segment). Products, not quotients: a transfer of many keys
// would wait on the divisions.
double HandleSpan(double segment, bool weighted, float weight) {
    constexpr double kThird = 1.0 / 3.0;
    return segment * (weighted ? static_cast<double>(weight) : kThird);
}

// Keys go to the host a window at a time: it builds a curve from ranges appended in one edit.
constexpr int kKeyWindow = 128;

// What a VIZ key of each interpolation holds before its time, value and tangents: the whole record
// as KFCurveKeyRecord::Set fills it, cubic keys with user tangents. Made once.
struct KeyTemplates {
    KeyTemplates() {
        for (KFCurveKeyRecord* record : {&mConstant, &mLinear, &mCubic}) {
            const int code = record == &mConstant ? KFCURVE_INTERPOLATION_CONSTANT
                             : record == &mLinear ? KFCURVE_INTERPOLATION_LINEAR
                                                  : KFCURVE_INTERPOLATION_CUBIC;
            record->Set(KTime(), 0.0f, code, code == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_USER : KFCURVE_TANGENT_AUTO, 0.0f,
                        0.0f, KFCURVE_WEIGHT_NONE, kOneThird, kOneThird, 0.0f, 0.0f);
        }
    }
    const KFCurveKeyRecord& ForCode(int code) const {
        return code == KFCURVE_INTERPOLATION_CONSTANT ? mConstant : code == KFCURVE_INTERPOLATION_LINEAR ? mLinear : mCubic;
    }
    KFCurveKeyRecord mConstant, mLinear, mCubic;
};

const KeyTemplates& Templates() {
    static const KeyTemplates templates;
    return templates;
}

// Two floats' bits in one word: a key's two weights, or its two slopes, are told apart from the
// last key's in one comparison.
std::uint64_t PairBits(float first, float second) {
    std::uint32_t a, b;
    std::memcpy(&a, &first, sizeof a);
    std::memcpy(&b, &second, sizeof b);
    return (std::uint64_t{a} << 32) | b;
}

// The record of a cubic key with its weights and slopes, kept from one key to the next: storing a
// weight works out its 16-bit step, which costs more than the rest of a key, and the keys of a
// curve mostly share their weights, often their slopes too.
class CubicRecords {
public:
    // Weights and slopes are compared by their bits: the weights set are never zero, so only
    // weights that are not numbers could compare otherwise, and a record made for the same bits
    // is the same record. The weights' bits tell the weighted sides too: a side is weighted
    // exactly when its weight is not zero.
    const KFCurveKeyRecord& For(const TangentWeights& weights, float slope, float nextLeftSlope) {
        const std::uint64_t weightBits = PairBits(weights.right, weights.nextLeft);
        const std::uint64_t slopeBits = PairBits(slope, nextLeftSlope);
        if (weightBits != mWeightBits) {
            mWeighted = mTemplate;
            if (weights.mode & KFCURVE_WEIGHT_RIGHT) {
                mWeighted.SetTangentWeightMode(KFCURVE_WEIGHT_RIGHT, KFCURVE_WEIGHT_RIGHT);
                mWeighted.SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, weights.right);
            }
            if (weights.mode & KFCURVE_WEIGHT_NEXT_LEFT) {
                mWeighted.SetTangentWeightMode(KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_WEIGHT_NEXT_LEFT);
                mWeighted.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, weights.nextLeft);
            }
            mWeightBits = weightBits;
            SetSlopes(slope, nextLeftSlope, slopeBits);
        } else if (slopeBits != mSlopeBits) {
            SetSlopes(slope, nextLeftSlope, slopeBits);
        }
        return mRecord;
    }

private:
    void SetSlopes(float slope, float nextLeftSlope, std::uint64_t slopeBits) {
        mRecord = mWeighted;
        mRecord.SetDataRaw(KFCURVE_DATA_RIGHT_SLOPE, slope);
        mRecord.SetDataRaw(KFCURVE_DATA_NEXT_LEFT_SLOPE, nextLeftSlope);
        mSlopeBits = slopeBits;
    }

    // The template of cubic keys, found once for the curve.
    const KFCurveKeyRecord& mTemplate = Templates().ForCode(KFCURVE_INTERPOLATION_CUBIC);
    // At first the template itself: no weights, slopes 0.
    std::uint64_t mWeightBits = PairBits(0.0f, 0.0f);
    KFCurveKeyRecord mWeighted = mTemplate;
    KFCurveKeyRecord mRecord = mWeighted;
    std::uint64_t mSlopeBits = PairBits(0.0f, 0.0f);
};

std::vector<Halvex::FCurveKeyData> KeyWindow(int keyCount) {
    // One more than the window: a cubic key's segment reaches the key after it.
    return std::vector<Halvex::FCurveKeyData>(static_cast<std::size_t>(std::min(keyCount, kKeyWindow) + 1));
}

// A transform's slot applied to a value; without a transform (kTransformed false) the value as it
// is, with no test made for each field of each key.
template <bool kTransformed>
double Through(const CurveValueTransform* transform, double (CurveValueTransform::*slot)(double) const, double value) {
    if constexpr (kTransformed) return (transform->*slot)(value);
    return value;
}

// A handle's time span in seconds; without a transform, one of no time needs no division.
template <bool kTransformed>
double SpanSeconds(const CurveValueTransform* transform, double (CurveValueTransform::*slot)(double) const, double frames,
                   double rate) {
    if constexpr (!kTransformed)
        if (frames == 0.0) return 0.0;
    return Through<kTransformed>(transform, slot, frames / rate);
}

// The tangents of a cubic VIZ key from the host key and the one after it (null for the last key),
// the key's time t already transformed and the next key's time in seconds (untransformed): its
// template record with the weights, then the slopes.
// Inlined at both of its calls: the walk fills the keys before the last one apart from the last,
// and a call for every key would cost more than the test for a next key it saves.
template <bool kTransformed>
[[gnu::always_inline]] inline void FillCubicTangents(
    KFCurveKeyRecord& record, CubicRecords& cubic, const Halvex::FCurveKeyData& key,
    const Halvex::FCurveKeyData* next, double nextSeconds, double t, double rate,
    const CurveValueTransform* transform) {
    double rx = SpanSeconds<kTransformed>(transform, &CurveValueTransform::TransformRightSpan, key.rightX, rate);
    const double ry = Through<kTransformed>(transform, &CurveValueTransform::TransformRightValue, key.rightY);
    if (rx == 0.0) rx = kSmallestSpan;
    const double slope = ry / rx;
    TangentWeights weights;
    float nextLeftSlope = static_cast<float>(slope);
    if (next) {
        double lx = SpanSeconds<kTransformed>(transform, &CurveValueTransform::TransformLeftSpan, next->leftX, rate);
        const double ly = Through<kTransformed>(transform, &CurveValueTransform::TransformLeftValue, next->leftY);
        if (lx == 0.0) lx = -kSmallestSpan;
        // Keys at one time make a jump, not a segment: their handles keep the default weights.
        const double segment = nextSeconds - t;
        if (segment != 0.0) {
            AddWeight(weights, std::fabs(rx / segment), KFCURVE_WEIGHT_RIGHT, weights.right);
            // Handles as long on both sides of the segment (a host's own tangents mostly are, and
            // handles of no time always) have one weight: a quotient's size does not depend on
            // the signs, so the second division would give the same bits.
            if (std::fabs(lx) != std::fabs(rx)) {
                AddWeight(weights, std::fabs(lx / segment), KFCURVE_WEIGHT_NEXT_LEFT, weights.nextLeft);
            } else if (weights.mode & KFCURVE_WEIGHT_RIGHT) {
                weights.mode |= KFCURVE_WEIGHT_NEXT_LEFT;
                weights.nextLeft = weights.right;
            }
        }
        nextLeftSlope = static_cast<float>(ly / lx);
    }
    record = cubic.For(weights, static_cast<float>(slope), nextLeftSlope);
}

// One VIZ key on its way to the host: its record and sides, its time and the next key's in host
// frames (the last key has no next one).
struct VizKey {
    const KFCurveKeyRecord& record;
    const KFCurveKeySides& sides;
    double frame;
    double nextFrame;
    bool hasNext;
};

// What the import carries from one key to the next.
struct ImportState {
    double previousTime = 0.0;  // transformed, in frames
    int previousCode = 0;
    double lx = 0.0;
};

void TransformHostKey(const CurveValueTransform& transform, bool cubic, Halvex::FCurveKeyData& key) {
    key.frame = transform.TransformTime(key.frame);
    key.value = transform.TransformValue(key.value);
    if (!cubic) return;
    key.leftX = transform.TransformLeftSpan(key.leftX);
    key.leftY = transform.TransformLeftValue(key.leftY);
    key.rightX = transform.TransformRightSpan(key.rightX);
    key.rightY = transform.TransformRightValue(key.rightY);
}

// Fills the host key of a VIZ key, perFrame being the length of a host frame in seconds; the
// tangents only for a cubic host curve. A handle shapes
// the curve where its segment is cubic: the right one of a cubic key, the left one of a key that
// a cubic segment arrives at.
void FillHostKey(const VizKey& viz, bool first, double perFrame, bool cubic, const CurveValueTransform* transform, ImportState& state,
                 Halvex::FCurveKeyData& key) {
    key.interpolation = HostInterpolation(viz.record.GetInterpolation());
    key.frame = viz.frame;
    key.value = viz.record.GetValue();
    if (cubic) {
        const bool cubicRight = key.interpolation == kHostCubic;
        const bool cubicLeft = cubicRight || (!first && state.previousCode == kHostCubic);
        if (!first) state.lx = HandleSpan(state.previousTime - key.frame, viz.sides.mLeftWeighted, viz.sides.mLeftWeight);
        key.leftX = state.lx;
        key.leftY = state.lx * (cubicLeft ? viz.sides.mLeftDerivative * perFrame : 0.0);
        key.rightX = viz.hasNext ? HandleSpan(viz.nextFrame - key.frame, viz.sides.mRightWeighted, viz.sides.mRightWeight) : 0.0;
        key.rightY = key.rightX * (cubicRight ? viz.sides.mRightDerivative * perFrame : 0.0);
    } else {
        key.leftX = key.leftY = key.rightX = key.rightY = 0.0;
    }
    if (transform) TransformHostKey(*transform, cubic, key);
    state.previousTime = key.frame;
    state.previousCode = key.interpolation;
}

}  // namespace

double IdentityValue(double value) { return value; }

void ObjectConverter::ExportFCurve(const Halvex::Parameter& parameter, KFCurve* curve, int keyCount,
                                   const CurveValueTransform* transform) {
    if (keyCount <= 0 || !curve) return;
    // Host keys and tangent spans are in frames at the host's rate.
    ExportFCurveAtRate(parameter, curve, keyCount, transform, Halvex::CTime::FrameRate());
}

bool ObjectConverter::ExportFCurveAtRate(const Halvex::Parameter& parameter, KFCurve* curve, int keyCount,
                                         const CurveValueTransform* transform, double rate) {
    if (keyCount <= 0 || !curve) return false;
    const Halvex::FCurve source(parameter.GetSource());
    // The host's keys are read where it holds them: nothing is copied out first, and no range
    // of them needs its end checked for each key.
    long held = 0;
    const Halvex::FCurveKeyData* const keys = source.GetKeysInPlace(held);
    // A caller's count beyond the host curve's keys would read keys that do not exist.
    const int n = static_cast<int>(std::min<long>(keyCount, held));
    // Every record below n is written below, so none is blanked first.
    if (!curve->KeyModifyBeginReserveUnmade(n)) {
        curve->KeyModifyEndSetCount(curve->GetKeyCount());
        // A curve exported without its keys would be written as a success.
        throw std::bad_alloc();
    }
    // The keys' records, with or without a transform: the choice is made once for the curve.
    // What the walk carries from key to key is the fill's own, so that it stays in registers
    // rather than being read back after every record written.
    const auto fill = [&, rate, transform](auto transformed) {
        constexpr bool kTransformed = decltype(transformed)::value;
        const KeyTemplates& templates = Templates();
        CubicRecords cubic;
        RecordWalk<KFCurve, KFCurveKeyRecord> records(*curve);
        bool cubicOnly = true;
        // One key's record from the host key and the one after it (null for the last key written:
        // a key beyond the count asked for is none of the curve's), the key's time in seconds and
        // the next one's.
        const auto fillKey = [&](const Halvex::FCurveKeyData& key,
                                 const Halvex::FCurveKeyData* next, double seconds,
                                 double nextSeconds) {
            KFCurveKeyRecord* record = records.Next();
            const int code = VizInterpolation(key.interpolation);
            const double t = Through<kTransformed>(transform, &CurveValueTransform::TransformTime, seconds);
            const double v = Through<kTransformed>(transform, &CurveValueTransform::TransformValue, key.value);
            KTime time;
            time.SetSeconds(t);
            if (code == KFCURVE_INTERPOLATION_CUBIC) {
                FillCubicTangents<kTransformed>(*record, cubic, key, next, nextSeconds, t, rate,
                                                transform);
            } else {
                *record = templates.ForCode(code);
                cubicOnly = false;
            }
            record->SetTime(time);
            record->SetValue(static_cast<float>(v));
        };
        if (n == 0) return cubicOnly;
        // A key's time in seconds, worked out once: as the next key's, then as the key's.
        double seconds = keys[0].frame / rate;
        for (int i = 0; i + 1 < n; ++i) {
            const double nextSeconds = keys[i + 1].frame / rate;
            fillKey(keys[i], &keys[i + 1], seconds, nextSeconds);
            seconds = nextSeconds;
        }
        fillKey(keys[n - 1], nullptr, seconds, 0.0);
        return cubicOnly;
    };
    const bool cubicOnly = transform ? fill(std::true_type()) : fill(std::false_type());
    // The work state (the last key's time and interpolation) is left as the last key set it: its
    // record holds both.
    const KFCurveKeyRecord* const lastRecord = n > 0 ? curve->GetKeyRecord(n - 1) : nullptr;
    mKeyTime = lastRecord ? lastRecord->GetTime() : KTime();
    mKeyInterpolation = lastRecord ? static_cast<unsigned>(lastRecord->GetInterpolation()) : 0u;
    curve->KeyModifyEndSetCount(n);
    return cubicOnly;
}

void ObjectConverter::ImportFCurve(KFCurve* curve, const Halvex::Parameter& parameter, int keyCount,
                                   const CurveValueTransform* transform) {
    if (keyCount <= 0 || !curve || IsProtectedParameter(parameter)) return;
    const KFCurve& source = *curve;
    const int n = std::min(keyCount, source.GetKeyCount());
    if (n <= 0) return;
    const int interpolation = CurveInterpolation(source, n);
    const bool cubic = interpolation == kHostCubic;

    Halvex::Parameter target = parameter;
    Halvex::CRef created;
    target.AddFCurve(kHostCurveKind, created);
    Halvex::FCurve hostCurve(created);
    hostCurve.PutInterpolation(interpolation);
    hostCurve.PutExtrapolation(kHostConstantExtrapolation);
    // Every key carries its own interpolation; keys out of time order take their places when the
    // edit ends.
    hostCurve.BeginEdit();
    hostCurve.ReserveKeys(n);
    const double r = mFrameRate, perFrame = 1.0 / r;
    std::vector<Halvex::FCurveKeyData> window = KeyWindow(n);
    std::vector<KFCurveKeySides> sides(window.size());
    RecordWalk<const KFCurve, const KFCurveKeyRecord> records(source);
    const KFCurveKeyRecord* record = records.Next();
    double frame = record->GetTime().GetSeconds() * r;
    ImportState state;
    for (int first = 0; first < n; first += kKeyWindow) {
        const int count = std::min(kKeyWindow, n - first);
        if (cubic) source.GetKeySides(first, count, sides.data());
        for (int j = 0; j < count; ++j) {
            const int i = first + j;
            const KFCurveKeyRecord* next = i + 1 < n ? records.Next() : nullptr;
            const double nextFrame = next ? next->GetTime().GetSeconds() * r : 0.0;
            const VizKey viz{*record, sides[static_cast<std::size_t>(j)], frame, nextFrame, next != nullptr};
            FillHostKey(viz, i == 0, perFrame, cubic, transform, state, window[static_cast<std::size_t>(j)]);
            record = next;
            frame = nextFrame;
        }
        hostCurve.AppendKeys(window.data(), count);
    }
    hostCurve.EndEdit();
}
