// Function curves between the host and the VIZ scene. Host keys are in frames with tangent handles
// given as time and value spans; VIZ keys are in seconds with slopes and tangent weights (the
// share of the segment a handle spans, one third when unweighted). Both describe the same cubic
// Bezier segments, so a curve keeps its shape both ways.
#include <algorithm>
#include <cmath>

#include "animation/kfcurve.h"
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
constexpr double kKeyTimeTolerance = 1e-8;

int VizInterpolation(int hostInterpolation) {
    switch (hostInterpolation) {
        case kHostConstant: return KFCURVE_INTERPOLATION_CONSTANT;
        case kHostLinear: return KFCURVE_INTERPOLATION_LINEAR;
        default: return KFCURVE_INTERPOLATION_CUBIC;
    }
}

int HostInterpolation(int vizInterpolation) {
    switch (vizInterpolation) {
        case KFCURVE_INTERPOLATION_CONSTANT: return kHostConstant;
        case KFCURVE_INTERPOLATION_LINEAR: return kHostLinear;
        default: return kHostCubic;
    }
}

double Apply(const CurveValueTransform* transform, double (CurveValueTransform::*slot)(double) const, double value) {
    return transform ? (transform->*slot)(value) : value;
}

// A handle's span as a share of the segment; the span of a weighted tangent is written with its
// weight, an unweighted one (one third, within the tolerance) stays unweighted.
void SetWeight(KFCurveKeyRecord& key, double weight, int flag, int slot) {
    if (std::fabs(weight - kUnweighted) <= kWeightTolerance) return;
    key.SetTangentWeightMode(flag, flag);
    key.SetDataFloat(slot, std::clamp(static_cast<float>(weight), KFCURVE_MIN_WEIGHT, KFCURVE_MAX_WEIGHT));
}

// The curve interpolation of the host curve: cubic when any key is, else linear unless every key
// is constant.
int CurveInterpolation(const std::vector<int>& codes) {
    const auto count = [&codes](int code) { return std::count(codes.begin(), codes.end(), code); };
    if (count(kHostCubic) > 0) return kHostCubic;
    if (count(kHostConstant) == static_cast<long>(codes.size())) return kHostConstant;
    return kHostLinear;
}

// The span a tangent handle covers of a segment of the given length (frames): a third, or the
// tangent's weight.
double HandleSpan(double segment, bool weighted, float weight) {
    const float divisor = weighted ? 1.0f / weight : 3.0f;
    return segment / static_cast<double>(divisor);
}

}  // namespace

double IdentityValue(double value) { return value; }

void ObjectConverter::ExportFCurve(const Halvex::Parameter& parameter, KFCurve* curve, int keyCount,
                                   const CurveValueTransform* transform) {
    if (keyCount <= 0 || !curve) return;
    const Halvex::FCurve source(parameter.GetSource());
    // A caller's count beyond the host curve's keys would read keys that do not exist.
    const int n = static_cast<int>(std::min<long>(keyCount, source.GetNumKeys()));
    if (!curve->KeyModifyBeginReserve(n)) {
        curve->KeyModifyEndSetCount(curve->GetKeyCount());
        return;
    }
    // Host keys and tangent spans are in frames at the host's rate.
    const double rate = Halvex::CTime::FrameRate();
    Halvex::FCurveKey next = source.GetKeyAtIndex(0);
    for (int i = 0; i < n; ++i) {
        const Halvex::FCurveKey key = next;
        next = source.GetKeyAtIndex(i + 1);
        mCurrentKey = curve->GetKeyRecord(i);
        mKeyInterpolation = static_cast<unsigned>(VizInterpolation(key.GetInterpolation()));
        const double frame = key.GetTime().GetTime(Halvex::hxFrames);
        const double t = Apply(transform, &CurveValueTransform::TransformTime, frame / rate);
        const double v = Apply(transform, &CurveValueTransform::TransformValue, static_cast<double>(key.GetValue()));
        mKeyTime.SetSeconds(t);
        if (mKeyInterpolation != KFCURVE_INTERPOLATION_CUBIC) {
            mCurrentKey->Set(mKeyTime, static_cast<float>(v), static_cast<int>(mKeyInterpolation), KFCURVE_TANGENT_AUTO, 0.0f,
                             0.0f, KFCURVE_WEIGHT_NONE, kOneThird, kOneThird, 0.0f, 0.0f);
            continue;
        }
        double rx = Apply(transform, &CurveValueTransform::TransformRightSpan, key.GetRightTanX() / rate);
        const double ry = Apply(transform, &CurveValueTransform::TransformRightValue, key.GetRightTanY());
        if (rx == 0.0) rx = kSmallestSpan;
        const double slope = ry / rx;
        mCurrentKey->Set(mKeyTime, static_cast<float>(v), KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.0f, 0.0f,
                         KFCURVE_WEIGHT_NONE, kOneThird, kOneThird, 0.0f, 0.0f);
        mCurrentKey->SetDataFloat(KFCURVE_DATA_RIGHT_SLOPE, static_cast<float>(slope));
        if (i + 1 == n) {
            mCurrentKey->SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, static_cast<float>(slope));
            continue;
        }
        double lx = Apply(transform, &CurveValueTransform::TransformLeftSpan, next.GetLeftTanX() / rate);
        const double ly = Apply(transform, &CurveValueTransform::TransformLeftValue, next.GetLeftTanY());
        if (lx == 0.0) lx = -kSmallestSpan;
        // Keys at one time make a jump, not a segment: their handles keep the default weights.
        const double segment = next.GetTime().GetTime(Halvex::hxFrames) / rate - t;
        if (segment != 0.0) {
            SetWeight(*mCurrentKey, std::fabs(rx / segment), KFCURVE_WEIGHT_RIGHT, KFCURVE_DATA_RIGHT_WEIGHT);
            SetWeight(*mCurrentKey, std::fabs(lx / segment), KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_DATA_NEXT_LEFT_WEIGHT);
        }
        mCurrentKey->SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, static_cast<float>(ly / lx));
    }
    curve->KeyModifyEndSetCount(n);
}

