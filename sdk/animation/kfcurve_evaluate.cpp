// KFCurve as a function of time: interpolation, tangents, biases, weights and extrapolation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "animation/kfcurve.h"

namespace {

// Tick spans of curves reach past 64 bits when a span is multiplied by a repetition count or
// when a time near an infinity is compared with a key.
__extension__ typedef __int128 WideTicks;

constexpr double kBiasEpsilon = 0.00001;
constexpr float kClampEpsilon = 0.0001f;

double WideSeconds(WideTicks ticks) {
    return static_cast<double>(ticks) / static_cast<double>(KTime::kTicksPerSecond);
}

bool IsAutoMode(int mode) {
    return mode == KFCURVE_TANGENT_AUTO || mode == KFCURVE_TANGENT_AUTO_BREAK;
}

bool IsUserMode(int mode) {
    return mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_USER_BREAK;
}

// A slope in value units per second; a zero-length span has none.
float Slope(float rise, double seconds) {
    return seconds != 0.0 ? static_cast<float>(rise / seconds) : 0.0f;
}

// A rise over a span of no time (two keys at one time) adds no slope, as in Slope above.
double Over(double rise, double seconds) {
    return seconds != 0.0 ? rise / seconds : 0.0;
}

float Lerp(float a, float b, float u) {
    return a + (b - a) * u;
}

// A value computed in double brought back to single precision: held at the float range, and the
// fallback for what has no value at all.
float ToFiniteFloat(double value, float fallback) {
    if (std::isnan(value)) return fallback;
    return static_cast<float>(std::clamp(value, -static_cast<double>(std::numeric_limits<float>::max()),
                                         static_cast<double>(std::numeric_limits<float>::max())));
}

// A control value: the float result when it is finite; otherwise the same sum in double, held
// at the float range (finite keys with steep tangents give control values beyond it).
float ControlValue(float value, float offset, double wideOffset) {
    const float narrow = value + offset;
    if (std::isfinite(narrow)) return narrow;
    return ToFiniteFloat(static_cast<double>(value) + wideOffset, value);
}

float Bezier(float p0, float p1, float p2, float p3, float u) {
    const float a = Lerp(p0, p1, u);
    const float b = Lerp(p1, p2, u);
    const float c = Lerp(p2, p3, u);
    const float value = Lerp(Lerp(a, b, u), Lerp(b, c, u), u);
    if (std::isfinite(value)) return value;
    // Control values near the ends of the float range overflow the differences: the same steps
    // in double cannot, and the value lies between the control values.
    auto lerp = [](double x, double y, double t) { return x + (y - x) * t; };
    const double t = u;
    const double wa = lerp(p0, p1, t), wb = lerp(p1, p2, t), wc = lerp(p2, p3, t);
    return ToFiniteFloat(lerp(lerp(wa, wb, t), lerp(wb, wc, t), t), p0);
}

// Inner control values this much larger than the key values (steep tangents) leave the key
// values below the float steps of the differences: the float Bezier then cancels to nothing
// near the keys instead of running into them.
constexpr float kWideControlRatio = 1024.0f;

bool ControlValuesDwarfKeys(float p0, float p1, float p2, float p3) {
    const float keys = std::max({std::fabs(p0), std::fabs(p3), 1.0f});
    return std::max(std::fabs(p1), std::fabs(p2)) > kWideControlRatio * keys;
}

// The Bezier in double, in the Bernstein form, which gives the end values exactly at 0 and 1 and
// approaches them smoothly between.
float WideBezier(double p0, double p1, double p2, double p3, double u) {
    const double w = 1.0 - u;
    return ToFiniteFloat(w * w * w * p0 + 3.0 * w * w * u * p1 + 3.0 * w * u * u * p2 +
                             u * u * u * p3,
                         static_cast<float>(p0));
}

// Derivative of the Bezier with respect to its parameter, from its last de Casteljau step.
float BezierDerivative(float p0, float p1, float p2, float p3, float u) {
    const float a = Lerp(p1 - p0, p2 - p1, u);
    const float b = Lerp(p2 - p1, p3 - p2, u);
    return 3.0f * Lerp(a, b, u);
}

// The parameter at which the time coordinate (0, x1, x2, 1) of a weighted segment reaches u,
// by the secant method from the two ends.
float SolveWeightedParameter(float x1, float x2, float u) {
    float previous = 0.0f;
    float previousResidual = -u;
    float current = 1.0f;
    float residual = 1.0f - u;
    if (std::fabs(previousResidual) < std::fabs(residual)) {
        std::swap(previous, current);
        std::swap(previousResidual, residual);
    }
    for (int step = 0; step < 15 && residual != 0.0f; ++step) {
        const float denominator = residual - previousResidual;
        if (denominator == 0.0f) break;
        const float delta = -residual * (current - previous) / denominator;
        previous = current;
        previousResidual = residual;
        current += delta;
        residual = Bezier(0.0f, x1, x2, 1.0f, current) - u;
        if (std::fabs(delta) < 0.000001f) break;
    }
    return current;
}

// The time inside the keys [t0, tn] that a time before the first key repeats or mirrors, by the
// pre-extrapolation mode and its repetition count (read as unsigned: -1 repeats 4294967295
// times). False when the time lies at or beyond the last repetition: the curve then holds its
// first key. Modes without a mapping leave mapped as it is. All in whole ticks: bounds rounded
// to double could let a time past the repetitions through, or divide by a zero-length span.
bool MapBeforeFirstKey(std::int64_t t0, std::int64_t tn, int mode, int repeatCount,
                       std::int64_t ticks, WideTicks& mapped) {
    const WideTicks period = static_cast<WideTicks>(tn) - t0;
    // A single key has no span to repeat: every mode holds its value.
    if (mode == KFCURVE_EXTRAPOLATION_CONSTANT || period <= 0) return false;
    const auto count = static_cast<std::uint32_t>(repeatCount);
    const WideTicks lower = t0 - count * period;
    // Repetitions reaching past the 64-bit range end at the last whole one inside it.
    const WideTicks limit =
        lower < INT64_MIN ? t0 + ((static_cast<WideTicks>(INT64_MIN) - t0) / period + 1) * period
                          : lower;
    if (ticks <= limit) return false;
    const WideTicks offset = static_cast<WideTicks>(ticks) - t0;
    const WideTicks k = -(offset / period);
    const WideTicks o = offset + k * period;
    if (mode == KFCURVE_EXTRAPOLATION_REPETITION) {
        mapped = tn + o;
    } else if (mode == KFCURVE_EXTRAPOLATION_MIRROR) {
        mapped = k % 2 == 0 ? t0 - o : tn + o;
    }
    return true;
}

// The same for a time after the last key, by the post-extrapolation mode; false when the curve
// holds its last key there.
bool MapAfterLastKey(std::int64_t t0, std::int64_t tn, int mode, int repeatCount,
                     std::int64_t ticks, WideTicks& mapped) {
    const WideTicks period = static_cast<WideTicks>(tn) - t0;
    if (mode == KFCURVE_EXTRAPOLATION_CONSTANT || period <= 0) return false;
    const auto count = static_cast<std::uint32_t>(repeatCount);
    // Repetitions reaching past the 64-bit range end at plus infinity.
    const WideTicks upper = std::min<WideTicks>(tn + count * period, INT64_MAX);
    if (upper <= ticks) return false;
    const WideTicks offset = static_cast<WideTicks>(ticks) - tn;
    const WideTicks k = offset / period;
    const WideTicks o = offset - k * period;
    if (mode == KFCURVE_EXTRAPOLATION_REPETITION) {
        mapped = t0 + o;
    } else if (mode == KFCURVE_EXTRAPOLATION_MIRROR) {
        mapped = k % 2 == 0 ? tn - o : t0 + o;
    }
    return true;
}

bool OwnWins(double own, double other, bool rightSide) {
    return rightSide ? own >= other : own > other;
}

// An auto tangent from its bias: 0 is the mean of the two segment slopes, +100 the own one,
// -100 the other one; past +-500 the tangent grows quadratically.
float BiasToSlope(double bias, double own, double other, bool rightSide) {
    if (std::fabs(bias - 100.0) < kBiasEpsilon) return static_cast<float>(own);
    if (std::fabs(bias + 100.0) < kBiasEpsilon) return static_cast<float>(other);
    double slope = ((100.0 + bias) * own + (100.0 - bias) * other) / 200.0;
    const bool wins = OwnWins(own, other, rightSide);
    if (bias > 500.0) {
        const double f = (bias - 500.0) / 500.0;
        slope += f * f * (wins ? 1000.0 : -1000.0);
    } else if (bias < -500.0) {
        const double f = (bias + 500.0) / -500.0;
        slope += f * f * (wins ? -1000.0 : 1000.0);
    }
    return static_cast<float>(slope);
}

// Root of k (b - center)^2 / 250000 + (own + other) / 2 + b (own - other) / 200 = slope.
double SolveQuadraticBias(double slope, double own, double other, double center, double k,
                          bool largerRoot) {
    const double a = k / 250000.0;
    const double b = -2.0 * center * k / 250000.0 + (own - other) / 200.0;
    const double c = center * center * k / 250000.0 + (own + other) / 2.0 - slope;
    const double root = std::sqrt(std::max(0.0, b * b - 4.0 * a * c));
    const double r1 = (-b - root) / (2.0 * a);
    const double r2 = (-b + root) / (2.0 * a);
    return largerRoot ? std::max(r1, r2) : std::min(r1, r2);
}

// The inverse of BiasToSlope.
float SlopeToBias(double slope, double own, double other, bool rightSide) {
    auto flush = [](double v) { return std::fabs(v) < kBiasEpsilon ? 0.0 : v; };
    slope = flush(slope);
    const double above = flush(3.0 * own - 2.0 * other);
    const double below = flush(3.0 * other - 2.0 * own);
    const bool wins = OwnWins(own, other, rightSide);
    const bool pastAbove = wins ? slope > above : slope < above;
    const bool pastBelow = wins ? slope < below : slope > below;
    if (pastAbove) {
        return static_cast<float>(
            SolveQuadraticBias(slope, own, other, 500.0, wins ? 1000.0 : -1000.0, true));
    }
    if (pastBelow) {
        return static_cast<float>(
            SolveQuadraticBias(slope, own, other, -500.0, wins ? -1000.0 : 1000.0, false));
    }
    if (std::fabs(own - other) < kBiasEpsilon) return 0.0f;
    return static_cast<float>(100.0 * (2.0 * slope - own - other) / (own - other));
}

}  // namespace

