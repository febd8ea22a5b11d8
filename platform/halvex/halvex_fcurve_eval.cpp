// A function curve as a function of time, as the host evaluates it: each key's interpolation
// shapes the segment that leaves it (constant, linear, or a cubic Bezier through the two keys'
// tangent handles, whose spans weight the tangents), and the extrapolation the time outside the
// keys (1 constant, 2 linear along the end tangents, 3 periodic, 4 periodic with the value
// offset of each cycle).
#include <algorithm>
#include <cmath>

#include "platform/halvex/halvex_fcurve.h"
#include "platform/halvex/halvex_scene_data.h"

namespace Halvex {

namespace {

using Key = detail::FCurveKeyData;
using Keys = detail::FCurveKeys;

constexpr int kConstant = 1;
constexpr int kLinear = 2;
constexpr int kExtrapolateLinear = 2;
constexpr int kExtrapolatePeriodic = 3;
constexpr int kExtrapolateRelative = 4;

double Bezier(double p0, double p1, double p2, double p3, double s) {
    const double r = 1.0 - s;
    return r * r * r * p0 + 3.0 * r * r * s * p1 + 3.0 * r * s * s * p2 + s * s * s * p3;
}

// Halvings of the segment's time search that start at the segment's first key (the middle 2^-k
// of the search running from 0 to 2^-(k-1)) and that cannot find the time of the Bezier there
// below that key's frame x0. With d1, d2, d3 the handles' and the next key's distances from x0
// (none negative), the time there is x0 plus 3 r^2 s d1 + 3 r s^2 d2 + s^3 d3, r = 1 - s; its
// rounding errs by less than 2^-50 times the largest |x| (seven roundings on a sum whose weights
// add up to 1). Where the rise is larger, even lowered by that error, the halving moves only the
// upper end. The rise shrinks with s, so these are the halvings 1 .. K; K is answered, 0 when
// nothing is known. Only for times far from the ends of the double range, so that no product
// leaves it.
int HalvingsThatKeepTheStart(double x0, double x1, double x2, double x3) {
    constexpr double kLargest = 0x1p500, kSmallest = 0x1p-500;
    const auto inRange = [](double x) { return x == 0.0 || (std::fabs(x) >= kSmallest && std::fabs(x) <= kLargest); };
    if (!(x1 >= x0 && x2 >= x0 && x3 > x0) || !inRange(x0) || !inRange(x1) || !inRange(x2) || !inRange(x3)) return 0;
    const double largest = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(x2), std::fabs(x3)));
    // Four times the error bound: room for the roundings of this estimate itself.
    const double bound = 0x1p-48 * largest;
    const double d1 = x1 - x0, d2 = x2 - x0, d3 = x3 - x0;
    // r >= 1/2 below: 3 r^2 >= 3/4 and 3 r >= 3/2. Halvings past 50 are left to the search.
    int k = 0;
    for (double s = 0.5; k < 50; s *= 0.5, ++k)
        if (!(s * s * s * d3 + 1.5 * s * s * d2 + 0.75 * s * d1 > bound)) break;
    return k;
}