void ObjectConverter::ImportFCurve(KFCurve* curve, const Halvex::Parameter& parameter, int keyCount,
                                   const CurveValueTransform* transform) {
    if (keyCount <= 0 || !curve || IsProtectedParameter(parameter)) return;
    const int n = std::min(keyCount, curve->GetKeyCount());
    if (n <= 0) return;
    if (GetKeyBufferSize() < static_cast<std::size_t>(n)) AllocKeyBuffers(n);
    const double r = mFrameRate;

    std::vector<int> codes(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) codes[static_cast<std::size_t>(i)] = HostInterpolation(curve->GetKeyInterpolation(i));
    const int interpolation = CurveInterpolation(codes);

    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const KFCurveKeyRecord& key = *curve->GetKeyRecord(i);
        mKeyValues[k] = key.GetValue();
        mKeyTimes[k] = key.GetTime().GetSeconds() * r;
        // A handle shapes the curve where its segment is cubic: the right one of a cubic key, the
        // left one of a key that a cubic segment arrives at.
        const bool cubicRight = codes[k] == kHostCubic;
        const bool cubicLeft = cubicRight || (i > 0 && codes[k - 1] == kHostCubic);
        mLeftSlopes[k] = cubicLeft ? curve->GetLeftDerivative(i) / r : 0.0;
        mRightSlopes[k] = cubicRight ? curve->GetRightDerivative(i) / r : 0.0;
    }

    const bool cubic = interpolation == kHostCubic;
    Halvex::CValueArray times(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
    Halvex::CValueArray tangents(cubic ? static_cast<std::size_t>(n) * 4 : 0);
    double lx = 0.0, ly = 0.0, rx = 0.0, ry = 0.0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (cubic) {
            if (i > 0) lx = HandleSpan(mKeyTimes[k - 1] - mKeyTimes[k], curve->IsLeftWeighted(i), curve->GetLeftWeight(i));
            rx = i + 1 == n ? 0.0 : HandleSpan(mKeyTimes[k + 1] - mKeyTimes[k], curve->IsRightWeighted(i), curve->GetRightWeight(i));
            ly = lx * mLeftSlopes[k];
            ry = rx * mRightSlopes[k];
        }
        if (transform) {
            mKeyTimes[k] = transform->TransformTime(mKeyTimes[k]);
            mKeyValues[k] = transform->TransformValue(mKeyValues[k]);
            if (cubic) {
                lx = transform->TransformLeftSpan(lx);
                ly = transform->TransformLeftValue(ly);
                rx = transform->TransformRightSpan(rx);
                ry = transform->TransformRightValue(ry);
            }
        }
        times[k] = Halvex::CValue(mKeyTimes[k]);
        values[k] = Halvex::CValue(mKeyValues[k]);
        if (cubic) {
            tangents[k * 4] = Halvex::CValue(lx);
            tangents[k * 4 + 1] = Halvex::CValue(ly);
            tangents[k * 4 + 2] = Halvex::CValue(rx);
            tangents[k * 4 + 3] = Halvex::CValue(ry);
        }
    }

    Halvex::Parameter target = parameter;
    Halvex::CRef created;
    target.AddFCurve(kHostCurveKind, created);
    Halvex::FCurve hostCurve(created);
    hostCurve.PutInterpolation(interpolation);
    hostCurve.PutExtrapolation(kHostConstantExtrapolation);
    hostCurve.SetKeys(times, values, false);
    if (cubic) hostCurve.SetKeyTangents(tangents);
    hostCurve.BeginEdit();
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        hostCurve.GetKey(Halvex::CTime(mKeyTimes[k], Halvex::hxFrames), kKeyTimeTolerance).PutInterpolation(codes[k]);
    }
    hostCurve.EndEdit();
}