// --- key kinds ------------------------------------------------------------------------------

bool KFCurve::IsCubic(int index) const {
    return Key(index).GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC;
}

bool KFCurve::IsCubicAuto(int index) const {
    return IsCubic(index) && IsAutoMode(Key(index).GetTangentMode());
}

bool KFCurve::IsCubicUser(int index) const {
    return IsCubic(index) && IsUserMode(Key(index).GetTangentMode());
}

bool KFCurve::IsCubicTcb(int index) const {
    return IsCubic(index) && Key(index).GetTangentMode() == KFCURVE_TANGENT_TCB;
}

// Slopes of the segments arriving at and leaving a key; an end key borrows its one neighbour's.
KFCurve::SideSlopes KFCurve::SegmentSlopes(int index) const {
    const bool hasPrevious = index > 0;
    const bool hasNext = index < mKeyCount - 1;
    const float value = Key(index).GetValue();
    SideSlopes slopes{0.0f, 0.0f};
    if (hasNext) {
        const float span = static_cast<float>(SecondsToNext(index));
        slopes.mRight = Slope(Key(index + 1).GetValue() - value, span);
    }
    if (hasPrevious) {
        const float span = static_cast<float>(SecondsToNext(index - 1));
        slopes.mLeft = Slope(value - Key(index - 1).GetValue(), span);
    }
    if (!hasPrevious) slopes.mLeft = slopes.mRight;
    if (!hasNext) slopes.mRight = slopes.mLeft;
    return slopes;
}

float KFCurve::AutoSlope(int index, float bias, bool rightSide) const {
    const SideSlopes s = SegmentSlopes(index);
    return rightSide ? BiasToSlope(bias, s.mRight, s.mLeft, true)
                     : BiasToSlope(bias, s.mLeft, s.mRight, false);
}

float KFCurve::AutoBias(int index, float slope, bool rightSide) const {
    const SideSlopes s = SegmentSlopes(index);
    return rightSide ? SlopeToBias(slope, s.mRight, s.mLeft, true)
                     : SlopeToBias(slope, s.mLeft, s.mRight, false);
}

void KFCurve::GetClampedSides(int index, bool& leftFlat, bool& rightFlat) const {
    leftFlat = false;
    rightFlat = false;
    if (!IsKey(index)) return;
    const KFCurveKeyRecord& key = Key(index);
    const int clampedAuto = KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_CLAMP;
    if ((key.GetTangentMode(true) & clampedAuto) != clampedAuto) return;
    const bool hasBreak = key.GetBreak();
    const bool previousCubic = index > 0 && IsCubic(index - 1);
    if (previousCubic && std::fabs(key.GetValue() - Key(index - 1).GetValue()) <= kClampEpsilon) {
        leftFlat = true;
        if (!hasBreak) {
            rightFlat = true;
            return;
        }
    }
    if (IsKey(index + 1) &&
        std::fabs(key.GetValue() - Key(index + 1).GetValue()) <= kClampEpsilon) {
        rightFlat = true;
        if (!hasBreak && previousCubic) leftFlat = true;
    }
}