// The Bezier segment from key a to key b at a frame: the handles' time spans are held inside the
// segment so that time grows along it, the parameter of the frame is found by bisection, and the
// value polynomial is evaluated there.
double EvalCubic(const Key& a, const Key& b, double frame) {
    const double span = b.frame - a.frame;
    const double x1 = a.frame + std::min(std::max(a.rightX, 0.0), span);
    const double x2 = b.frame + std::max(std::min(b.leftX, 0.0), -span);
    // Sixty halvings at most; once the middle is an end, no halving moves the ends again. The
    // ends are chosen by selection, not by a branch: the comparison goes either way as often.
    double low = 0.0, high = 1.0;
    int i = 0;
    // At the segment's first key (a curve read at a key's frame) the search starts from there:
    // the halvings known to keep its lower end at 0 are skipped, and so are the last ones once it
    // is still at 0 after 53 of them: then the middle is below 2^-53 and 1 - mid rounds to 1, so
    // the time there is x0 plus terms of no negative sign and never below x0.
    const bool atStart = frame == a.frame;
    if (atStart) {
        i = HalvingsThatKeepTheStart(a.frame, x1, x2, b.frame);
        high = std::ldexp(1.0, -i);
    }
    const bool tailKeepsStart = atStart && x1 >= 0.0 && x2 >= 0.0 && b.frame >= 0.0;
    for (; i < 60; ++i) {
        if (i == 53 && tailKeepsStart && low == 0.0) {
            high = 0x1p-60;
            break;
        }
        const double mid = 0.5 * (low + high);
        const bool below = Bezier(a.frame, x1, x2, b.frame, mid) < frame;
        const bool settled = mid == low || mid == high;
        low = below ? mid : low;
        high = below ? high : mid;
        if (settled) break;
    }
    return Bezier(a.value, a.value + a.rightY, b.value + b.leftY, b.value, 0.5 * (low + high));
}

// The value between the first and the last key.
double EvalInside(const Keys& keys, double frame) {
    if (frame <= keys.front().frame) return keys.front().value;
    if (frame >= keys.back().frame) return keys.back().value;
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame, [](double f, const Key& key) { return f < key.frame; });
    const Key& b = *next;
    const Key& a = *(next - 1);
    switch (a.interpolation) {
        case kConstant: return a.value;
        case kLinear: return a.value + (b.value - a.value) * (frame - a.frame) / (b.frame - a.frame);
        default: return EvalCubic(a, b, frame);
    }
}

double HandleSlope(double x, double y) { return x != 0.0 ? y / x : 0.0; }

// Slopes (value per frame) with which the curve leaves its first key backwards and its last key
// forwards.
double SlopeBeforeFirst(const Keys& keys) {
    const Key& first = keys.front();
    if (keys.size() < 2 || first.interpolation == kConstant) return 0.0;
    if (first.interpolation == kLinear) return HandleSlope(keys[1].frame - first.frame, keys[1].value - first.value);
    return first.leftX != 0.0 ? HandleSlope(first.leftX, first.leftY) : HandleSlope(first.rightX, first.rightY);
}

double SlopeAfterLast(const Keys& keys) {
    if (keys.size() < 2) return 0.0;
    const Key& last = keys.back();
    const Key& before = keys[keys.size() - 2];
    if (before.interpolation == kConstant) return 0.0;
    if (before.interpolation == kLinear) return HandleSlope(last.frame - before.frame, last.value - before.value);
    return last.rightX != 0.0 ? HandleSlope(last.rightX, last.rightY) : HandleSlope(last.leftX, last.leftY);
}

}  // namespace

double FCurve::Eval(double frame) const {
    if (!data_) return 0.0;
    const detail::SceneData& curve = detail::SceneOf(*data_);
    const Keys& keys = curve.keys;
    if (keys.empty()) return 0.0;
    const double first = keys.front().frame, last = keys.back().frame;
    if (frame >= first && frame <= last) return EvalInside(keys, frame);
    const double period = last - first;
    switch (curve.extrapolation) {
        case kExtrapolateLinear:
            return frame < first ? keys.front().value + (frame - first) * SlopeBeforeFirst(keys)
                                 : keys.back().value + (frame - last) * SlopeAfterLast(keys);
        case kExtrapolatePeriodic:
        case kExtrapolateRelative: {
            if (period <= 0.0) break;
            const double cycles = std::floor((frame - first) / period);
            const double offset = curve.extrapolation == kExtrapolateRelative ? cycles * (keys.back().value - keys.front().value) : 0.0;
            return EvalInside(keys, frame - cycles * period) + offset;
        }
        default: break;
    }
    return frame < first ? keys.front().value : keys.back().value;
}

}  // namespace Halvex