// --- derivatives at keys --------------------------------------------------------------------

// Right derivative of a TCB key from its own tension, continuity and bias.
float KFCurve::TcbRightDerivative(int index) const {
    const KFCurveKeyRecord& key = Key(index);
    const double t = key.GetDataRaw(KFCURVE_DATA_TCB_TENSION);
    const double c = key.GetDataRaw(KFCURVE_DATA_TCB_CONTINUITY);
    const double b = key.GetDataRaw(KFCURVE_DATA_TCB_BIAS);
    const double nextRise = Key(index + 1).GetValue() - key.GetValue();
    const double nextSpan = SecondsToNext(index);
    if (index == 0)
        return static_cast<float>(Over((1.0 - t) * nextRise * (1.0 - b) * (1.0 - c), nextSpan));
    const double previousRise = key.GetValue() - Key(index - 1).GetValue();
    const float incoming =
        static_cast<float>(Over(previousRise * (1.0 + b) * (1.0 + c), SecondsToNext(index - 1)));
    const float outgoing = static_cast<float>(Over(nextRise * (1.0 - b) * (1.0 - c), nextSpan));
    return static_cast<float>((1.0 - t) / 2.0 * (incoming + outgoing));
}

// Left derivative of key index by the TCB rule, with the parameters of key parameterKey.
float KFCurve::TcbLeftDerivative(int index, int parameterKey) const {
    const KFCurveKeyRecord& params = Key(parameterKey);
    const double t = params.GetDataRaw(KFCURVE_DATA_TCB_TENSION);
    const double c = params.GetDataRaw(KFCURVE_DATA_TCB_CONTINUITY);
    const double b = params.GetDataRaw(KFCURVE_DATA_TCB_BIAS);
    const double value = Key(index).GetValue();
    const double previousRise = value - Key(index - 1).GetValue();
    const double previousSpan = SecondsToNext(index - 1);
    if (index == mKeyCount - 1) {
        return static_cast<float>(
            Over((1.0 - t) * previousRise * (1.0 - c) * (1.0 + b), previousSpan));
    }
    const double nextRise = Key(index + 1).GetValue() - value;
    const float incoming =
        static_cast<float>(Over(previousRise * (1.0 - c) * (1.0 + b), previousSpan));
    const float outgoing =
        static_cast<float>(Over(nextRise * (1.0 + c) * (1.0 - b), SecondsToNext(index)));
    return static_cast<float>((1.0 - t) / 2.0 * (incoming + outgoing));
}

// The bias an auto key reads for its left side.
float KFCurve::LeftAutoBiasStored(int index) const {
    if (!IsCubicTcb(index - 1)) return Key(index - 1).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE);
    if (Key(index).GetBreak()) return 100.0f;
    if (index < mKeyCount - 1) return -Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE);
    return 0.0f;
}

float KFCurve::GetRightDerivative(int index) const {
    if (!IsKey(index)) return 0.0f;
    if (index == mKeyCount - 1) return mKeyCount >= 2 ? GetLeftDerivative(index) : 0.0f;
    const KFCurveKeyRecord& key = Key(index);
    switch (key.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_LINEAR:
            return Slope(Key(index + 1).GetValue() - key.GetValue(), SecondsToNext(index));
        case KFCURVE_INTERPOLATION_CUBIC:
            break;
        default:
            return 0.0f;
    }
    const int mode = key.GetTangentMode();
    if (IsAutoMode(mode)) {
        bool leftFlat, rightFlat;
        GetClampedSides(index, leftFlat, rightFlat);
        if (rightFlat) return 0.0f;
        return AutoSlope(index, key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE), true);
    }
    if (mode == KFCURVE_TANGENT_TCB) return TcbRightDerivative(index);
    if (IsUserMode(mode)) return key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE);
    return 0.0f;
}

// Left derivative of a key whose previous key is cubic.
float KFCurve::LeftDerivativeAfterCubic(int index) const {
    const int p = index - 1;
    const KFCurveKeyRecord& previous = Key(p);
    const bool previousTcb = previous.GetTangentMode() == KFCURVE_TANGENT_TCB;
    const float stored = previous.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE);
    if (IsCubic(index)) {
        const int mode = Key(index).GetTangentMode();
        if (IsAutoMode(mode)) {
            bool leftFlat, rightFlat;
            GetClampedSides(index, leftFlat, rightFlat);
            if (leftFlat) return 0.0f;
            return AutoSlope(index, LeftAutoBiasStored(index), false);
        }
        if (mode == KFCURVE_TANGENT_TCB) return TcbLeftDerivative(index, index);
        if (mode == KFCURVE_TANGENT_USER) {
            if (!previousTcb) return stored;
            return index < mKeyCount - 1 ? Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE) : 0.0f;
        }
        if (mode == KFCURVE_TANGENT_USER_BREAK) {
            return previousTcb ? TcbLeftDerivative(index, p) : stored;
        }
        return 0.0f;
    }
    const int previousMode = previous.GetTangentMode();
    if (IsAutoMode(previousMode)) return AutoSlope(index, stored, false);
    if (IsUserMode(previousMode)) return stored;
    if (previousTcb && Key(index).GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR &&
        index < mKeyCount - 1) {
        return GetRightDerivative(index);
    }
    return 0.0f;
}

float KFCurve::GetLeftDerivative(int index) const {
    if (!IsKey(index)) return 0.0f;
    if (index == 0) return mKeyCount >= 2 ? GetRightDerivative(0) : 0.0f;
    const KFCurveKeyRecord& previous = Key(index - 1);
    switch (previous.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_LINEAR:
            return Slope(Key(index).GetValue() - previous.GetValue(), SecondsToNext(index - 1));
        case KFCURVE_INTERPOLATION_CUBIC:
            return LeftDerivativeAfterCubic(index);
        default:
            return 0.0f;
    }
}

// --- biases ---------------------------------------------------------------------------------

float KFCurve::GetRightBias(int index, bool honourClamp) const {
    if (!IsKey(index)) return 0.0f;
    if (IsCubicAuto(index)) {
        bool leftFlat = false, rightFlat = false;
        if (honourClamp) GetClampedSides(index, leftFlat, rightFlat);
        if (!rightFlat) return Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE);
    }
    if (index == mKeyCount - 1) return 0.0f;
    return AutoBias(index, GetRightDerivative(index), true);
}

float KFCurve::GetLeftBias(int index, bool honourClamp) const {
    if (!IsKey(index)) return 0.0f;
    if (index == 0) return IsCubicAuto(0) ? Key(0).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE) : 0.0f;
    const KFCurveKeyRecord& previous = Key(index - 1);
    if (previous.GetInterpolation() == KFCURVE_INTERPOLATION_CONSTANT) return 0.0f;
    if (previous.GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR) return 100.0f;
    if (IsCubicAuto(index)) {
        bool leftFlat = false, rightFlat = false;
        if (honourClamp) GetClampedSides(index, leftFlat, rightFlat);
        if (!leftFlat) {
            if (!IsCubicTcb(index - 1)) return previous.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE);
            if (Key(index).GetBreak()) return 100.0f;
            return -Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE);
        }
    }
    return AutoBias(index, GetLeftDerivative(index), false);
}

void KFCurve::SetRightDerivative(int index, float slope) {
    if (!HasCubicSegmentAfter(index)) return;
    InvalidateCache();
    const int mode = Key(index).GetTangentMode();
    if (IsAutoMode(mode)) {
        KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, AutoBias(index, slope, true));
    } else if (IsUserMode(mode)) {
        KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, slope);
    }
}

void KFCurve::SetRightBias(int index, float bias) {
    if (!IsKey(index)) return;
    Batch batch(*this);
    InvalidateCache();
    if (IsCubicAuto(index)) {
        KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, bias);
    } else if (index < mKeyCount - 1 && IsCubicUser(index)) {
        KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, AutoSlope(index, bias, true));
    }
}

void KFCurve::SetLeftDerivative(int index, float slope) {
    if (index <= 0 || index > mKeyCount) return;
    Batch batch(*this);
    InvalidateCache();
    const int p = index - 1;
    const bool exists = IsKey(index);
    const int interpolation = Key(p).GetInterpolation();
    const int mode = Key(p).GetTangentMode();
    if (interpolation == KFCURVE_INTERPOLATION_CONSTANT ||
        interpolation == KFCURVE_INTERPOLATION_LINEAR) {
        KeySetDataFloat(p, KFCURVE_DATA_NEXT_LEFT_SLOPE, slope);
    } else if (interpolation == KFCURVE_INTERPOLATION_CUBIC &&
               (IsAutoMode(mode) || IsUserMode(mode))) {
        // The datum is a slope where key index reads a slope, a bias where it reads a bias.
        bool asSlope = !exists || IsCubicUser(index);
        if (IsUserMode(mode)) asSlope = asSlope || !IsCubic(index);
        KeySetDataFloat(p, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                        asSlope ? slope : AutoBias(index, slope, false));
    }
    if (exists && IsCubic(index) && Key(index).GetTangentMode() == KFCURVE_TANGENT_USER) {
        SetRightDerivative(index, slope);
    }
}

void KFCurve::SetLeftBias(int index, float bias) {
    if (index <= 0 || index > mKeyCount) return;
    Batch batch(*this);
    InvalidateCache();
    const int p = index - 1;
    const bool exists = IsKey(index);
    const int interpolation = Key(p).GetInterpolation();
    const int mode = Key(p).GetTangentMode();
    if (interpolation == KFCURVE_INTERPOLATION_CONSTANT ||
        interpolation == KFCURVE_INTERPOLATION_LINEAR) {
        KeySetDataFloat(p, KFCURVE_DATA_NEXT_LEFT_SLOPE, bias);
    } else if (interpolation == KFCURVE_INTERPOLATION_CUBIC &&
               (IsAutoMode(mode) || IsUserMode(mode))) {
        const bool asSlope = IsAutoMode(mode) ? exists && IsCubic(index) && !IsCubicAuto(index)
                                              : exists && !IsCubicAuto(index);
        KeySetDataFloat(p, KFCURVE_DATA_NEXT_LEFT_SLOPE,
                        asSlope ? AutoSlope(index, bias, false) : bias);
    }
    if (exists && IsCubic(index) && Key(index).GetTangentMode() == KFCURVE_TANGENT_USER) {
        SetRightBias(index, bias);
    }
}

// --- weights and velocities -----------------------------------------------------------------

// Weights and velocities belong to the right tangent of an auto, user or break key that starts
// a cubic segment.
bool KFCurve::HasWeightableRightTangent(int index) const {
    const int weightable = KFCURVE_TANGENT_AUTO | KFCURVE_TANGENT_USER | KFCURVE_TANGENT_BREAK;
    return HasCubicSegmentAfter(index) && (Key(index).GetTangentMode() & weightable) != 0;
}

bool KFCurve::IsLeftWeighted(int index) const {
    return index > 0 && IsKey(index - 1) &&
           (Key(index - 1).GetTangentWeightMode() & KFCURVE_WEIGHT_NEXT_LEFT) != 0;
}

bool KFCurve::IsRightWeighted(int index) const {
    return HasWeightableRightTangent(index) &&
           (Key(index).GetTangentWeightMode() & KFCURVE_WEIGHT_RIGHT) != 0;
}

float KFCurve::GetLeftWeight(int index) const {
    if (!IsLeftWeighted(index)) return KFCURVE_DEFAULT_WEIGHT;
    return Key(index - 1).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT);
}

float KFCurve::GetRightWeight(int index) const {
    if (!IsRightWeighted(index)) return KFCURVE_DEFAULT_WEIGHT;
    return Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT);
}

bool KFCurve::IsLeftVelocity(int index) const {
    return index > 0 && IsKey(index - 1) &&
           (Key(index - 1).GetTangentVelocityMode() & KFCURVE_VELOCITY_NEXT_LEFT) != 0;
}

bool KFCurve::IsRightVelocity(int index) const {
    return HasWeightableRightTangent(index) &&
           (Key(index).GetTangentVelocityMode() & KFCURVE_VELOCITY_RIGHT) != 0;
}

float KFCurve::GetLeftVelocity(int index) const {
    if (!IsLeftVelocity(index)) return 0.0f;
    return Key(index - 1).GetDataFloat(KFCURVE_DATA_NEXT_LEFT_VELOCITY);
}

float KFCurve::GetRightVelocity(int index) const {
    if (!IsRightVelocity(index)) return 0.0f;
    return Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY);
}

void KFCurve::SetLeftWeighted(int index, bool weighted) {
    if (!HasCubicSegmentBefore(index)) return;
    KeySetTangentWeightMode(index - 1, weighted ? KFCURVE_WEIGHT_NEXT_LEFT : 0,
                            KFCURVE_WEIGHT_NEXT_LEFT);
}

void KFCurve::SetRightWeighted(int index, bool weighted) {
    if (!HasCubicSegmentAfter(index)) return;
    KeySetTangentWeightMode(index, weighted ? KFCURVE_WEIGHT_RIGHT : 0, KFCURVE_WEIGHT_RIGHT);
}

void KFCurve::SetLeftVelocityMode(int index, bool hasVelocity) {
    if (!HasCubicSegmentBefore(index)) return;
    KeySetTangentVelocityMode(index - 1, hasVelocity ? KFCURVE_VELOCITY_NEXT_LEFT : 0,
                              KFCURVE_VELOCITY_NEXT_LEFT);
}

void KFCurve::SetRightVelocityMode(int index, bool hasVelocity) {
    if (!HasCubicSegmentAfter(index)) return;
    KeySetTangentVelocityMode(index, hasVelocity ? KFCURVE_VELOCITY_RIGHT : 0,
                              KFCURVE_VELOCITY_RIGHT);
}

// A TCB key keeps its bias where the weights would go, so weights never land on one.
void KFCurve::SetLeftWeight(int index, float weight) {
    if (!HasCubicSegmentBefore(index) || IsCubicTcb(index - 1)) return;
    Batch batch(*this);
    KeySetTangentWeightMode(index - 1, KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_WEIGHT_NEXT_LEFT);
    KeySetDataFloat(index - 1, KFCURVE_DATA_NEXT_LEFT_WEIGHT, weight);
}

void KFCurve::SetRightWeight(int index, float weight) {
    if (!HasCubicSegmentAfter(index) || IsCubicTcb(index)) return;
    Batch batch(*this);
    KeySetTangentWeightMode(index, KFCURVE_WEIGHT_RIGHT, KFCURVE_WEIGHT_RIGHT);
    KeySetDataFloat(index, KFCURVE_DATA_RIGHT_WEIGHT, weight);
}

void KFCurve::SetLeftVelocity(int index, float velocity) {
    if (!HasCubicSegmentBefore(index) || IsCubicTcb(index - 1)) return;
    Batch batch(*this);
    KeySetTangentVelocityMode(index - 1, KFCURVE_VELOCITY_NEXT_LEFT, KFCURVE_VELOCITY_NEXT_LEFT);
    KeySetDataFloat(index - 1, KFCURVE_DATA_NEXT_LEFT_VELOCITY, velocity);
}

void KFCurve::SetRightVelocity(int index, float velocity) {
    if (!HasCubicSegmentAfter(index)) return;
    Batch batch(*this);
    KeySetTangentVelocityMode(index, KFCURVE_VELOCITY_RIGHT, KFCURVE_VELOCITY_RIGHT);
    KeySetDataFloat(index, KFCURVE_DATA_RIGHT_VELOCITY, velocity);
}

// --- tangent descriptions -------------------------------------------------------------------

KFCurveTangentSpec KFCurve::GetLeftTangentSpec(int index) const {
    KFCurveTangentSpec side;
    side.mDerivative = GetLeftDerivative(index);
    side.mWeight = GetLeftWeight(index);
    side.mWeighted = IsLeftWeighted(index);
    side.mVelocity = GetLeftVelocity(index);
    side.mHasVelocity = IsLeftVelocity(index);
    side.mAutoBias = GetLeftBias(index, false);
    return side;
}

KFCurveTangentSpec KFCurve::GetRightTangentSpec(int index) const {
    KFCurveTangentSpec side;
    side.mDerivative = GetRightDerivative(index);
    side.mWeight = GetRightWeight(index);
    side.mWeighted = IsRightWeighted(index);
    side.mVelocity = GetRightVelocity(index);
    side.mHasVelocity = IsRightVelocity(index);
    side.mAutoBias = GetRightBias(index, false);
    return side;
}

void KFCurve::SetRightTangentSpec(int index, const KFCurveTangentSpec& side, bool asSlope) {
    if (!IsKey(index) || IsCubicTcb(index)) return;
    Batch batch(*this);
    if (index == mKeyCount - 1) {
        if (IsCubicAuto(index)) KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, side.mAutoBias);
        return;
    }
    SetRightWeight(index, side.mWeight);
    SetRightWeighted(index, side.mWeighted);
    SetRightVelocity(index, side.mVelocity);
    SetRightVelocityMode(index, side.mHasVelocity);
    if (asSlope || !IsCubicAuto(index)) {
        SetRightDerivative(index, side.mDerivative);
    } else {
        SetRightBias(index, side.mAutoBias);
    }
}

void KFCurve::SetLeftTangentSpec(int index, const KFCurveTangentSpec& side, bool asSlope) {
    if (index <= 0 || index >= mKeyCount || IsCubicTcb(index)) return;
    Batch batch(*this);
    SetLeftWeight(index, side.mWeight);
    SetLeftWeighted(index, side.mWeighted);
    SetLeftVelocity(index, side.mVelocity);
    SetLeftVelocityMode(index, side.mHasVelocity);
    const bool biasSide = IsCubicAuto(index) || (!IsCubic(index) && IsCubicAuto(index - 1));
    if (!asSlope && biasSide) {
        SetLeftBias(index, side.mAutoBias);
    } else {
        SetLeftDerivative(index, side.mDerivative);
    }
}

// A plain user key's right slope follows its left one when the left one is set; a restored left
// side must leave the right side as it was.
void KFCurve::RestoreLeftTangentSpec(int index, const KFCurveTangentSpec& side) {
    const bool plainUser =
        IsKey(index) && IsCubic(index) && Key(index).GetTangentMode() == KFCURVE_TANGENT_USER;
    const float right = plainUser ? Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE) : 0.0f;
    SetLeftTangentSpec(index, side);
    if (plainUser && Key(index).GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE) != right) {
        KeySetDataFloat(index, KFCURVE_DATA_RIGHT_SLOPE, right);
    }
}

// --- control values -------------------------------------------------------------------------

float KFCurve::GetRightControlValue(int index) const {
    if (mKeyCount == 0 || !IsKey(index)) return 0.0f;
    if (mKeyCount == 1) return Key(0).GetValue();
    const KFCurveKeyRecord& key = Key(index);
    const int interpolation = key.GetInterpolation();
    if (index == mKeyCount - 1 || (interpolation != KFCURVE_INTERPOLATION_LINEAR &&
                                   interpolation != KFCURVE_INTERPOLATION_CUBIC)) {
        return key.GetValue();
    }
    const float span = static_cast<float>(SecondsToNext(index));
    return key.GetValue() + GetRightDerivative(index) * span / 3.0f;
}

float KFCurve::GetLeftControlValue(int index) const {
    if (mKeyCount == 0 || !IsKey(index)) return 0.0f;
    if (mKeyCount == 1 || index == 0) return Key(0).GetValue();
    const KFCurveKeyRecord& key = Key(index);
    const int interpolation = Key(index - 1).GetInterpolation();
    if (interpolation != KFCURVE_INTERPOLATION_LINEAR &&
        interpolation != KFCURVE_INTERPOLATION_CUBIC) {
        return key.GetValue();
    }
    const float span = static_cast<float>(SecondsToNext(index - 1));
    return key.GetValue() - GetLeftDerivative(index) * span / 3.0f;
}

bool KFCurve::KeyIsPlainAuto(int index) const {
    return IsKey(index) && IsCubicAuto(index) && GetLeftBias(index, false) == 0.0f &&
           GetRightBias(index, false) == 0.0f && !IsLeftWeighted(index) && !IsRightWeighted(index);
}

// --- values between keys --------------------------------------------------------------------

// Right derivative of key index and left derivative of the next key. Between two auto keys
// without clamp (the common case on playback) each span and segment slope is computed once;
// the formulas are those of GetRightDerivative and GetLeftDerivative.
KFCurve::SideSlopes KFCurve::SegmentTangents(int index) const {
    const KFCurveKeyRecord& from = Key(index);
    const KFCurveKeyRecord& to = Key(index + 1);
    const bool plainAuto = IsAutoMode(from.GetTangentMode(true)) &&
                           to.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
                           IsAutoMode(to.GetTangentMode(true));
    if (!plainAuto) return {GetLeftDerivative(index + 1), GetRightDerivative(index)};
    // Each key read once: a segment's slope over its span taken to single precision.
    auto slope = [](const KFCurveKeyRecord& a, const KFCurveKeyRecord& b) {
        const float span = static_cast<float>(SecondsBetween(a.GetTime(), b.GetTime()));
        return Slope(b.GetValue() - a.GetValue(), span);
    };
    const float middle = slope(from, to);
    const float before = index > 0 ? slope(Key(index - 1), from) : middle;
    const float after = index + 2 < mKeyCount ? slope(to, Key(index + 2)) : middle;
    const float right =
        BiasToSlope(from.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE), middle, before, true);
    const float left =
        BiasToSlope(from.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE), middle, after, false);
    return {left, right};
}

float KFCurve::SegmentValue(int index, float u) const {
    const KFCurveKeyRecord& from = Key(index);
    const float v0 = from.GetValue();
    const float v3 = Key(index + 1).GetValue();
    switch (from.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_CONSTANT:
            return from.GetConstantMode() == KFCURVE_CONSTANT_NEXT ? v3 : v0;
        case KFCURVE_INTERPOLATION_LINEAR:
            return (v3 - v0) * u + v0;
        case KFCURVE_INTERPOLATION_CUBIC:
            break;
        default:
            return 0.0f;
    }
    const float span = static_cast<float>(SecondsToNext(index));
    const SideSlopes tangents = SegmentTangents(index);
    const float right = tangents.mRight;
    const float left = tangents.mLeft;
    if ((from.GetTangentWeightMode() & KFCURVE_WEIGHT_MASK) == 0) {
        const float p1 =
            ControlValue(v0, right * span / 3.0f, static_cast<double>(right) * span / 3.0);
        const float p2 =
            ControlValue(v3, -left * span / 3.0f, -static_cast<double>(left) * span / 3.0);
        return ControlValuesDwarfKeys(v0, p1, p2, v3) ? WideBezier(v0, p1, p2, v3, u)
                                                      : Bezier(v0, p1, p2, v3, u);
    }
    const float wr = GetRightWeight(index);
    const float wl = GetLeftWeight(index + 1);
    const float tau = SolveWeightedParameter(wr, 1.0f - wl, u);
    return Bezier(v0, ControlValue(v0, right * span * wr, static_cast<double>(right) * span * wr),
                  ControlValue(v3, -left * span * wl, -static_cast<double>(left) * span * wl), v3, tau);
}

float KFCurve::SegmentDerivative(int index, float u) const {
    const KFCurveKeyRecord& from = Key(index);
    const float v0 = from.GetValue();
    const float v3 = Key(index + 1).GetValue();
    const double seconds = SecondsToNext(index);
    switch (from.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_LINEAR:
            return Slope(v3 - v0, seconds);
        case KFCURVE_INTERPOLATION_CUBIC:
            break;
        default:
            return 0.0f;
    }
    const float span = static_cast<float>(seconds);
    if (span == 0.0f) return 0.0f;
    const SideSlopes tangents = SegmentTangents(index);
    const float right = tangents.mRight;
    const float left = tangents.mLeft;
    if ((from.GetTangentWeightMode() & KFCURVE_WEIGHT_MASK) == 0) {
        return BezierDerivative(v0, v0 + right * span / 3.0f, v3 - left * span / 3.0f, v3, u) /
               span;
    }
    const float wr = GetRightWeight(index);
    const float wl = GetLeftWeight(index + 1);
    const float tau = SolveWeightedParameter(wr, 1.0f - wl, u);
    const float dx = BezierDerivative(0.0f, wr, 1.0f - wl, 1.0f, tau);
    const float dy = BezierDerivative(v0, v0 + right * span * wr, v3 - left * span * wl, v3, tau);
    return dx != 0.0f ? dy / (dx * span) : 0.0f;
}

// What a segment's value needs besides its two key values; a segment whose tangents depend on
// more (weights) or that has no value rule is left to SegmentValue.
KFCurveSegmentCache::Coefficients KFCurve::SegmentCoefficients(int index) const {
    using Kind = KFCurveSegmentCache::Kind;
    const KFCurveKeyRecord& from = Key(index);
    const KFCurveKeyRecord& to = Key(index + 1);
    // The span converted from 64 bits when it fits rounds as the wide one would.
    std::int64_t narrow;
    const double span =
        __builtin_sub_overflow(to.GetTime().Get(), from.GetTime().Get(), &narrow)
            ? static_cast<double>(static_cast<WideTicks>(to.GetTime().Get()) - from.GetTime().Get())
            : static_cast<double>(narrow);
    KFCurveSegmentCache::Coefficients c{Kind::kGeneric,
                                        from.GetTime().Get(),
                                        to.GetTime().Get(),
                                        1.0 / span,
                                        from.GetValue(),
                                        0.0f,
                                        0.0f,
                                        to.GetValue()};
    switch (from.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_CONSTANT:
            c.mKind = Kind::kConstant;
            c.mP1 =
                from.GetConstantMode() == KFCURVE_CONSTANT_NEXT ? to.GetValue() : from.GetValue();
            break;
        case KFCURVE_INTERPOLATION_LINEAR:
            c.mKind = Kind::kLinear;
            break;
        case KFCURVE_INTERPOLATION_CUBIC:
            if ((from.GetTangentWeightMode() & KFCURVE_WEIGHT_MASK) == 0) {
                // The control values exactly as SegmentValue forms them.
                const float seconds = static_cast<float>(SecondsToNext(index));
                const SideSlopes tangents = SegmentTangents(index);
                c.mKind = Kind::kCubic;
                c.mP1 = ControlValue(from.GetValue(), tangents.mRight * seconds / 3.0f,
                                     static_cast<double>(tangents.mRight) * seconds / 3.0);
                c.mP2 = ControlValue(to.GetValue(), -tangents.mLeft * seconds / 3.0f,
                                     -static_cast<double>(tangents.mLeft) * seconds / 3.0);
                if (ControlValuesDwarfKeys(c.mV0, c.mP1, c.mP2, c.mV3)) c.mKind = Kind::kCubicWide;
            }
            break;
        default:
            break;
    }
    return c;
}

// The value inside segment k at a time after its first key. The fraction of the segment is what
// FindKeyIndex adds to k, with the division by the span made a product with its inverse and
// taken to single precision directly (not through the whole index), which changes it by at most
// the last bit of the float.
float KFCurve::SegmentValueFrom(const KFCurveSegmentCache::Coefficients& c, int k,
                                       std::int64_t ticks) const {
    using Kind = KFCurveSegmentCache::Kind;
    // The time is after the key, so the difference fits 64 unsigned bits; it nearly always fits
    // 63, whose conversion is the cheaper one.
    const std::uint64_t offset =
        static_cast<std::uint64_t>(ticks) - static_cast<std::uint64_t>(c.mStart);
    const double ticksIn = offset <= static_cast<std::uint64_t>(INT64_MAX)
                               ? static_cast<double>(static_cast<std::int64_t>(offset))
                               : static_cast<double>(offset);
    const double fraction = ticksIn * c.mInverseSpan;
    if (!(fraction < 1.0)) return Interpolate(k + fraction);
    const float u = static_cast<float>(fraction);
    switch (c.mKind) {
        case Kind::kConstant:
            return c.mP1;
        case Kind::kLinear:
            return (c.mV3 - c.mV0) * u + c.mV0;
        case Kind::kCubic:
            return Bezier(c.mV0, c.mP1, c.mP2, c.mV3, u);
        case Kind::kCubicWide:
            return WideBezier(c.mV0, c.mP1, c.mP2, c.mV3, fraction);
        default:
            return SegmentValue(k, u);
    }
}

// Between the first and the last key no extrapolation applies: the value comes from the segment
// the time falls in, through the segment's cached coefficients. When the cursor sits on either
// key of that segment or on the key before it, as in a sweep, the cached key times find it
// without reading the keys; the cursor moves as LocateKey moves it on keys in time order.
float KFCurve::EvaluateInside(KTime time, int* cursor) {
    int& hint = cursor != nullptr ? *cursor : SearchCursor();
    const int h = hint;
    const std::int64_t ticks = time.Get();
    KFCurveSegmentCache::Coefficients c;
    auto holds = [&](int segment) { return mSegments.GetHolding(segment, ticks, c); };
    int k;
    if (holds(h)) {
        k = h;
        hint = h + 1;
    } else if (holds(h - 1)) {
        k = h - 1;
        hint = h - 1;
    } else if (holds(h + 1)) {
        // Reached from the key before the segment: the search up ends on its second key.
        k = h + 1;
        hint = h + 2;
    } else {
        return EvaluateBySearch(time, cursor);
    }
    return SegmentValueFrom(c, k, ticks);
}

// The value inside the keys when the cursor is not next to the time's segment, or the segment's
// coefficients are not kept yet.
float KFCurve::EvaluateBySearch(KTime time, int* cursor) {
    const KeyLocation location = LocateKey(time, cursor);
    if (location.mExact) return Key(location.mLower).GetValue();
    const int k = location.mLower;
    // Keys set out of order can leave the time outside every segment.
    if (k < 0 || location.mUpper >= mKeyCount) return Interpolate(FractionalIndex(time, location));
    KFCurveSegmentCache::Coefficients c;
    if (!mSegments.Get(k, c)) {
        c = SegmentCoefficients(k);
        mSegments.Put(k, mKeyCount - 1, c);
    }
    return SegmentValueFrom(c, k, time.Get());
}

float KFCurve::Interpolate(double index) const {
    if (mKeyCount == 0) return mDefaultValue;
    if (mKeyCount == 1) return Key(0).GetValue();
    // Extrapolation modes outside 1 to 4 can leave the index outside the keys: the curve then
    // holds its end values.
    if (!(index > 0.0)) return Key(0).GetValue();
    if (index >= mKeyCount - 1) return Key(mKeyCount - 1).GetValue();
    const double whole = std::floor(index);
    const int d = static_cast<int>(whole);
    if (whole == index) return Key(d).GetValue();
    return SegmentValue(d, static_cast<float>(index - whole));
}

// --- extrapolation and evaluation -----------------------------------------------------------

double KFCurve::FindKeyIndexExtrapolated(KTime time, int* cursor) {
    if (mKeyCount == 0) return -1.0;
    int& hint = cursor != nullptr ? *cursor : SearchCursor();
    const std::int64_t t0 = Key(0).GetTime().Get();
    const std::int64_t tn = Key(mKeyCount - 1).GetTime().Get();
    const std::int64_t ticks = time.Get();
    WideTicks mapped = ticks;
    if (ticks < t0) {
        if (!MapBeforeFirstKey(t0, tn, GetPreExtrapolationMode(), GetPreExtrapolationCount(), ticks,
                               mapped)) {
            hint = 0;
            return 0.0;
        }
    } else if (ticks > tn) {
        if (!MapAfterLastKey(t0, tn, GetPostExtrapolationMode(), GetPostExtrapolationCount(), ticks,
                             mapped)) {
            hint = mKeyCount - 1;
            return mKeyCount - 1;
        }
    }
    return FindKeyIndex(KTime(static_cast<std::int64_t>(mapped)), cursor);
}

// Keep-slope extrapolation: the end key's tangent continues for count curve lengths.
float KFCurve::ExtrapolateKeepSlope(KTime time, bool before) const {
    const std::int64_t t0 = Key(0).GetTime().Get();
    const std::int64_t tn = Key(mKeyCount - 1).GetTime().Get();
    const WideTicks period = static_cast<WideTicks>(tn) - t0;
    if (before) {
        const auto count = static_cast<std::uint32_t>(GetPreExtrapolationCount());
        const WideTicks span = std::max(static_cast<WideTicks>(time.Get()) - t0, -(count * period));
        return Key(0).GetValue() + static_cast<float>(WideSeconds(span) * GetRightDerivative(0));
    }
    const auto count = static_cast<std::uint32_t>(GetPostExtrapolationCount());
    const WideTicks span = std::min(static_cast<WideTicks>(time.Get()) - tn, count * period);
    return Key(mKeyCount - 1).GetValue() +
           static_cast<float>(WideSeconds(span) * GetLeftDerivative(mKeyCount - 1));
}

float KFCurve::EvaluateBetweenKeys(KTime time, int* cursor) {
    return EvaluateInside(time, cursor);
}

// A sweep forward looks up the cursor's segment first, then reads the keys from the one before
// the cursor to the one after the next (the segment's tangents).
int KFCurve::GetReadAheadAddresses(int cursor, const void** out) const {
    if (cursor < 0 || cursor >= mKeyCount) return 0;
    int count = mSegments.LookupAddresses(cursor, out);
    const int first = cursor > 0 ? cursor - 1 : cursor;
    const int last = cursor + 2 < mKeyCount ? cursor + 2 : mKeyCount - 1;
    out[count++] = mKeys.EntryAddress(cursor / kKeysPerBlock);
    const KFCurveKeyRecord* record = &Key(first);
    out[count++] = record;
    out[count++] = reinterpret_cast<const char*>(record) + 64;
    out[count++] = &Key(last);
    return count;
}

float KFCurve::Evaluate(KTime time, int* cursor) {
    if (mKeyCount >= 2 && Key(0).GetTime() < time && time < Key(mKeyCount - 1).GetTime()) {
        return EvaluateInside(time, cursor);
    }
    return EvaluateAtEnds(time, cursor);
}

// The value at or beyond the end keys, or of a curve with fewer than two keys.
float KFCurve::EvaluateAtEnds(KTime time, int* cursor) {
    if (mKeyCount >= 2) {
        if (GetPreExtrapolationMode() == KFCURVE_EXTRAPOLATION_KEEP_SLOPE &&
            time < Key(0).GetTime()) {
            return ExtrapolateKeepSlope(time, true);
        }
        if (GetPostExtrapolationMode() == KFCURVE_EXTRAPOLATION_KEEP_SLOPE &&
            time > Key(mKeyCount - 1).GetTime()) {
            return ExtrapolateKeepSlope(time, false);
        }
    }
    return Interpolate(FindKeyIndexExtrapolated(time, cursor));
}

float KFCurve::EvaluateCached(KTime time, int* cursor) {
    // Plus infinity marks the empty cache, so its value is never kept.
    if (time == KTIME_PLUS_INFINITY) return Evaluate(time, cursor);
    Cold& cold = MakeCold();
    if (time != cold.mCacheTime) {
        cold.mCacheValue = Evaluate(time, cursor);
        cold.mCacheTime = time;
    }
    return cold.mCacheValue;
}

void KFCurve::InvalidateCache() {
    ForgetSegments();
    if (!mCold) return;
    mCold->mCacheTime = KTIME_PLUS_INFINITY;
    mCold->mCacheValue = 0.0f;
}

std::atomic<std::uint64_t> KFCurve::sHeldValuesGeneration{0};

void KFCurve::ForgetHeldValues() {
    mValueHeld = false;
    sHeldValuesGeneration.fetch_add(1, std::memory_order_relaxed);
}

void KFCurve::SetCache(KTime time, float value) {
    // A value set by hand may differ from the curve's own: what holds the curve's values reads
    // them again.
    if (mValueHeld) ForgetHeldValues();
    Cold& cold = MakeCold();
    cold.mCacheTime = time;
    cold.mCacheValue = value;
}

float KFCurve::EvaluateLeftDerivative(KTime time, int* cursor) {
    if (mKeyCount < 2) return 0.0f;
    const KeyLocation location = LocateKey(time, cursor);
    if (location.mExact) return GetLeftDerivative(location.mLower);
    if (location.mLower < 0 || location.mUpper >= mKeyCount) return 0.0f;
    const double index = FractionalIndex(time, location);
    return SegmentDerivative(location.mLower, static_cast<float>(index - location.mLower));
}

float KFCurve::EvaluateRightDerivative(KTime time, int* cursor) {
    if (mKeyCount < 2) return 0.0f;
    const KeyLocation location = LocateKey(time, cursor);
    if (location.mExact) return GetRightDerivative(location.mLower);
    if (location.mLower < 0 || location.mUpper >= mKeyCount) return 0.0f;
    const double index = FractionalIndex(time, location);
    return SegmentDerivative(location.mLower, static_cast<float>(index - location.mLower));
}

// --- sweeps ---------------------------------------------------------------------------------

// The sweep keeps the segment it is in and moves to the next one by itself while the times go
// on through the keys in order; only a time further on (or a key time shared by several keys)
// goes back to the search.
void KFCurve::EvaluateAscending(const KTime* times, int count, float* values, int* cursor) {
    KFCurveSegmentCache::Coefficients c{};
    int k = -1;
    auto enter = [&](int segment) {
        k = segment;
        if (!mSegments.Get(k, c)) c = SegmentCoefficients(k);
    };
    for (int i = 0; i < count; ++i) {
        const KTime time = times[i];
        const std::int64_t ticks = time.Get();
        if (!(mKeyCount >= 2 && Key(0).GetTime() < time && time < Key(mKeyCount - 1).GetTime())) {
            values[i] = EvaluateAtEnds(time, cursor);
            continue;
        }
        if (k >= 0 && c.mStart < ticks) {
            if (ticks < c.mStop) {
                values[i] = SegmentValueFrom(c, k, ticks);
                continue;
            }
            // Inside the keys, so key k + 2 exists whenever the time reaches key k + 1.
            const std::int64_t next = Key(k + 2).GetTime().Get();
            if (ticks == c.mStop && c.mStop < next) {
                values[i] = Key(k + 1).GetValue();
                continue;
            }
            if (c.mStop < ticks && ticks < next) {
                enter(k + 1);
                values[i] = SegmentValueFrom(c, k, ticks);
                continue;
            }
        }
        const KeyLocation location = LocateKey(time, cursor);
        if (location.mExact) {
            values[i] = Key(location.mLower).GetValue();
            k = -1;
        } else if (location.mLower < 0 || location.mUpper >= mKeyCount) {
            values[i] = Interpolate(FractionalIndex(time, location));
            k = -1;
        } else {
            enter(location.mLower);
            values[i] = SegmentValueFrom(c, k, ticks);
        }
    }
    // The next sweep starts where this one ended.
    if (k >= 0) (cursor != nullptr ? *cursor : SearchCursor()) = k;
}
